// The engine's replies as the transactions read them: the number after the
// six-letter echo, read as _wtol reads it, and nothing read past the reply.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "link/Transactions.h"

namespace {

void Require(bool bHolds)
{
    if (!bHolds)
        abort();
}

// The number a reply text holds after its first six units (fewer: 0): white
// space, one sign, then decimal digits, saturated at 32 bits.
int ModelNumber(const WCHAR* pszReply)
{
    size_t n = 0;
    while (n < 6 && pszReply[n] != 0)
        ++n;
    const WCHAR* p = pszReply + n;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reply as UTF-16 units in a block of exactly its size with its NUL,
    // so that a read past it is reported.
    size_t cchReply = size / 2;
    std::unique_ptr<WCHAR[]> reply(new WCHAR[cchReply + 1]);
    for (size_t i = 0; i < cchReply; ++i)
        reply[i] = static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8));
    reply[cchReply] = 0;
    Require(ReplyNumber(reply.get()) == ModelNumber(reply.get()));
    return 0;
}
