#include "InboundFramer.h"

#include "CommandFrame.h"

static const BYTE BYTE_LEFTOVER_END = '.';

static BOOL IsTerminator(BYTE byValue)
{
    return byValue == BYTE_ETX || byValue == BYTE_ACK || byValue == BYTE_NAK || byValue == BYTE_ENQ;
}

CInboundFramer::CInboundFramer()
    : m_nFill(0),
      m_nScan(0),
      m_bFrameStarted(FALSE)
{
    memset(m_recvBuf, 0, sizeof(m_recvBuf));
    memset(m_frame, 0, sizeof(m_frame));
}

BYTE* CInboundFramer::FreeSpace()
{
    return m_recvBuf + m_nFill;
}

int CInboundFramer::FreeBytes() const
{
    return ENGINE_FRAME_BYTES - m_nFill;
}

void CInboundFramer::Commit(int cbRead, IFrameSink& sink)
{
    if (cbRead < 0)
        cbRead = 0;
    if (cbRead > FreeBytes())
        cbRead = FreeBytes();
    m_nFill += cbRead;
    DropLeadingDot();

    while (m_nScan < m_nFill) {
        if (!IsTerminator(m_recvBuf[m_nScan]))
            ++m_nScan;
        else if (!HandOver(m_nScan, sink))
            return;  // held back, with all after it
    }

    // A full buffer without a terminator can never end a frame: drop it so
    // that the next frame starts clean.
    if (m_nFill == ENGINE_FRAME_BYTES)
        Reset();
}

void CInboundFramer::Reset()
{
    m_nFill = 0;
    m_nScan = 0;
    m_bFrameStarted = FALSE;
    memset(m_recvBuf, 0, sizeof(m_recvBuf));
}

int CInboundFramer::PendingBytes() const
{
    return m_nFill;
}

BOOL CInboundFramer::IsHoldingFrame() const
{
    return m_nScan < m_nFill;
}

// The '.' that ends an engine reply often arrives after its status byte and
// so leads the next frame. It belongs to the reply before: one such '.' is
// dropped as soon as it shows, so it neither enters the frame nor counts
// towards a full buffer.
void CInboundFramer::DropLeadingDot()
{
    if (m_bFrameStarted || m_nFill == 0)
        return;
    m_bFrameStarted = TRUE;
    if (m_recvBuf[0] != BYTE_LEFTOVER_END)
        return;
    --m_nFill;
    memmove(m_recvBuf, m_recvBuf + 1, (size_t)m_nFill);
    m_recvBuf[m_nFill] = 0;
}

// Hands the frame that ends at nTerminator to the sink and, once it is taken,
// moves what follows it to the front, where the next frame begins. FALSE,
// leaving everything in place, when the sink refuses a barcode.
BOOL CInboundFramer::HandOver(int nTerminator, IFrameSink& sink)
{
    BYTE byTerminator = m_recvBuf[nTerminator];
    int cbFrame = nTerminator;
    memset(m_frame, 0, sizeof(m_frame));
    memcpy(m_frame, m_recvBuf, (size_t)cbFrame);
    if (byTerminator == BYTE_ETX && !sink.OnDataFrame(m_frame, cbFrame))
        return FALSE;

    int cbRest = m_nFill - (nTerminator + 1);
    memmove(m_recvBuf, m_recvBuf + nTerminator + 1, (size_t)cbRest);
    memset(m_recvBuf + cbRest, 0, (size_t)(ENGINE_FRAME_BYTES - cbRest));
    m_nFill = cbRest;
    m_nScan = 0;
    m_bFrameStarted = FALSE;
    DropLeadingDot();

    // The reply is handed over once it is out of the buffer, as it always is taken.
    if (byTerminator != BYTE_ETX)
        sink.OnReplyFrame(m_frame, cbFrame, byTerminator);
    return TRUE;
}
