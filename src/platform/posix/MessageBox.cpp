// Message boxes: nothing is shown; the host reads text and style from the
// event log, and the box is answered at once as if OK had been pressed.
#include "PlatformInternal.h"

#include "ovplatform.h"

using namespace ovplatform;

int MessageBoxW(HWND, LPCWSTR pszText, LPCWSTR, UINT uType)
{
    LogEvent(OVPLATFORM_EVENT_MESSAGEBOX, uType, 0, 0, 0, pszText);
    return IDOK;
}
