// Which port of a PC the engine's "COM2:" is. On a PC the engine hangs on a
// USB-serial adapter, COM3 to COM256, so the port is named where a Windows
// user names it: first the value "Port" under the library's own registry key
// (what an installer or an administrator sets for the machine), then the
// variable OVSCANNER_COM2 (for one run, as on Linux); with neither, COM2.
// Every other "COMn:" is the port of the same number.
#include "WinInternal.h"

enum {
    PORT_NUMBER_MAX = 256,
    DEBUG_LINE_UNITS = 512,
    DECIMAL_UNITS = 12         // a 32-bit number and its NUL
};

static const WCHAR ENGINE_PORT[] = TEXT("COM2:");
static const WCHAR SETTINGS_KEY_PATH[] = TEXT("SOFTWARE\\Orvanta\\OV_BarcodeAPI");
static const WCHAR PORT_VALUE[] = TEXT("Port");
static const WCHAR PORT_VARIABLE[] = TEXT("OVSCANNER_COM2");
static const WCHAR DEVICE_PREFIX[] = TEXT("\\\\.\\");
static const int DEVICE_PREFIX_UNITS = 4;

// ---------------------------------------------------------------- names

// "COM7", "com12:", "\\.\COM12" -> "\\.\COM12" in pszDevice (PORT_DEVICE_UNITS);
// FALSE for anything but COM and a number from 1 to 256 without leading zero.
// The \\.\ form is the only one that reaches a port above COM9, and it
// reaches every other as well.
BOOL PortDeviceOf(LPCWSTR pszName, WCHAR* pszDevice)
{
    LPCWSTR p = pszName;
    if (DeviceNameStartsWith(p, DEVICE_PREFIX))
        p += DEVICE_PREFIX_UNITS;
    if (!DeviceNameStartsWith(p, TEXT("COM")))
        return FALSE;
    p += 3;
    int nDigits = 0;
    int nNumber = 0;
    while (nDigits < 4 && p[nDigits] >= '0' && p[nDigits] <= '9') {
        nNumber = nNumber * 10 + (p[nDigits] - '0');
        ++nDigits;
    }
    LPCWSTR pszEnd = p + nDigits;
    if (*pszEnd == ':')
        ++pszEnd;
    if (nDigits == 0 || *pszEnd != 0 || p[0] == '0' || nNumber > PORT_NUMBER_MAX)
        return FALSE;
    int n = WideCopy(pszDevice, PORT_DEVICE_UNITS, DEVICE_PREFIX);
    n += WideCopy(pszDevice + n, PORT_DEVICE_UNITS - n, TEXT("COM"));
    for (int i = 0; i < nDigits; ++i)
        pszDevice[n++] = p[i];
    pszDevice[n] = 0;
    return TRUE;
}

// ---------------------------------------------------------------- where the name is set

// The registry value as text: TRUE when it is there (pszValue filled, empty
// when it is not text or too long to be a port name, which the caller then
// refuses); FALSE when the key or the value is missing or an empty text,
// which an installer may leave for "not set".
static BOOL ReadRegistryValue(WCHAR* pszValue)
{
    pszValue[0] = 0;
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY_PATH, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return FALSE;
    WCHAR szData[PORT_VALUE_UNITS];
    DWORD dwType = REG_NONE;
    DWORD cbData = sizeof(szData) - sizeof(WCHAR);
    LONG lResult = RegQueryValueExW(hKey, PORT_VALUE, NULL, &dwType, (BYTE*)szData, &cbData);
    RegCloseKey(hKey);
    if (lResult == ERROR_FILE_NOT_FOUND)
        return FALSE;
    if (lResult == ERROR_SUCCESS && dwType == REG_SZ) {
        szData[cbData / sizeof(WCHAR)] = 0;
        if (szData[0] == 0)
            return FALSE;
        WideCopy(pszValue, PORT_VALUE_UNITS, szData);
    }
    return TRUE;
}

// The variable's text: TRUE when it is set and not empty (pszValue empty
// when it is too long to be a port name).
static BOOL ReadEnvironmentValue(WCHAR* pszValue)
{
    pszValue[0] = 0;
    DWORD cch = GetEnvironmentVariableW(PORT_VARIABLE, pszValue, PORT_VALUE_UNITS);
    if (cch == 0)
        return FALSE;
    if (cch >= PORT_VALUE_UNITS)
        pszValue[0] = 0;
    return TRUE;
}

BOOL ChoosePortDevice(LPCWSTR pszName, PortChoice* pChoice)
{
    pChoice->source = PORT_FROM_NAME;
    pChoice->szValue[0] = 0;
    pChoice->szDevice[0] = 0;
    if (DeviceNameEqual(pszName, ENGINE_PORT)) {
        if (ReadRegistryValue(pChoice->szValue))
            pChoice->source = PORT_FROM_REGISTRY;
        else if (ReadEnvironmentValue(pChoice->szValue))
            pChoice->source = PORT_FROM_ENVIRONMENT;
    }
    if (pChoice->source == PORT_FROM_NAME)
        WideCopy(pChoice->szValue, PORT_VALUE_UNITS, pszName);
    if (PortDeviceOf(pChoice->szValue, pChoice->szDevice))
        return TRUE;
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
}

// ---------------------------------------------------------------- the debugger's line

static int AppendText(WCHAR* pszLine, int n, LPCWSTR pszText)
{
    return n + WideCopy(pszLine + n, DEBUG_LINE_UNITS - n, pszText);
}

static int AppendNumber(WCHAR* pszLine, int n, DWORD dwNumber)
{
    WCHAR szDigits[DECIMAL_UNITS];
    int i = DECIMAL_UNITS - 1;
    szDigits[i] = 0;
    do {
        szDigits[--i] = (WCHAR)('0' + dwNumber % 10);
        dwNumber /= 10;
    } while (dwNumber != 0);
    return AppendText(pszLine, n, szDigits + i);
}

static int AppendSource(WCHAR* pszLine, int n, const PortChoice* pChoice)
{
    if (pChoice->source == PORT_FROM_REGISTRY) {
        n = AppendText(pszLine, n, TEXT(" (value Port of HKEY_LOCAL_MACHINE\\"));
        n = AppendText(pszLine, n, SETTINGS_KEY_PATH);
        return AppendText(pszLine, n, TEXT(")"));
    }
    if (pChoice->source == PORT_FROM_ENVIRONMENT)
        return AppendText(pszLine, n, TEXT(" (variable OVSCANNER_COM2)"));
    return AppendText(pszLine, n, TEXT(" (neither the registry value Port nor OVSCANNER_COM2 is set)"));
}

// One line for a debugger or DebugView at each open of the engine's port: the
// port it became and why, and, since a PC has no board, how to scan. The
// caller's last error is kept for the application.
void ReportEnginePort(LPCWSTR pszName, const PortChoice* pChoice, BOOL bOpened, DWORD dwError)
{
    if (!DeviceNameEqual(pszName, ENGINE_PORT))
        return;
    WCHAR szLine[DEBUG_LINE_UNITS];
    int n = AppendText(szLine, 0, TEXT("ovscanner: the engine's port COM2: "));
    if (pChoice->szDevice[0] == 0) {
        n = AppendText(szLine, n, TEXT("is named \""));
        n = AppendText(szLine, n, pChoice->szValue);
        n = AppendText(szLine, n, TEXT("\""));
        n = AppendSource(szLine, n, pChoice);
        n = AppendText(szLine, n, TEXT(", which is no port: give COM1 to COM256 or \\\\.\\COMn (error "));
    } else if (!bOpened) {
        n = AppendText(szLine, n, TEXT("is "));
        n = AppendText(szLine, n, pChoice->szDevice);
        n = AppendSource(szLine, n, pChoice);
        n = AppendText(szLine, n, TEXT(", which did not open (error "));
    } else {
        n = AppendText(szLine, n, TEXT("is "));
        n = AppendText(szLine, n, pChoice->szDevice);
        n = AppendSource(szLine, n, pChoice);
        n = AppendText(szLine, n, TEXT(". A PC has no board: the power, trigger and wake lines of BAR1: reach "
                                       "nothing and OVScannerScanStart pulls no trigger; scan with "
                                       "OVScannerSetCommand(17), the serial trigger, or the engine's own button.\n"));
    }
    if (!bOpened) {
        n = AppendNumber(szLine, n, dwError);
        AppendText(szLine, n, TEXT(").\n"));
    }
    OutputDebugStringW(szLine);
    SetLastError(dwError);
}
