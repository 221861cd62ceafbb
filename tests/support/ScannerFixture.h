// A test fixture that gives each test what a terminal gives the library: the
// simulated engine on a pseudo-terminal as COM2:, its board as BAR1:, a fresh
// registry file, and helpers to read what the library did.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLog.h"
#include "SimEngine.h"
#include "Utf16Text.h"
#include "WaitUntil.h"
#include "ovplatform.h"
#include "ovscanner.h"

namespace ovtest {

using Clock = std::chrono::steady_clock;

// Milliseconds since a point of the steady clock.
double ElapsedMs(Clock::time_point since);

using ovsupport::Narrow;
using ovsupport::U16;

// One event of the platform's log, decoded.
using Event = ovsupport::Event;
using ovsupport::EventsOfKind;

// Every event logged so far (waiting up to quietMs for each further one).
inline std::vector<Event> DrainEvents(int quietMs = 0) { return ovsupport::TakeEvents(quietMs); }

// A message posted to a host window.
struct Message {
    uint32_t msg = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};
bool WaitMessage(void* hWnd, Message* message, int timeoutMs);

// Polls the condition every few milliseconds; false when it did not hold
// within timeoutMs.
using ovsupport::WaitUntil;

// Events logged from now on, up to and including the first for which last
// is true, or all of them once timeoutMs has passed without it.
std::vector<Event> EventsUntil(const std::function<bool(const Event&)>& last, int timeoutMs);

// A host window that receives posted messages, destroyed with the object.
class HostWindow {
public:
    explicit HostWindow(const std::u16string& className = u"TestWindow");
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    void* Handle() const { return m_hWnd; }
    // Every message that arrives within quietMs of the one before.
    std::vector<Message> Drain(int quietMs);

private:
    void* m_hWnd;  // the platform's window handle
};

// One value of the registry file as stored: its REG_ type and exact bytes.
struct RegistryValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    uint32_t Number() const;  // the first four bytes, little-endian; 0 if shorter
};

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
    // Finds a value of a key ("HKEY_LOCAL_MACHINE\\SOFTWARE\\...") in the
    // registry file as it stands; false when the key or the value is absent.
    bool FindRegistryValue(const std::string& key, const std::string& name, RegistryValue* value) const;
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

// The usual start of a test of one export: an engine initialised by an
// earlier open, the scanner open, and the line log cleared of the open.
class OpenScannerFixture : public ScannerFixture {
protected:
    void SetUp() override;
};

}  // namespace ovtest
