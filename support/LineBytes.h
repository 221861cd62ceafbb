// The control bytes of the engine's serial line, once for the host side:
// the tools, the simulated engine and their tests. The library keeps its own
// in src/link, so that a wrong value here shows as a disagreement on the line
// instead of hiding on both sides of it.
#pragma once

#include <cstdint>

namespace ovsupport {

constexpr uint8_t kEtx = 0x03;  // ends a barcode frame
constexpr uint8_t kEnq = 0x05;  // ends a reply: the engine does not know the command
constexpr uint8_t kAck = 0x06;  // ends a reply: the engine took the frame
constexpr uint8_t kLf = 0x0A;   // ends a frame to the engine, after CR
constexpr uint8_t kCr = 0x0D;   // follows a frame's kind letter, and comes before its final LF
constexpr uint8_t kNak = 0x15;  // ends a reply: the engine refused the value
constexpr uint8_t kSyn = 0x16;  // starts every frame to the engine

// The serial trigger frames, which the engine answers with nothing: SYN 'T'
// CR pulls the trigger, SYN 'U' CR lets it go. NUL-terminated.
constexpr char kTriggerOnFrame[] = {static_cast<char>(kSyn), 'T', static_cast<char>(kCr), 0};
constexpr char kTriggerOffFrame[] = {static_cast<char>(kSyn), 'U', static_cast<char>(kCr), 0};

// True for the three bytes that end a reply.
constexpr bool IsReplyStatus(uint8_t byte)
{
    return byte == kAck || byte == kNak || byte == kEnq;
}

}  // namespace ovsupport
