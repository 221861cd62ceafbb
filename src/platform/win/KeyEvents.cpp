// Key events on desktop Windows. The terminal's KEYEVENTF_SILENT (no key
// click) has the value that desktop Windows reads as KEYEVENTF_UNICODE, which
// would turn the key into a character of scan code 0; the bit is taken off.
#include "WinInternal.h"

void OvKeybdEvent(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo)
{
    keybd_event(bVk, bScan, dwFlags & ~(DWORD)KEYEVENTF_SILENT, dwExtraInfo);
}
