// The port names a Windows user may give for the engine's port, and the
// device each opens: the \\.\ form for every port, since it is the only one
// that reaches a port above COM9.
#include <gtest/gtest.h>

#include "Text.h"
#include "platform/win/WinInternal.h"

using namespace ovwine;

namespace {

TEST(PortNames, EachWayOfWritingAPortGivesItsDevice)
{
    const struct {
        const wchar_t* name;
        const char* device;
    } cases[] = {
        {L"COM7", "\\\\.\\COM7"},         {L"com7", "\\\\.\\COM7"},        {L"COM12:", "\\\\.\\COM12"},
        {L"\\\\.\\COM12", "\\\\.\\COM12"}, {L"\\\\.\\com3", "\\\\.\\COM3"}, {L"COM256", "\\\\.\\COM256"},
        {L"COM1", "\\\\.\\COM1"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(Narrow(entry.name));
        WCHAR device[PORT_DEVICE_UNITS] = {};
        ASSERT_TRUE(PortDeviceOf(reinterpret_cast<LPCWSTR>(entry.name), device));
        EXPECT_EQ(Narrow(reinterpret_cast<const wchar_t*>(device)), entry.device);
    }
}

TEST(PortNames, AnythingElseIsNoPort)
{
    const wchar_t* const names[] = {
        L"",        L"COM",     L"COM0",     L"COM07",     L"COM257",  L"COM1000", L"COM7x",
        L"COM7::",  L"\\\\.\\", L"//./COM7", L"\\\\?\\COM7", L"LPT1",  L" COM7",   L"/dev/ttyUSB0",
    };
    for (const wchar_t* name : names) {
        SCOPED_TRACE(Narrow(name));
        WCHAR device[PORT_DEVICE_UNITS] = {};
        EXPECT_FALSE(PortDeviceOf(reinterpret_cast<LPCWSTR>(name), device));
        EXPECT_EQ(device[0], 0) << "nothing written";
    }
}

}  // namespace
