// The inbound framer under arbitrary reads: the engine's bytes, cut into reads
// by the input itself, must give the frames that one read of everything gives,
// and the frames a plain model of the framing rules gives.
//
// Input: a sequence of reads, each one length byte then that many bytes (the
// last read takes what is left). A length of 0 is a read that returned nothing.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "link/CommandFrame.h"
#include "link/InboundFramer.h"

namespace {

// The size of the framer's buffer: all of it is free before the first read.
const size_t kBufferBytes = static_cast<size_t>(CInboundFramer().FreeBytes());

struct Cut {
    int kind;  // 0 a barcode, else the reply's status byte
    std::string bytes;
    bool operator==(const Cut& o) const { return kind == o.kind && bytes == o.bytes; }
};

class RecordingSink : public IFrameSink {
public:
    std::vector<Cut> cuts;

    // Takes every barcode at once, as a sink with room does.
    BOOL OnDataFrame(const BYTE* pFrame, int cbFrame) override
    {
        Record(0, pFrame, cbFrame);
        return TRUE;
    }
    void OnReplyFrame(const BYTE* pFrame, int cbFrame, BYTE byStatus) override { Record(byStatus, pFrame, cbFrame); }

private:
    void Record(int kind, const BYTE* pFrame, int cbFrame)
    {
        // A frame fits the buffer, and is zero after its end so that it reads as text.
        if (cbFrame < 0 || static_cast<size_t>(cbFrame) >= kBufferBytes || pFrame[cbFrame] != 0)
            abort();
        cuts.push_back({kind, std::string(reinterpret_cast<const char*>(pFrame), static_cast<size_t>(cbFrame))});
    }
};

bool IsTerminator(unsigned char c)
{
    return c == BYTE_ETX || c == BYTE_ACK || c == BYTE_NAK || c == BYTE_ENQ;
}

// Hands one read to the framer as the reader thread does: never more than
// the free space at a time.
void Read(CInboundFramer& framer, RecordingSink& sink, const uint8_t* pData, size_t cbData)
{
    if (cbData == 0) {
        framer.Commit(0, sink);
        return;
    }
    while (cbData > 0) {
        int cbFree = framer.FreeBytes();
        if (cbFree <= 0 || static_cast<size_t>(cbFree) > kBufferBytes)
            abort();
        size_t cb = cbData < static_cast<size_t>(cbFree) ? cbData : static_cast<size_t>(cbFree);
        memcpy(framer.FreeSpace(), pData, cb);
        framer.Commit(static_cast<int>(cb), sink);
        pData += cb;
        cbData -= cb;
    }
}

// The rules, byte by byte: a terminator ends a frame; one '.' that opens a
// frame belongs to the reply before and is dropped; a buffer's worth of bytes
// without a terminator is discarded.
std::vector<Cut> Model(const std::string& stream)
{
    std::vector<Cut> cuts;
    std::string current;
    bool bStarted = false;
    for (unsigned char c : stream) {
        if (!bStarted) {
            bStarted = true;
            if (c == '.')
                continue;
        }
        if (IsTerminator(c)) {
            cuts.push_back({c == BYTE_ETX ? 0 : c, current});
            current.clear();
            bStarted = false;
            continue;
        }
        current.push_back(static_cast<char>(c));
        if (current.size() == kBufferBytes) {
            current.clear();
            bStarted = false;
        }
    }
    return cuts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CInboundFramer chunked;
    RecordingSink chunkedSink;
    std::string stream;
    size_t offset = 0;
    while (offset < size) {
        size_t cbRead = data[offset++];
        if (cbRead > size - offset)
            cbRead = size - offset;
        Read(chunked, chunkedSink, data + offset, cbRead);
        stream.append(reinterpret_cast<const char*>(data + offset), cbRead);
        offset += cbRead;
    }

    CInboundFramer oneShot;
    RecordingSink oneShotSink;
    Read(oneShot, oneShotSink, reinterpret_cast<const uint8_t*>(stream.data()), stream.size());

    if (!(chunkedSink.cuts == oneShotSink.cuts))
        abort();
    if (!(chunkedSink.cuts == Model(stream)))
        abort();
    if (chunked.PendingBytes() != oneShot.PendingBytes())
        abort();
    return 0;
}
