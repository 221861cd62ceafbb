/*
 * Gives each scanner test an isolated terminal: a temporary directory, a registry file inside it,
 * a simulated engine, and environment variables that name the registry file and the device
 * directory. SetUp makes the directory first because both paths are built from it, and starts the
 * engine last unless deferStart is set. TearDown closes the scanner before it stops the simulator
 * and removes the directory. Registry lookups read and parse the file afresh on each call, so they
 * see whatever was last written. The event and window helpers collect what arrives within a
 * bounded or quiet period.
 */
#include "ScannerFixture.h"

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempDir.h"

namespace ovtest {

double ElapsedMs(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

bool WaitMessage(void* hWnd, Message* message, int timeoutMs)
{
    return OVPlatformGetMessage(hWnd, &message->msg, &message->wParam, &message->lParam, timeoutMs) == 1;
}

// One deadline covers all the waits, so a stream of events that never satisfies last cannot extend
// the call beyond timeoutMs.
std::vector<Event> EventsUntil(const std::function<bool(const Event&)>& last, int timeoutMs)
{
    std::vector<Event> events;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The cast drops fractions, so a remainder of 0.6 ms counts as 0 and ends the loop.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return events;
        Event event;
        if (!ovsupport::NextEvent(&event, static_cast<int>(left.count())))
            return events;
        events.push_back(event);
        if (last(event))
            return events;
    }
}

HostWindow::HostWindow(const std::u16string& className)
    : m_hWnd(OVPlatformCreateWindow(className.c_str()))
{
}

HostWindow::~HostWindow()
{
    OVPlatformDestroyWindow(m_hWnd);
}

std::vector<Message> HostWindow::Drain(int quietMs)
{
    std::vector<Message> messages;
    Message m;
    while (WaitMessage(m_hWnd, &m, quietMs))
        messages.push_back(m);
    return messages;
}

uint32_t RegistryValue::Number() const
{
    if (data.size() < 4)
        return 0;
    // Bytes 2C 01 00 00 give 0x012C, which is 300. Each byte is widened before the shift because a
    // top byte of 0x80 or more would not fit a signed int.
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// The lines of a .reg file with each continuation ("\\" at the end) joined.
std::vector<std::string> LogicalLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so the CR of each CRLF is still there and would hide a
        // continuation backslash.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            current += line;
            continue;
        }
        current += line;
        lines.push_back(current);
        current.clear();
    }
    if (!current.empty())
        lines.push_back(current);
    return lines;
}

std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    // A blank line has no first character to keep, and substr would throw if given npos.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Appends to bytes. Empty items are skipped, so the comma before a joined continuation does no
// harm: "01,00, ff" gives 01 00 FF. An item that is not a number makes stoul throw.
bool ParseHexBytes(const std::string& list, std::vector<uint8_t>* bytes)
{
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = Trim(item);
        if (item.empty())
            continue;
        bytes->push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
    }
    return true;
}

// dword:, hex:, hex(n): or a quoted string, as the registry file stores them.
bool ParseRegistryData(const std::string& text, RegistryValue* value)
{
    if (text.compare(0, 6, "dword:") == 0) {
        // "dword:00000bb8" is 3000 and is stored as B8 0B 00 00, the order Number() reads.
        uint32_t n = static_cast<uint32_t>(std::stoul(text.substr(6), nullptr, 16));
        value->type = 4;  // REG_DWORD
        value->data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        return true;
    }
    if (text.compare(0, 4, "hex:") == 0) {
        value->type = 3;  // REG_BINARY
        return ParseHexBytes(text.substr(4), &value->data);
    }
    if (text.compare(0, 4, "hex(") == 0) {
        // In "hex(7):41,00" close is 5, so the type is the "7" at index 4 and the bytes start at
        // index 7.
        size_t close = text.find("):");
        if (close == std::string::npos)
            return false;
        value->type = static_cast<uint32_t>(std::stoul(text.substr(4, close - 4), nullptr, 16));
        return ParseHexBytes(text.substr(close + 2), &value->data);
    }
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        value->type = 1;  // REG_SZ, UTF-16 with its NUL
        for (char c : text.substr(1, text.size() - 2)) {
            value->data.push_back(static_cast<uint8_t>(c));
            value->data.push_back(0);
        }
        value->data.push_back(0);
        value->data.push_back(0);
        return true;
    }
    return false;
}

}  // namespace

// Key and name are compared in upper case because registry names ignore case. The whole section
// header must match, so a subkey's values are not found under its parent.
bool ScannerFixture::FindRegistryValue(const std::string& key, const std::string& name, RegistryValue* value) const
{
    const std::string wantedSection = "[" + Upper(key) + "]";
    const std::string wantedName = "\"" + Upper(name) + "\"";
    bool inKey = false;
    for (const std::string& raw : LogicalLines(ReadRegistryFile())) {
        std::string line = Trim(raw);
        if (!line.empty() && line[0] == '[') {
            inKey = Upper(line) == wantedSection;
            continue;
        }
        size_t equals = line.find('=');
        if (!inKey || equals == std::string::npos || Upper(Trim(line.substr(0, equals))) != wantedName)
            continue;
        *value = RegistryValue();
        // The value was reset first because the parser appends to data. Data in an unknown form
        // also returns false.
        return ParseRegistryData(Trim(line.substr(equals + 1)), value);
    }
    return false;
}

void ScannerFixture::SetUp()
{
    m_dir = ovsupport::MakeTempDir("ovscanner-test");
    ASSERT_FALSE(m_dir.empty());
    setenv("OVSCANNER_REGISTRY", RegistryPath().c_str(), 1);
    // The terminal's own code page, whatever this machine's locale is.
    OVPlatformSetCodePage("Windows-1252");
    OVPlatformClearEvents();
    if (!deferStart)
        StartSim();
}

void ScannerFixture::StartSim()
{
    simOptions.devicesDir = m_dir + "/devices";
    std::filesystem::create_directories(simOptions.devicesDir);
    m_sim = std::make_unique<ovsim::Simulator>(simOptions);
    sim = m_sim.get();
    ASSERT_TRUE(sim->Start()) << sim->LastError();
    setenv("OVSCANNER_DEVICES", sim->DevicesDir().c_str(), 1);
}

// Also runs after a failed SetUp or with deferStart set, so m_sim may be null here.
void ScannerFixture::TearDown()
{
    OVScannerClose(0);
    OVPlatformSetCodePage(NULL);
    if (m_sim)
        m_sim->Stop();
    m_sim.reset();
    sim = nullptr;
    ovsupport::RemoveTempDir(m_dir);
}

void ScannerFixture::Open()
{
    ASSERT_EQ(OVScannerOpen(0), 1);
}

void ScannerFixture::WriteRegistry(const std::string& body)
{
    std::ofstream out(RegistryPath(), std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\r\n\r\n" << body;
}

std::string ScannerFixture::ReadRegistryFile() const
{
    std::ifstream in(RegistryPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole registry file, including anything an earlier WriteRegistry put there.
void ScannerFixture::SetDeviceName(const std::string& name)
{
    WriteRegistry("[HKEY_LOCAL_MACHINE\\Ident]\r\n\"OrigName\"=\"" + name + "\"\r\n\r\n");
}

std::vector<std::string> ScannerFixture::SentFrames() const
{
    std::vector<std::string> out;
    for (const auto& frame : sim->ReceivedFrames())
        out.push_back(ovsim::Printable(frame));
    return out;
}

void OpenScannerFixture::SetUp()
{
    simOptions.initialised = true;
    // The base SetUp starts the engine, so its options must be set before this call.
    ScannerFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function; without this check Open
    // would run on a half-built fixture.
    if (HasFatalFailure())
        return;
    Open();
    sim->ClearLog();
}

}  // namespace ovtest
