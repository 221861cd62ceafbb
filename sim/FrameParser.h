// Cuts the byte stream from the library into frames: SYN 'M' CR <text> '.' CR
// LF, SYN 'T' CR and SYN 'U' CR. Anything else is skipped up to the next SYN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovsim {

enum class FrameKind { Menu, TriggerOn, TriggerOff };

struct Frame {
    FrameKind kind;
    std::vector<uint8_t> bytes;  // the whole frame, exactly as received
    std::string text;            // Menu: what stands between the header and '.' CR LF
};

class FrameParser {
public:
    // Longest frame kept; the library's send buffer holds no more.
    static constexpr size_t kMaxFrameBytes = 1024;

    // Takes the next bytes of the stream; returns the frames they complete.
    std::vector<Frame> Feed(const uint8_t* bytes, size_t count);

    // Bytes thrown away so far: garbage, broken headers and floods.
    size_t DiscardedBytes() const { return m_discarded; }

private:
    void Take(uint8_t byte, std::vector<Frame>* frames);
    void Discard();

    std::vector<uint8_t> m_pending;  // the frame being gathered, from its SYN on; empty between frames
    size_t m_discarded = 0;          // bytes skipped while resynchronising
};

}  // namespace ovsim
