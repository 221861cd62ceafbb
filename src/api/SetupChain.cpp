/*
 * Runs a list of engine settings as a chain of transactions over one scanner reference. The setter
 * and the getter each hold that reference through CUsableScanner until they return, so a close
 * meanwhile cannot free the scanner under them. A step that fails ends the chain but does not
 * change the result of 1: values already sent or stored stay so, and later parameters are not
 * tried.
 */
#include "SetupChain.h"

#include "BarcodeScanner.h"
#include "ScannerGate.h"
#include "../link/Transactions.h"

// One set transaction for parameter i; TRUE when the engine answered.
static BOOL SendSetupValue(CBarcodeScanner* pScanner, const SetupParam& param, int nValue, const WCHAR* pszValue)
{
    if (!param.bString)
        return SetNumber(pScanner->Link(), param.nSettingId, nValue);
    if (pszValue == NULL)
        pszValue = TEXT("");
    // Looking one past the limit tells 256 characters, which are sent, from 257, which end the
    // chain.
    if (WideLength(pszValue, SETUP_STRING_MAX + 1) > SETUP_STRING_MAX)
        return FALSE;
    return SetText(pScanner->Link(), param.nSettingId, pszValue);
}

int RunSetupSetter(const SetupParam* pParams, int nCount, const int* pnValues, const WCHAR* const* ppszValues)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    for (int i = 0; i < nCount; ++i) {
        const WCHAR* pszValue = ppszValues != NULL ? ppszValues[i] : NULL;
        // pnValues is indexed for text parameters too, so it needs nCount entries; only ppszValues
        // may be NULL as a whole.
        if (!SendSetupValue(pScanner, pParams[i], pnValues[i], pszValue))
            break;
    }
    return 1;
}

// One query for parameter i; TRUE when the engine answered.
static BOOL ReadSetupValue(CBarcodeScanner* pScanner, const SetupParam& param, int* pnOut, WCHAR* pszOut)
{
    if (!param.bString) {
        int nValue = 0;
        if (!GetNumber(pScanner->Link(), param.nSettingId, &nValue, TIMEOUT_QUERY_MS))
            return FALSE;
        if (pnOut != NULL)
            *pnOut = nValue;
        return TRUE;
    }
    // The reply lands in a local buffer first, so a failed query leaves pszOut untouched.
    WCHAR szValue[QUERY_TEXT_UNITS];
    memset(szValue, 0, sizeof(szValue));
    if (!GetText(pScanner->Link(), param.nSettingId, szValue, QUERY_TEXT_UNITS))
        return FALSE;
    if (pszOut != NULL)
        WideCopy(pszOut, SETUP_TEXT_OUT_UNITS, szValue);
    return TRUE;
}

int RunSetupGetter(const SetupParam* pParams, int nCount, int* const* ppnOut, WCHAR* const* ppszOut)
{
    CUsableScanner pScanner;
    if (pScanner == NULL)
        return -1;
    for (int i = 0; i < nCount; ++i) {
        WCHAR* pszOut = ppszOut != NULL ? ppszOut[i] : NULL;
        if (!ReadSetupValue(pScanner, pParams[i], ppnOut[i], pszOut))
            break;
    }
    return 1;
}
