/*
 * Hands each frame straight to the owner and keeps nothing itself, returning Push's result to the
 * framer for data frames.
 */
#include "ReaderSink.h"

#include "ILinkOwner.h"
#include "ReaderThread.h"

CReaderSink::CReaderSink(ILinkOwner* pOwner)
    : m_pOwner(pOwner)
{
}

BOOL CReaderSink::OnDataFrame(const BYTE* pFrame, int cbFrame)
{
    return m_pOwner->PendingFrames().Push(pFrame, cbFrame);
}

void CReaderSink::OnReplyFrame(const BYTE* pFrame, int cbFrame, BYTE byStatus)
{
    StoreResponse(m_pOwner, pFrame, cbFrame, byStatus);
}
