// A test fixture that gives each test what a terminal gives the library: the
// simulated engine on a pseudo-terminal as COM2:, its board as BAR1:, a fresh
// registry file, and helpers to read what the library did.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SimEngine.h"
#include "ovplatform.h"
#include "ovscanner.h"

namespace ovtest {

std::u16string U16(const std::string& ascii);
std::string Narrow(const std::u16string& text);
std::string Narrow(const OVWCHAR* text);

// One event of the platform's log, decoded.
struct Event {
    uint32_t kind = 0;
    uint32_t arg[4] = {0, 0, 0, 0};
    uint64_t timeUs = 0;
    std::u16string text;
};

// Every event logged so far (waiting up to quietMs for each further one).
std::vector<Event> DrainEvents(int quietMs = 0);
std::vector<Event> EventsOfKind(const std::vector<Event>& events, uint32_t kind);

// A message posted to a host window.
struct Message {
    uint32_t msg = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};
bool WaitMessage(void* hWnd, Message* message, int timeoutMs);

class ScannerFixture : public ::testing::Test {
protected:
    // What the simulated engine starts with; tests override before SetUp.
    ovsim::SimOptions simOptions;

    void SetUp() override;
    void TearDown() override;

    // Starts the engine (done by SetUp unless deferStart is set).
    void StartSim();
    // OVScannerOpen; expects 1.
    void Open();
    // Writes the registry file as it stands before the library reads it.
    void WriteRegistry(const std::string& body);
    std::string ReadRegistryFile() const;
    std::string RegistryPath() const { return m_dir + "/registry.reg"; }
    // The device name the model detection reads (HKLM\Ident "OrigName").
    void SetDeviceName(const std::string& name);

    // Frames the library sent since the last ClearLog, printable.
    std::vector<std::string> SentFrames() const;

    bool deferStart = false;
    ovsim::Simulator* sim = nullptr;
    std::string m_dir;

private:
    std::unique_ptr<ovsim::Simulator> m_sim;
};

}  // namespace ovtest
