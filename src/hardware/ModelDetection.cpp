#include "ModelDetection.h"

#include "../common/CoreSizes.h"
#include "../platform/Platform.h"

enum {
    DEVICE_NAME_UNITS = 30  // 60 bytes, the terminator included
};

static const WCHAR IDENT_KEY[] = TEXT("Ident");
static const WCHAR ORIG_NAME_VALUE[] = TEXT("OrigName");

struct ModelTag {
    const WCHAR* pszTag;  // searched for anywhere in the device name
    int nModelClass;      // the class it selects
};

// Tested in this order, the first found decides: "DU31" holds "ZI3" and must
// come before it.
static const ModelTag s_modelTags[] = {
    { TEXT("DA7"), 2 },
    { TEXT("DO7000D"), 2 },
    { TEXT("DI8"), 3 },
    { TEXT("DU31"), 3 },
    { TEXT("ZI3"), 1 },
    { TEXT("VI5"), 4 }
};

static int ClassOfName(const WCHAR* pszName)
{
    for (int i = 0; i < CountOf(s_modelTags); ++i) {
        if (WideContains(pszName, s_modelTags[i].pszTag))
            return s_modelTags[i].nModelClass;
    }
    return MODEL_CLASS_UNKNOWN;
}

// Reads "OrigName" into pszName; FALSE when it is missing, too long, or fills
// the buffer without a terminator.
static BOOL ReadDeviceName(HKEY hKey, WCHAR* pszName)
{
    DWORD dwType = REG_SZ;
    DWORD cbName = DEVICE_NAME_UNITS * sizeof(WCHAR);
    if (RegQueryValueExW(hKey, ORIG_NAME_VALUE, NULL, &dwType, (LPBYTE)pszName, &cbName) != ERROR_SUCCESS)
        return FALSE;
    return WideLength(pszName, DEVICE_NAME_UNITS) < DEVICE_NAME_UNITS;
}

int DetectModelClass()
{
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, IDENT_KEY, 0, 0, &hKey) != ERROR_SUCCESS)
        return MODEL_CLASS_UNKNOWN;

    int nModelClass = MODEL_CLASS_UNKNOWN;
    WCHAR szName[DEVICE_NAME_UNITS];
    memset(szName, 0, sizeof(szName));
    if (ReadDeviceName(hKey, szName))
        nModelClass = ClassOfName(szName);

    RegCloseKey(hKey);
    return nModelClass;
}
