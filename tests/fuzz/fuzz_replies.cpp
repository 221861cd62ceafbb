// The engine's replies as the transactions read them: the number after the
// six-letter echo, read as _wtol reads it, and nothing read past the reply.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "FuzzModels.h"
#include "link/Transactions.h"

namespace {

using fuzzmodel::ModelNumber;
using fuzzmodel::Require;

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
