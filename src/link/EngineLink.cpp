#include "EngineLink.h"

#include "ILinkClient.h"

// The engine's line: 9600 baud, 8 data bits, one stop bit, no parity.
struct LineSettings {
    DWORD dwBaudRate;  // bits per second
    BYTE byByteSize;   // data bits
    BYTE byStopBits;   // DCB StopBits code
    BYTE byParity;     // DCB Parity code
};

static const LineSettings ENGINE_LINE = { CBR_9600, 8, ONESTOPBIT, NOPARITY };

CEngineLink::CEngineLink(ILinkClient* pClient)
    : m_pClient(pClient),
      m_reader(m_port, m_reply, pClient)
{
}

CEngineLink::~CEngineLink()
{
    Close();
}

BOOL CEngineLink::Open()
{
    m_port.SetLineSettings(ENGINE_LINE.dwBaudRate, ENGINE_LINE.byByteSize, ENGINE_LINE.byStopBits,
                           ENGINE_LINE.byParity);
    if (!m_port.Open())
        return FALSE;
    m_port.PurgeAll();
    return TRUE;
}

BOOL CEngineLink::CreateEvents()
{
    BOOL bStop = m_reader.CreateStopEvent();
    BOOL bReply = m_reply.Create();
    return bStop && bReply;
}

BOOL CEngineLink::StartReader(LPTHREAD_START_ROUTINE pfnEntry, LPVOID pParameter)
{
    return m_reader.Start(pfnEntry, pParameter);
}

void CEngineLink::PurgePort()
{
    m_port.PurgeAll();
}

void CEngineLink::ReleaseWaitingTransaction()
{
    m_reply.Release();
}

BOOL CEngineLink::StopReader(DWORD dwMaxWaitMs)
{
    if (m_port.IsOpened())
        m_port.ShutdownLine();
    return m_reader.Stop(dwMaxWaitMs);
}

void CEngineLink::ReleaseReader()
{
    m_reader.Release();
}

BOOL CEngineLink::ClosePortWhenIdle(DWORD dwMaxWaitMs)
{
    if (!m_port.IsOpened())
        return TRUE;
    return m_port.CloseWhenIdle(dwMaxWaitMs);
}

void CEngineLink::Close()
{
    if (m_port.IsOpened())
        m_port.Close();
    m_reader.Close();
    m_reply.Close();
}

DWORD CEngineLink::RunReader()
{
    return m_reader.Run();
}

BOOL CEngineLink::IsReaderThread()
{
    return m_reader.IsCurrentThread();
}

HANDLE CEngineLink::StopEvent() const
{
    return m_reader.StopEvent();
}

BOOL CEngineLink::BeginTransaction(const char* pszEcho)
{
    m_transactionLock.Enter();
    if (IsStopping()) {
        m_transactionLock.Leave();
        return FALSE;
    }
    m_pClient->WakeEngine();
    m_reply.Expect(pszEcho);
    return TRUE;
}

void CEngineLink::SendSettingFrame(int nSettingId, int nKind, const BYTE* pValue, int cbValue)
{
    m_sender.SendSettingFrame(m_port, nSettingId, nKind, pValue, cbValue);
}

BOOL CEngineLink::SendCommandText(const WCHAR* pszText)
{
    return m_sender.SendCommandText(m_port, pszText);
}

BOOL CEngineLink::WaitResponse(int* pnStatus, WCHAR* pszText, int cchText, DWORD dwTimeout)
{
    // Once the client is stopping nobody waits for the engine: the close
    // releases a wait in progress, and that is no reply.
    if (IsStopping())
        return FALSE;
    // Inside the application's callback nobody else reads the port: this thread does.
    BOOL bTaken = m_reader.IsCurrentThread() ? m_reader.ReadUntilReply(dwTimeout) : m_reply.Wait(dwTimeout);
    if (!bTaken || IsStopping())
        return FALSE;
    m_reply.Read(pnStatus, pszText, cchText);
    return TRUE;
}

void CEngineLink::EndTransaction()
{
    m_reply.StopExpecting();
    m_transactionLock.Leave();
}

BOOL CEngineLink::IsStopping()
{
    return m_pClient->IsStopping();
}

CComPort& CEngineLink::Port()
{
    return m_port;
}

CReplySlot& CEngineLink::Reply()
{
    return m_reply;
}

CTurnLock& CEngineLink::TransactionLock()
{
    return m_transactionLock;
}

DWORD WINAPI ThreadComProc(LPVOID pParameter)
{
    return static_cast<CEngineLink*>(pParameter)->RunReader();
}
