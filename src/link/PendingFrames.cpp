/*
 * Keeps whole frames in a ring where the head and the count alone tell which slots are live, so
 * Pop and Clear leave old bytes in place.
 */
#include "PendingFrames.h"

CPendingFrames::CPendingFrames()
    : m_nHead(0),
      m_nCount(0)
{
    memset(m_frames, 0, sizeof(m_frames));
    memset(m_cbFrames, 0, sizeof(m_cbFrames));
}

BOOL CPendingFrames::Push(const BYTE* pFrame, int cbFrame)
{
    if (m_nCount == PENDING_FRAME_SLOTS)
        return FALSE;
    if (cbFrame < 0)
        cbFrame = 0;
    if (cbFrame > ENGINE_FRAME_BYTES - 1)
        cbFrame = ENGINE_FRAME_BYTES - 1;
    // With the head at 14 and 3 frames waiting, the new one goes to slot 17 % 16 = 1.
    int nSlot = (m_nHead + m_nCount) % PENDING_FRAME_SLOTS;
    if (cbFrame > 0)
        memcpy(m_frames[nSlot], pFrame, (size_t)cbFrame);
    m_cbFrames[nSlot] = cbFrame;
    ++m_nCount;
    return TRUE;
}

int CPendingFrames::Pop(BYTE* pOut)
{
    // Not 0, because an empty frame is a valid entry.
    if (m_nCount == 0)
        return -1;
    int cbFrame = m_cbFrames[m_nHead];
    if (cbFrame > 0)
        memcpy(pOut, m_frames[m_nHead], (size_t)cbFrame);
    m_nHead = (m_nHead + 1) % PENDING_FRAME_SLOTS;
    --m_nCount;
    return cbFrame;
}

BOOL CPendingFrames::IsEmpty() const
{
    return m_nCount == 0;
}

void CPendingFrames::Clear()
{
    m_nHead = 0;
    m_nCount = 0;
}
