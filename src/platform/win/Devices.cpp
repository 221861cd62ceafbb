// Opening and closing devices: the board and the serial ports have stand-ins,
// every other name and handle goes to the system.
#include "WinInternal.h"

HANDLE OvCreateFileW(LPCWSTR pszName, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                     DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate)
{
    if (pszName != NULL && IsBoardName(pszName))
        return OpenBoard(dwShareMode);
    if (pszName != NULL && IsPortName(pszName))
        return OpenPort(pszName, dwAccess, dwShareMode, pSecurity, dwCreation, dwFlags, hTemplate);
    return CreateFileW(pszName, dwAccess, dwShareMode, pSecurity, dwCreation, dwFlags, hTemplate);
}

BOOL OvCloseHandle(HANDLE hObject)
{
    if (CloseBoard(hObject))
        return TRUE;
    BOOL bClosed = FALSE;
    if (ClosePort(hObject, &bClosed))
        return bClosed;
    return CloseHandle(hObject);
}
