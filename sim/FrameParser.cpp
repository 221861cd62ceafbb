#include "FrameParser.h"

#include "LineBytes.h"

namespace ovsim {
namespace {

using ovsupport::kCr;
using ovsupport::kLf;
using ovsupport::kSyn;

const size_t kHeaderBytes = 3;   // SYN, kind letter, CR
const size_t kTrailerBytes = 3;  // '.', CR, LF

bool EndsMenuFrame(const std::vector<uint8_t>& pending)
{
    size_t n = pending.size();
    return n >= kHeaderBytes + kTrailerBytes && pending[n - 3] == '.' && pending[n - 2] == kCr &&
           pending[n - 1] == kLf;
}

}  // namespace

std::vector<Frame> FrameParser::Feed(const uint8_t* bytes, size_t count)
{
    std::vector<Frame> frames;
    for (size_t i = 0; i < count; ++i)
        Take(bytes[i], &frames);
    return frames;
}

void FrameParser::Take(uint8_t byte, std::vector<Frame>* frames)
{
    if (byte == kSyn) {
        // A SYN always starts a frame; an unfinished one before it was broken.
        Discard();
        m_pending.push_back(byte);
        return;
    }
    if (m_pending.empty()) {
        ++m_discarded;
        return;
    }
    m_pending.push_back(byte);
    const size_t n = m_pending.size();
    if (n == 2) {
        if (byte != 'M' && byte != 'T' && byte != 'U')
            Discard();
        return;
    }
    if (n == kHeaderBytes) {
        if (byte != kCr) {
            Discard();
        } else if (m_pending[1] != 'M') {
            FrameKind kind = m_pending[1] == 'T' ? FrameKind::TriggerOn : FrameKind::TriggerOff;
            frames->push_back(Frame{kind, m_pending, std::string()});
            m_pending.clear();
        }
        return;
    }
    if (EndsMenuFrame(m_pending)) {
        std::string text(m_pending.begin() + kHeaderBytes, m_pending.end() - kTrailerBytes);
        frames->push_back(Frame{FrameKind::Menu, m_pending, text});
        m_pending.clear();
    } else if (n >= kMaxFrameBytes) {
        Discard();  // an unterminated flood: wait for the next SYN
    }
}

void FrameParser::Discard()
{
    // Counted before clearing; with nothing pending it adds 0, so a SYN right after a complete
    // frame costs nothing.
    m_discarded += m_pending.size();
    m_pending.clear();
}

}  // namespace ovsim
