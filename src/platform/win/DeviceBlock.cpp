// The device block of this process (DeviceBlock.h), and the device-name test
// the stand-ins share.
#include "WinInternal.h"

// Made when the library is loaded and kept to the end of the process: threads
// of a scanner that the application never closed may still use it.
class CDeviceBlockOwner {
public:
    CDeviceBlockOwner() { m_bOpen = OpenDeviceBlock(GetCurrentProcessId(), &m_view); }

    const OvDeviceBlockView* View() const { return m_bOpen ? &m_view : NULL; }

private:
    OvDeviceBlockView m_view;  // the block and its objects
    BOOL m_bOpen;              // the system gave the block
};

static CDeviceBlockOwner s_deviceBlock;

const OvDeviceBlockView* GetDeviceBlock()
{
    return s_deviceBlock.View();
}

static WCHAR LowerAscii(WCHAR ch)
{
    return ch >= 'A' && ch <= 'Z' ? (WCHAR)(ch - 'A' + 'a') : ch;
}

BOOL DeviceNameEqual(LPCWSTR pszA, LPCWSTR pszB)
{
    while (*pszA != 0 && LowerAscii(*pszA) == LowerAscii(*pszB)) {
        ++pszA;
        ++pszB;
    }
    return LowerAscii(*pszA) == LowerAscii(*pszB);
}

BOOL DeviceNameStartsWith(LPCWSTR pszName, LPCWSTR pszPrefix)
{
    while (*pszPrefix != 0 && LowerAscii(*pszName) == LowerAscii(*pszPrefix)) {
        ++pszName;
        ++pszPrefix;
    }
    return *pszPrefix == 0;
}
