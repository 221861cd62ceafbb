// The fixture of the tests that drive ovscanner.dll as an application does:
// the simulated engine on COM2 (through the sim host), this process's board,
// LEDs and power manager (the device block), the real registry and desktop.
#pragma once

#include <gtest/gtest.h>

#include "Desktop.h"
#include "SimHostClient.h"
#include "TestDevices.h"
#include "TestRegistry.h"
#include "Text.h"
#include "ovscanner.h"

namespace ovwine {

// The seven commands of the engine initialisation, as the engine sees them.
extern const std::vector<std::string> kInitialisation;
// The open-time probe.
extern const std::string kProbe;

// Threads of ovscanner.dll that run now (the reader, the power-state watcher,
// the feedback thread); 0 once a scanner is closed.
int LibraryThreads();

class ScannerTest : public ::testing::Test {
protected:
    // RESET options of the engine for this test ("initialised" skips the
    // initialisation at open); set in the test's constructor.
    std::string engineOptions;

    void SetUp() override;
    void TearDown() override;

    // OVScannerOpen; expects 1.
    void Open();
    // Starts a scan through the library and, once the board shows the trigger
    // asserted, lets the engine scan.
    void Scan(ScanDataCallback callback = nullptr);

    SimHostClient host;
    TestDevices devices;
};

}  // namespace ovwine
