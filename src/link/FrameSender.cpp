#include "FrameSender.h"

#include "../api/BarcodeScanner.h"
#include "CommandFrame.h"

// A failed write is not reported here: it produces no reply, and the waiting
// transaction ends on its time-out.

void SendSettingFrame(CBarcodeScanner* pScanner, int nSettingId, int nKind, const BYTE* pValue, int cbValue)
{
    EnterCriticalSection(&pScanner->m_csSend);
    memset(pScanner->m_sendBuf, 0, sizeof(pScanner->m_sendBuf));
    int cbFrame = 0;
    BuildCommandFrame(nSettingId, pScanner->m_sendBuf, &cbFrame, nKind, pValue, cbValue);
    pScanner->m_port.Write(pScanner->m_sendBuf, cbFrame);
    LeaveCriticalSection(&pScanner->m_csSend);
}

BOOL SendCommandText(CBarcodeScanner* pScanner, const WCHAR* pszText)
{
    EnterCriticalSection(&pScanner->m_csSend);
    memset(pScanner->m_sendBuf, 0, sizeof(pScanner->m_sendBuf));
    int cbFrame = BuildCommandTextFrame(pszText, pScanner->m_sendBuf);
    if (cbFrame > 0)
        pScanner->m_port.Write(pScanner->m_sendBuf, cbFrame);
    LeaveCriticalSection(&pScanner->m_csSend);
    return cbFrame > 0;
}
