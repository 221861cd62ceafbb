// What the fuzzers hold the library to, stated once for every harness.
#ifndef OV_FUZZ_MODELS_H
#define OV_FUZZ_MODELS_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string.h>

#include <string>

#include "link/SettingTable.h"
#include "platform/Platform.h"

namespace fuzzmodel {

// A property that must hold; a failure is a finding.
inline void Require(bool bHolds)
{
    if (!bHolds)
        abort();
}

// The number a reply text holds after its first six units (fewer: 0): white
// space, one sign, then decimal digits, saturated at 32 bits.
inline int ModelNumber(const char16_t* pszReply)
{
    size_t n = 0;
    while (n < 6 && pszReply[n] != 0)
        ++n;
    const char16_t* p = pszReply + n;
    while (*p == ' ' || (*p >= 0x09 && *p <= 0x0D))
        ++p;
    bool bNegative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= INT32_MAX)
            value = value * 10 + (*p - '0');
    }
    value = bNegative ? -value : value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}

// A reply text as the library holds it: up to its first NUL, in the code
// page in force (at most one unit a byte); a text the code page cannot
// convert leaves nothing.
inline std::u16string Widened(const std::string& text)
{
    std::string bytes = text.substr(0, text.find('\0'));
    std::u16string wide(bytes.size() + 1, u'\0');
    int cchWide = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, reinterpret_cast<WCHAR*>(&wide[0]),
                                      static_cast<int>(wide.size()));
    wide.resize(cchWide > 0 ? static_cast<size_t>(cchWide - 1) : 0);
    return wide;
}

// Whether the waiting transaction takes a reply, given as the reply slot
// holds it (up to its first NUL). pszEcho is the menu command its reply
// echoes, "" when it echoes none (the version query, free command text): such
// a transaction takes any reply. One that sent a command takes a reply that
// echoes it or none of the table's; another command's echo is a late answer
// and is dropped.
inline bool ReplyTaken(const std::string& bytes, const char* pszEcho)
{
    if (*pszEcho == 0)
        return true;
    char szEcho[MENU_COMMAND_LENGTH + 1];
    if (!IsMenuCommandEcho(bytes.substr(0, bytes.find('\0')).c_str(), szEcho))
        return true;
    return strcmp(szEcho, pszEcho) == 0;
}

}  // namespace fuzzmodel

#endif  // OV_FUZZ_MODELS_H
