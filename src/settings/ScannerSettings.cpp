#include "ScannerSettings.h"

const WCHAR* const SETTINGS_KEY = TEXT("SOFTWARE\\Orvanta\\OV_BarcodeAPI");
const WCHAR* const DEFAULT_SUCCESS_WAVE = TEXT("\\Nand\\ZorathApp\\ZR_BarcodeTray\\OV_Barcode.wav");

enum {
    DWORD_BYTES = 4,
    SOUND_PATH_STORED_UNITS = SOUND_PATH_STORED_BYTES / 2,  // 256 units, terminated or not
    RECEIVE_TYPE_STORED_MAX = OVSCANNER_RECEIVE_CLIPBOARD,
    SOUND_USE_STORED_MAX = 2,  // types 0..2 are also written for other readers
    DEFAULT_SOUND_MANUAL = 1,
    DEFAULT_SOUND_MANUAL2 = 0
};

// ---------------------------------------------------------------- registry access

// Reads open the key as it is; a key that does not open is not closed.
static BOOL OpenForReading(HKEY* phKey)
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, 0, phKey) == ERROR_SUCCESS;
}

// Writes create the key when it is missing.
static BOOL OpenForWriting(HKEY* phKey)
{
    DWORD dwDisposition = 0;
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, NULL, 0, 0, NULL, phKey, &dwDisposition) ==
           ERROR_SUCCESS;
}

// A 32-bit value read with a capacity of 4 bytes, whatever its stored type;
// longer data fail the query and count as missing.
static BOOL QueryNumber(HKEY hKey, const WCHAR* pszName, DWORD* pdwValue)
{
    DWORD dwValue = 0;
    DWORD cbValue = DWORD_BYTES;
    if (RegQueryValueExW(hKey, pszName, NULL, NULL, (LPBYTE)&dwValue, &cbValue) != ERROR_SUCCESS)
        return FALSE;
    *pdwValue = dwValue;
    return TRUE;
}

static void WriteNumber(HKEY hKey, const WCHAR* pszName, DWORD dwValue)
{
    RegSetValueExW(hKey, pszName, 0, REG_DWORD, (const BYTE*)&dwValue, DWORD_BYTES);
}

// A stored path is 512 bytes: the path up to the first NUL or its 256th unit,
// whichever comes first. Each query gets a fresh capacity of 512 bytes.
static void QueryPath(HKEY hKey, const WCHAR* pszName, WCHAR* pszField)
{
    WCHAR szStored[SOUND_PATH_STORED_UNITS];
    memset(szStored, 0, sizeof(szStored));
    DWORD cbStored = SOUND_PATH_STORED_BYTES;
    if (RegQueryValueExW(hKey, pszName, NULL, NULL, (LPBYTE)szStored, &cbStored) != ERROR_SUCCESS)
        return;
    int cchPath = WideLength(szStored, SOUND_PATH_STORED_UNITS);
    memcpy(pszField, szStored, (size_t)cchPath * sizeof(WCHAR));
    pszField[cchPath] = 0;
}

// Always 512 bytes: the path's first 256 units, zero-filled behind a shorter path.
static void WritePath(HKEY hKey, const WCHAR* pszName, const WCHAR* pszField)
{
    WCHAR szStored[SOUND_PATH_STORED_UNITS];
    memset(szStored, 0, sizeof(szStored));
    int cchPath = WideLength(pszField, SOUND_PATH_STORED_UNITS);
    memcpy(szStored, pszField, (size_t)cchPath * sizeof(WCHAR));
    RegSetValueExW(hKey, pszName, 0, REG_SZ, (const BYTE*)szStored, SOUND_PATH_STORED_BYTES);
}

// Nothing known of a character's registry value: the key or the value was
// missing, or nothing was loaded yet.
static void Forget(StoredCharacter* pStored)
{
    pStored->bKnown = FALSE;
    pStored->dwValue = 0;
    pStored->bPending = FALSE;
}

// A character keeps only the low byte of what was read; the whole number is
// remembered as what the registry holds.
static void LoadCharacter(HKEY hKey, const WCHAR* pszName, volatile LONG* pCharacter, StoredCharacter* pStored)
{
    DWORD dwValue = 0;
    Forget(pStored);
    if (!QueryNumber(hKey, pszName, &dwValue))
        return;
    SharedWrite(pCharacter, (LONG)(dwValue & 0xFF));
    pStored->bKnown = TRUE;
    pStored->dwValue = dwValue;
}

// Writes the character, unless another program stored another number for it
// since this process last read or wrote it: that one stays. What the
// application set is written whatever the registry holds. A write that fails
// leaves a set character pending, for the next save of its group.
static void SaveCharacter(HKEY hKey, const WCHAR* pszName, BYTE ch, StoredCharacter* pStored)
{
    DWORD dwNow = 0;
    BOOL bStoredElsewhere = QueryNumber(hKey, pszName, &dwNow) && (!pStored->bKnown || dwNow != pStored->dwValue);
    if (bStoredElsewhere && !pStored->bPending)
        return;
    DWORD dwValue = ch;
    if (RegSetValueExW(hKey, pszName, 0, REG_DWORD, (const BYTE*)&dwValue, DWORD_BYTES) != ERROR_SUCCESS)
        return;
    pStored->bKnown = TRUE;
    pStored->dwValue = dwValue;
    pStored->bPending = FALSE;
}

static BYTE ReadCharacter(const volatile LONG* pCharacter)
{
    return (BYTE)SharedRead(const_cast<volatile LONG*>(pCharacter));
}

static DWORD Clamp(int nValue, int nMin, int nMax)
{
    if (nValue < nMin)
        return (DWORD)nMin;
    if (nValue > nMax)
        return (DWORD)nMax;
    return (DWORD)nValue;
}

// ---------------------------------------------------------------- CScannerSettings

CScannerSettings::CScannerSettings()
    : m_suffix2(0),
      m_suffix1(0),
      m_prefix2(0),
      m_prefix1(0),
      m_savedRecvType(0),
      m_sndManual(DEFAULT_SOUND_MANUAL),
      m_sndManual2(DEFAULT_SOUND_MANUAL2)
{
    memset(m_sndPathSuccess, 0, sizeof(m_sndPathSuccess));
    memset(m_sndPathFail, 0, sizeof(m_sndPathFail));
    WideCopy(m_sndPathSuccess, PATH_UNITS, DEFAULT_SUCCESS_WAVE);
    Forget(&m_storedSuffix2);
    Forget(&m_storedSuffix1);
    Forget(&m_storedPrefix2);
    Forget(&m_storedPrefix1);
    InitializeCriticalSection(&m_csStore);
}

CScannerSettings::~CScannerSettings()
{
    DeleteCriticalSection(&m_csStore);
}

// A value that is missing leaves its character as it was; only a key that
// cannot be opened gives the defaults.
void CScannerSettings::LoadPrefixes()
{
    EnterCriticalSection(&m_csStore);
    HKEY hKey = NULL;
    if (OpenForReading(&hKey)) {
        LoadCharacter(hKey, TEXT("PREFIX1"), &m_prefix1, &m_storedPrefix1);
        LoadCharacter(hKey, TEXT("PREFIX2"), &m_prefix2, &m_storedPrefix2);
        RegCloseKey(hKey);
    } else {
        SharedWrite(&m_prefix1, 0);
        SharedWrite(&m_prefix2, 0);
        Forget(&m_storedPrefix1);
        Forget(&m_storedPrefix2);
    }
    LeaveCriticalSection(&m_csStore);
}

void CScannerSettings::LoadSuffixes()
{
    EnterCriticalSection(&m_csStore);
    HKEY hKey = NULL;
    if (OpenForReading(&hKey)) {
        LoadCharacter(hKey, TEXT("SUFFIX1"), &m_suffix1, &m_storedSuffix1);
        LoadCharacter(hKey, TEXT("SUFFIX2"), &m_suffix2, &m_storedSuffix2);
        RegCloseKey(hKey);
    } else {
        SharedWrite(&m_suffix1, DEFAULT_SUFFIX1);
        SharedWrite(&m_suffix2, 0);
        Forget(&m_storedSuffix1);
        Forget(&m_storedSuffix2);
    }
    LeaveCriticalSection(&m_csStore);
}

// Any stored number other than 0 and 1 reads as 2; no key or no value as 0.
void CScannerSettings::LoadReceiveType()
{
    m_savedRecvType = 0;
    HKEY hKey = NULL;
    if (!OpenForReading(&hKey))
        return;
    DWORD dwType = 0;
    if (QueryNumber(hKey, TEXT("RECEIVETYPE"), &dwType))
        m_savedRecvType = dwType <= 1 ? (int)dwType : RECEIVE_TYPE_STORED_MAX;
    RegCloseKey(hKey);
}

// The types and the paths are read through two opens of the key, each with
// its own defaults when it fails.
void CScannerSettings::LoadSound()
{
    HKEY hKey = NULL;
    if (OpenForReading(&hKey)) {
        DWORD dwType = 0;
        if (QueryNumber(hKey, TEXT("SNDMANUAL"), &dwType))
            m_sndManual = (int)dwType;
        if (QueryNumber(hKey, TEXT("SNDMANUAL2"), &dwType))
            m_sndManual2 = (int)dwType;
        RegCloseKey(hKey);
    } else {
        m_sndManual = DEFAULT_SOUND_MANUAL;
        m_sndManual2 = DEFAULT_SOUND_MANUAL2;
    }

    if (!OpenForReading(&hKey)) {
        WideCopy(m_sndPathSuccess, PATH_UNITS, DEFAULT_SUCCESS_WAVE);
        m_sndPathFail[0] = 0;
        return;
    }
    QueryPath(hKey, TEXT("SNDPATH_SUCCESS"), m_sndPathSuccess);
    QueryPath(hKey, TEXT("SNDPATH_FAIL"), m_sndPathFail);
    RegCloseKey(hKey);
}

void CScannerSettings::SavePrefixes()
{
    EnterCriticalSection(&m_csStore);
    HKEY hKey = NULL;
    if (OpenForWriting(&hKey)) {
        SaveCharacter(hKey, TEXT("PREFIX1"), GetPrefix1(), &m_storedPrefix1);
        SaveCharacter(hKey, TEXT("PREFIX2"), GetPrefix2(), &m_storedPrefix2);
        RegCloseKey(hKey);
    }
    LeaveCriticalSection(&m_csStore);
}

void CScannerSettings::SaveSuffixes()
{
    EnterCriticalSection(&m_csStore);
    HKEY hKey = NULL;
    if (OpenForWriting(&hKey)) {
        SaveCharacter(hKey, TEXT("SUFFIX1"), GetSuffix1(), &m_storedSuffix1);
        SaveCharacter(hKey, TEXT("SUFFIX2"), GetSuffix2(), &m_storedSuffix2);
        RegCloseKey(hKey);
    }
    LeaveCriticalSection(&m_csStore);
}

// The registry holds 0, 1 or 2: any other receive type is stored as 2, which
// is also what a load makes of it.
void CScannerSettings::SaveReceiveType()
{
    HKEY hKey = NULL;
    if (!OpenForWriting(&hKey))
        return;
    BOOL bStorable = m_savedRecvType >= 0 && m_savedRecvType <= RECEIVE_TYPE_STORED_MAX;
    WriteNumber(hKey, TEXT("RECEIVETYPE"), bStorable ? (DWORD)m_savedRecvType : (DWORD)RECEIVE_TYPE_STORED_MAX);
    RegCloseKey(hKey);
}

static void WriteSoundType(HKEY hKey, const WCHAR* pszManualName, const WCHAR* pszUseName, int nType)
{
    WriteNumber(hKey, pszManualName, (DWORD)nType);
    if (nType >= 0 && nType <= SOUND_USE_STORED_MAX)
        WriteNumber(hKey, pszUseName, (DWORD)nType);
}

// The types and the paths are written through two opens of the key; a failed
// open skips its half.
void CScannerSettings::SaveSound()
{
    HKEY hKey = NULL;
    if (OpenForWriting(&hKey)) {
        WriteSoundType(hKey, TEXT("SNDMANUAL"), TEXT("SNDUSE_SUCCESS"), m_sndManual);
        WriteSoundType(hKey, TEXT("SNDMANUAL2"), TEXT("SNDUSE_FAIL"), m_sndManual2);
        RegCloseKey(hKey);
    }
    if (!OpenForWriting(&hKey))
        return;
    WritePath(hKey, TEXT("SNDPATH_SUCCESS"), m_sndPathSuccess);
    WritePath(hKey, TEXT("SNDPATH_FAIL"), m_sndPathFail);
    RegCloseKey(hKey);
}

void CScannerSettings::SaveDelay(int nMode, int nDelay)
{
    HKEY hKey = NULL;
    if (!OpenForWriting(&hKey))
        return;
    DWORD dwMode = (nMode >= 0 && nMode <= DELAY_MODE_STORED_MAX) ? (DWORD)nMode : 0;
    WriteNumber(hKey, TEXT("DELAYMODE"), dwMode);
    WriteNumber(hKey, TEXT("DELAY"), Clamp(nDelay, 0, DELAY_STORED_MAX_MS));
    RegCloseKey(hKey);
}

void CScannerSettings::SetPrefix1(int ch)
{
    EnterCriticalSection(&m_csStore);
    SharedWrite(&m_prefix1, ch & 0xFF);
    m_storedPrefix1.bPending = TRUE;
    SavePrefixes();
    LeaveCriticalSection(&m_csStore);
}

void CScannerSettings::SetPrefix2(int ch)
{
    EnterCriticalSection(&m_csStore);
    SharedWrite(&m_prefix2, ch & 0xFF);
    m_storedPrefix2.bPending = TRUE;
    SavePrefixes();
    LeaveCriticalSection(&m_csStore);
}

void CScannerSettings::SetSuffix1(int ch)
{
    EnterCriticalSection(&m_csStore);
    SharedWrite(&m_suffix1, ch & 0xFF);
    m_storedSuffix1.bPending = TRUE;
    SaveSuffixes();
    LeaveCriticalSection(&m_csStore);
}

void CScannerSettings::SetSuffix2(int ch)
{
    EnterCriticalSection(&m_csStore);
    SharedWrite(&m_suffix2, ch & 0xFF);
    m_storedSuffix2.bPending = TRUE;
    SaveSuffixes();
    LeaveCriticalSection(&m_csStore);
}

BYTE CScannerSettings::GetPrefix1() const
{
    return ReadCharacter(&m_prefix1);
}

BYTE CScannerSettings::GetPrefix2() const
{
    return ReadCharacter(&m_prefix2);
}

BYTE CScannerSettings::GetSuffix1() const
{
    return ReadCharacter(&m_suffix1);
}

BYTE CScannerSettings::GetSuffix2() const
{
    return ReadCharacter(&m_suffix2);
}

void CScannerSettings::SetReceiveType(int nType)
{
    m_savedRecvType = nType;
    SaveReceiveType();
}

int CScannerSettings::GetReceiveType() const
{
    return m_savedRecvType;
}

void CScannerSettings::SetSoundType(int nKind, int nType)
{
    if (nKind == OVSCANNER_SOUND_GOODREAD)
        m_sndManual = nType;
    else
        m_sndManual2 = nType;
    SaveSound();
}

int CScannerSettings::GetSoundType(int nKind) const
{
    return nKind == OVSCANNER_SOUND_GOODREAD ? m_sndManual : m_sndManual2;
}

// The path is cut to 511 units and always terminated.
void CScannerSettings::SetSoundPath(int nKind, const WCHAR* pszPath)
{
    WCHAR* pszField = nKind == OVSCANNER_SOUND_GOODREAD ? m_sndPathSuccess : m_sndPathFail;
    WideCopy(pszField, PATH_UNITS, pszPath);
    SaveSound();
}

const WCHAR* CScannerSettings::GetSoundPath(int nKind) const
{
    return nKind == OVSCANNER_SOUND_GOODREAD ? m_sndPathSuccess : m_sndPathFail;
}
