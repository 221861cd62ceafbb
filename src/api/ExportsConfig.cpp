// Receive type, time-out, feedback, prefixes and suffixes, delay, multi-scan,
// symbology enabling and the version text.
#include "BarcodeScanner.h"
#include "ScannerGate.h"
#include "Globals.h"
#include "SymbologyEnables.h"
#include "../link/SettingTable.h"
#include "../link/Transactions.h"

// Lets the application read and change the options of the open scanner. Each export first asks
// GetUsableScanner for the object, directly or through a helper, and returns -1 when it gets NULL.
// From there the options take two routes. Receive type, feedback, prefixes, suffixes and delay are
// kept on the terminal, in m_settings, in live fields of the scanner or in the wave paths.
// Time-out, multi-scan, symbology switches and the version text are transactions with the engine.
// The volatile live fields go through SharedWrite and SharedRead, because the scanner's own
// threads use them too.
enum {
    SCAN_TIMEOUT_MIN_MS = 500,
    SCAN_TIMEOUT_MAX_MS = 9900,
    SCAN_TIMEOUT_RESET_MS = 3000,
    TIMEOUT_REPLY_UNITS = 128,
    VERSION_PROBE_TRIES = 5,
    DELAY_MODE_UNLIMITED = 4,
    DELAY_LIMITED_MAX_MS = 1000
};

static const WCHAR* OnOffText(int bOn)
{
    // Any nonzero value counts as on, so 5 goes to the engine as "1" just like 1 does.
    return bOn ? TEXT("1") : TEXT("0");
}

// The inter-key delay that a delay mode gives.
static int DelayForMode(int nMode, int nMs)
{
    // Modes 0 to 3 have fixed delays and ignore nMs. OVScannerGetDelay relies on that when it
    // passes 0 for nMs.
    switch (nMode) {
    case 0: return 0;
    case 1: return 100;
    case 2: return 10;
    case 3: return 1;
    case DELAY_MODE_UNLIMITED: return nMs < 0 ? 0 : nMs;
    // Every other mode number, negative ones included, takes the caller's delay but limits it.
    // 2500 ms becomes 1000 here and stays 2500 in mode 4; -5 becomes 0 in both, which keeps
    // m_delay from going negative.
    default:
        if (nMs < 0)
            return 0;
        return nMs > DELAY_LIMITED_MAX_MS ? DELAY_LIMITED_MAX_MS : nMs;
    }
}

OVSCANNER_API int OVScannerSetReceiveType(int nType)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    pScanner->SetReceiveType(nType);
    return 1;
}

OVSCANNER_API int OVScannerGetReceiveType(int* pnType)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    if (pnType != NULL)
        *pnType = pScanner->Settings().GetReceiveType();
    return 1;
}

OVSCANNER_API int OVScannerSetTimeOut(int nMs)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    if (nMs < SCAN_TIMEOUT_MIN_MS)
        nMs = SCAN_TIMEOUT_MIN_MS;
    else if (nMs >= 10000)
        nMs = SCAN_TIMEOUT_MAX_MS;
    return SetNumber(pScanner->Link(), SETTING_AOSMPT, nMs) ? 1 : -1;
}

// One query of the scan time-out; TRUE with the number on a reply.
static BOOL QueryScanTimeout(CBarcodeScanner* pScanner, int* pnMs)
{
    WCHAR szReply[TIMEOUT_REPLY_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (!QuerySetting(pScanner->Link(), SETTING_AOSMPT, &nStatus, szReply, TIMEOUT_REPLY_UNITS, TIMEOUT_QUERY_MS))
        return FALSE;
    *pnMs = ReplyNumber(szReply);
    return TRUE;
}

OVSCANNER_API int OVScannerGetTimeOut(int* pnMs)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    int nMs = 0;
    if (!QueryScanTimeout(pScanner, &nMs))
        return -1;
    if (pnMs == NULL)
        return 1;
    *pnMs = nMs;
    // An engine value out of range is reset once; a second one is reported as it is.
    if (nMs > SCAN_TIMEOUT_MAX_MS) {
        SetNumber(pScanner->Link(), SETTING_AOSMPT, SCAN_TIMEOUT_RESET_MS);
        if (QueryScanTimeout(pScanner, &nMs))
            *pnMs = nMs;
    }
    return 1;
}

OVSCANNER_API int OVScannerSetSoundType(int nKind, int nType)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    pScanner->SetSoundType(nKind, nType);
    return 1;
}

OVSCANNER_API int OVScannerGetSoundType(int nKind, int* pnType)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    if (pnType != NULL)
        *pnType = pScanner->Settings().GetSoundType(nKind);
    return 1;
}

OVSCANNER_API int OVScannerSetSoundPath(int nKind, const OVWCHAR* pszPath)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    // A path that does not fit is refused whole: a cut path names another file.
    if (pszPath == NULL || WideLength(pszPath, PATH_UNITS) >= PATH_UNITS)
        return 1;
    pScanner->SetSoundPath(nKind, pszPath);
    return 1;
}

OVSCANNER_API int OVScannerGetSoundPath(int nKind, OVWCHAR* pszPath)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    if (pszPath != NULL)
        CopyWavePath(nKind, pszPath, PATH_UNITS);
    return 1;
}

// Pointers to the settings methods let the four setters share one guard and the four getters
// another.
typedef void (CScannerSettings::*CharacterSetter)(int ch);
typedef BYTE (CScannerSettings::*CharacterGetter)() const;

static int SetCharacter(CharacterSetter pfnSet, int ch)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    (pScanner->Settings().*pfnSet)(ch);
    return 1;
}

// The character is written as the byte it is, 0 to 255; the library is built
// with char unsigned on every target (the terminal's compilers' default), so
// that nothing in it widens a byte differently on one target than another.
typedef char CharIsUnsigned[static_cast<char>(-1) > 0 ? 1 : -1];

// The prefix read-backs clear their output even when the scanner is not usable.
static int GetCharacter(CharacterGetter pfnGet, char* pch, BOOL bClearFirst)
{
    if (bClearFirst && pch != NULL)
        *pch = 0;
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    if (pch != NULL)
        *pch = static_cast<char>((pScanner->Settings().*pfnGet)());
    return 1;
}

OVSCANNER_API int OVScannerSetPrefix1(int chPrefix)
{
    return SetCharacter(&CScannerSettings::SetPrefix1, chPrefix);
}

OVSCANNER_API int OVScannerSetPrefix2(int chPrefix)
{
    return SetCharacter(&CScannerSettings::SetPrefix2, chPrefix);
}

OVSCANNER_API int OVScannerSetSuffix1(int chSuffix)
{
    return SetCharacter(&CScannerSettings::SetSuffix1, chSuffix);
}

OVSCANNER_API int OVScannerSetSuffix2(int chSuffix)
{
    return SetCharacter(&CScannerSettings::SetSuffix2, chSuffix);
}

OVSCANNER_API int OVScannerGetPrefix1(char* pchPrefix)
{
    return GetCharacter(&CScannerSettings::GetPrefix1, pchPrefix, TRUE);
}

OVSCANNER_API int OVScannerGetPrefix2(char* pchPrefix)
{
    return GetCharacter(&CScannerSettings::GetPrefix2, pchPrefix, TRUE);
}

OVSCANNER_API int OVScannerGetSuffix1(char* pchSuffix)
{
    return GetCharacter(&CScannerSettings::GetSuffix1, pchSuffix, FALSE);
}

OVSCANNER_API int OVScannerGetSuffix2(char* pchSuffix)
{
    return GetCharacter(&CScannerSettings::GetSuffix2, pchSuffix, FALSE);
}

OVSCANNER_API int OVScannerSetDelay(int nMode, int nMs)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    int nDelay = DelayForMode(nMode, nMs);
    pScanner->SetDelay(nMode, nDelay);
    return 1;
}

OVSCANNER_API int OVScannerGetDelay(int* pnMode, int* pnMs)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    int nMode = pScanner->Choices().DelayMode();
    if (pnMode != NULL)
        *pnMode = nMode;
    if (pnMs != NULL)
        *pnMs = (nMode >= 0 && nMode <= 3) ? DelayForMode(nMode, 0) : pScanner->Choices().KeyDelay();
    return 1;
}

OVSCANNER_API int OVScannerSetMultiScan(int bOn)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    SetText(pScanner->Link(), SETTING_SHOTGN, OnOffText(bOn));
    return 1;
}

OVSCANNER_API int OVScannerGetMultiScan(int* pbOn)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    WCHAR szReply[QUERY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (QuerySetting(pScanner->Link(), SETTING_SHOTGN, &nStatus, szReply, QUERY_TEXT_UNITS, TIMEOUT_QUERY_MS) &&
        pbOn != NULL)
        *pbOn = WideEqual(szReply, TEXT("SHOTGN1")) ? 1 : 0;
    return 1;
}

OVSCANNER_API int OVScannerSetALLSymboleEnable(int bOn)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    SetText(pScanner->Link(), SETTING_ALLENA, OnOffText(bOn));
    return 1;
}

OVSCANNER_API int OVScannerSetSymboleEnable(int nSymbology, int bOn)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    int nSettingId = FindEnableSetting(nSymbology);
    if (nSettingId != 0)
        SetText(pScanner->Link(), nSettingId, OnOffText(bOn));
    return 1;
}

OVSCANNER_API int OVScannerGetSymboleEnable(int nSymbology, int* pbOn)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    int nSettingId = FindEnableSetting(nSymbology);
    if (nSettingId == 0)
        return 1;
    WCHAR szReply[QUERY_TEXT_UNITS];
    memset(szReply, 0, sizeof(szReply));
    int nStatus = 0;
    if (QuerySetting(pScanner->Link(), nSettingId, &nStatus, szReply, QUERY_TEXT_UNITS, TIMEOUT_QUERY_MS) &&
        pbOn != NULL) {
        // The value is what follows the six-letter echo; a shorter reply has none.
        BOOL bHasValue = WideLength(szReply, QUERY_TEXT_UNITS) > MENU_COMMAND_LENGTH;
        *pbOn = (bHasValue && WideEqual(szReply + MENU_COMMAND_LENGTH, TEXT("1"))) ? 1 : 0;
    }
    return 1;
}

OVSCANNER_API int OVScannerGetVersion(OVWCHAR* pszVersion)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    for (int nTry = 0; nTry < VERSION_PROBE_TRIES; ++nTry) {
        int nPowerMode = 0;
        if (GetNumber(pScanner->Link(), SETTING_PWRMOD, &nPowerMode, TIMEOUT_QUERY_MS) && nPowerMode == 1)
            break;
    }
    WCHAR szVersion[REPLY_TEXT_UNITS];
    memset(szVersion, 0, sizeof(szVersion));
    int nStatus = 0;
    if (QuerySetting(pScanner->Link(), SETTING_REVINF, &nStatus, szVersion, REPLY_TEXT_UNITS, TIMEOUT_VERSION_MS) &&
        pszVersion != NULL)
        WideCopy(pszVersion, OVSCANNER_REPLY_CHARS, szVersion);
    return 1;
}
