// Registry keys on desktop Windows. The terminal ignores the access a key is
// opened with, and the library passes 0; desktop Windows would grant no
// access at all, so 0 asks for what each call is used for.
#include "WinInternal.h"

LSTATUS OvRegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwOptions, REGSAM samDesired, PHKEY phkResult)
{
    return RegOpenKeyExW(hKey, pszSubKey, dwOptions, samDesired != 0 ? samDesired : KEY_READ, phkResult);
}

LSTATUS OvRegCreateKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD dwReserved, LPWSTR pszClass, DWORD dwOptions,
                          REGSAM samDesired, LPSECURITY_ATTRIBUTES pSecurity, PHKEY phkResult,
                          LPDWORD pdwDisposition)
{
    return RegCreateKeyExW(hKey, pszSubKey, dwReserved, pszClass, dwOptions,
                           samDesired != 0 ? samDesired : KEY_READ | KEY_WRITE, pSecurity, phkResult,
                           pdwDisposition);
}
