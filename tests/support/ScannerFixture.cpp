#include "ScannerFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ovtest {

std::u16string U16(const std::string& ascii)
{
    std::u16string text;
    for (unsigned char c : ascii)
        text.push_back(static_cast<char16_t>(c));
    return text;
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return out;
}

std::string Narrow(const OVWCHAR* text)
{
    std::u16string s;
    for (; text != nullptr && *text != 0; ++text)
        s.push_back(static_cast<char16_t>(*text));
    return Narrow(s);
}

std::vector<Event> DrainEvents(int quietMs)
{
    std::vector<Event> events;
    OVPlatformEvent raw;
    while (OVPlatformNextEvent(&raw, quietMs)) {
        Event e;
        e.kind = raw.kind;
        for (int i = 0; i < 4; ++i)
            e.arg[i] = raw.arg[i];
        e.timeUs = raw.timeUs;
        for (int i = 0; i < 512 && raw.text[i] != 0; ++i)
            e.text.push_back(static_cast<char16_t>(raw.text[i]));
        events.push_back(e);
    }
    return events;
}

std::vector<Event> EventsOfKind(const std::vector<Event>& events, uint32_t kind)
{
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

bool WaitMessage(void* hWnd, Message* message, int timeoutMs)
{
    return OVPlatformGetMessage(hWnd, &message->msg, &message->wParam, &message->lParam, timeoutMs) == 1;
}

void ScannerFixture::SetUp()
{
    char pattern[] = "/tmp/ovscanner-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    setenv("OVSCANNER_REGISTRY", RegistryPath().c_str(), 1);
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

void ScannerFixture::TearDown()
{
    OVScannerClose(0);
    if (m_sim)
        m_sim->Stop();
    m_sim.reset();
    sim = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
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

}  // namespace ovtest
