#include "FrameSender.h"

#include "ILinkOwner.h"
#include "CommandFrame.h"

// A failed write is not reported here: it produces no reply, and the waiting
// transaction ends on its time-out.

void SendSettingFrame(ILinkOwner* pOwner, int nSettingId, int nKind, const BYTE* pValue, int cbValue)
{
    EnterCriticalSection(&pOwner->SendLock());
    memset(pOwner->SendBuffer(), 0, ENGINE_FRAME_BYTES);
    int cbFrame = 0;
    BuildCommandFrame(nSettingId, pOwner->SendBuffer(), &cbFrame, nKind, pValue, cbValue);
    pOwner->Port().Write(pOwner->SendBuffer(), cbFrame);
    LeaveCriticalSection(&pOwner->SendLock());
}

BOOL SendCommandText(ILinkOwner* pOwner, const WCHAR* pszText)
{
    EnterCriticalSection(&pOwner->SendLock());
    memset(pOwner->SendBuffer(), 0, ENGINE_FRAME_BYTES);
    int cbFrame = BuildCommandTextFrame(pszText, pOwner->SendBuffer());
    if (cbFrame > 0)
        pOwner->Port().Write(pOwner->SendBuffer(), cbFrame);
    LeaveCriticalSection(&pOwner->SendLock());
    return cbFrame > 0;
}
