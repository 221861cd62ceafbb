#include "ReaderSink.h"

#include "PendingFrames.h"
#include "ReplySlot.h"

CReaderSink::CReaderSink(CPendingFrames& pending, CReplySlot& reply)
    : m_pending(pending),
      m_reply(reply)
{
}

BOOL CReaderSink::OnDataFrame(const BYTE* pFrame, int cbFrame)
{
    return m_pending.Push(pFrame, cbFrame);
}

void CReaderSink::OnReplyFrame(const BYTE* pFrame, int cbFrame, BYTE byStatus)
{
    m_reply.Offer(pFrame, cbFrame, byStatus);
}
