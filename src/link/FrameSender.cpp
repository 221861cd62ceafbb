#include "FrameSender.h"

#include "ComPort.h"
#include "CommandFrame.h"

// A failed write is not reported here: it produces no reply, and the waiting
// transaction ends on its time-out.

CFrameSender::CFrameSender()
{
    InitializeCriticalSection(&m_csSend);
    memset(m_sendBuf, 0, sizeof(m_sendBuf));
}

CFrameSender::~CFrameSender()
{
    DeleteCriticalSection(&m_csSend);
}

void CFrameSender::SendSettingFrame(CComPort& port, int nSettingId, int nKind, const BYTE* pValue, int cbValue)
{
    EnterCriticalSection(&m_csSend);
    memset(m_sendBuf, 0, sizeof(m_sendBuf));
    int cbFrame = 0;
    BuildCommandFrame(nSettingId, m_sendBuf, &cbFrame, nKind, pValue, cbValue);
    port.Write(m_sendBuf, cbFrame);
    LeaveCriticalSection(&m_csSend);
}

BOOL CFrameSender::SendCommandText(CComPort& port, const WCHAR* pszText)
{
    EnterCriticalSection(&m_csSend);
    memset(m_sendBuf, 0, sizeof(m_sendBuf));
    int cbFrame = BuildCommandTextFrame(pszText, m_sendBuf);
    if (cbFrame > 0)
        port.Write(m_sendBuf, cbFrame);
    LeaveCriticalSection(&m_csSend);
    return cbFrame > 0;
}
