// The per-symbology setup calls: each parameter is one engine setting, sent
// or queried in the order of its call's list, the chain ending at the first
// transaction without a reply.
#ifndef OV_SETUP_CHAIN_H
#define OV_SETUP_CHAIN_H

#include "../platform/Platform.h"

enum {
    SETUP_STRING_MAX = 256,      // characters a string value may have
    SETUP_TEXT_OUT_UNITS = 250   // what a string read-back writes at most, NUL included
};

struct SetupParam {
    int nSettingId;  // the engine setting of this parameter
    int bString;     // 1: a text value, else a number
};

// Guard, then one set transaction per parameter: the number from pnValues[i],
// or the text from ppszValues[i] for a string parameter (NULL or empty: the
// bare command; longer than SETUP_STRING_MAX: not sent, the chain ends).
// Returns 1, or -1 without a usable scanner.
int RunSetupSetter(const SetupParam* pParams, int nCount, const int* pnValues, const WCHAR* const* ppszValues);

// Guard, then one query per parameter, storing the value through ppnOut[i] or
// ppszOut[i] (NULL outputs are queried but not written). Returns 1, or -1
// without a usable scanner.
int RunSetupGetter(const SetupParam* pParams, int nCount, int* const* ppnOut, WCHAR* const* ppszOut);

#endif // OV_SETUP_CHAIN_H
