// What the fuzzers hold the library to, stated once for every harness.
#ifndef OV_FUZZ_MODELS_H
#define OV_FUZZ_MODELS_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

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

}  // namespace fuzzmodel

#endif  // OV_FUZZ_MODELS_H
