/*
 * Drives the serial port through the Win32 communications calls, from the stored line settings to
 * the final close. SetLineSettings has to come before Open, which applies the stored values and
 * reports success only if the driver accepts them. Transfers, event waits and purges enter m_guard
 * before they touch m_hComDev, and CloseWhenIdle shuts that guard before it closes the handle.
 * ShutdownLine and ReleaseWait stay outside the guard, so they can end a wait that is holding it.
 */
#include "ComPort.h"

enum {
    PORT_EVENTS = EV_RXCHAR | EV_BREAK | EV_ERR,
    PORT_QUEUE_BYTES = 1024,
    PURGE_BOTH = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR,
    PURGE_INPUT = PURGE_RXABORT | PURGE_RXCLEAR,
    SHUTDOWN_SETTLE_MS = 1
};

static const WCHAR PORT_NAME[] = TEXT("COM2:");

CComPort::CComPort()
    : m_hComDev(0),
      m_bPortOpen(0),
      m_byByteSize(0),
      m_byParity(0),
      m_byStopBits(0),
      m_dwBaudRate(0)
{
}

CComPort::~CComPort()
{
    // The flag decides, not the handle: after a failed CreateFileW the handle is
    // INVALID_HANDLE_VALUE, which must not be closed.
    if (m_bPortOpen)
        Close();
}

void CComPort::SetLineSettings(DWORD dwBaudRate, BYTE byByteSize, BYTE byStopBits, BYTE byParity)
{
    // A port that is already open keeps its old settings until ApplyLineSettings runs.
    m_dwBaudRate = dwBaudRate;
    m_byByteSize = byByteSize;
    m_byStopBits = byStopBits;
    m_byParity = byParity;
}

BOOL CComPort::Open()
{
    m_hComDev = CreateFileW(PORT_NAME, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
    if (m_hComDev == INVALID_HANDLE_VALUE)
        return FALSE;

    BOOL bApplied = ApplyLineSettings();

    // Made whatever the line settings gave; their results do not decide.
    ClearCommError(m_hComDev, NULL, NULL);
    SetCommMask(m_hComDev, PORT_EVENTS);
    SetupComm(m_hComDev, PORT_QUEUE_BYTES, PORT_QUEUE_BYTES);
    PurgeComm(m_hComDev, PURGE_BOTH);

    if (bApplied) {
        m_bPortOpen = TRUE;
        return TRUE;
    }
    m_bPortOpen = FALSE;
    CloseHandle(m_hComDev);
    // No later call may reach a handle that is closed already.
    m_hComDev = 0;
    return FALSE;
}

BOOL CComPort::ApplyLineSettings()
{
    DCB dcb;
    memset(&dcb, 0, sizeof(dcb));
    // Read first, so that the DCB fields not set below keep the driver's current values.
    GetCommState(m_hComDev, &dcb);
    dcb.DCBlength = sizeof(dcb);
    dcb.BaudRate = m_dwBaudRate;
    dcb.ByteSize = m_byByteSize;
    dcb.Parity = m_byParity;
    dcb.StopBits = m_byStopBits;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    return SetCommState(m_hComDev, &dcb);
}

BOOL CComPort::Close()
{
    m_bPortOpen = FALSE;
    CloseHandle(m_hComDev);
    m_hComDev = 0;
    return TRUE;
}

BOOL CComPort::ShutdownLine()
{
    // All four steps run, whatever the earlier ones gave.
    BOOL bMask = SetCommMask(m_hComDev, 0);
    // Gives a thread released by the cleared mask a moment to leave WaitCommEvent before the line
    // drops.
    Sleep(SHUTDOWN_SETTLE_MS);
    BOOL bDtr = EscapeCommFunction(m_hComDev, CLRDTR);
    BOOL bPurge = PurgeComm(m_hComDev, PURGE_BOTH);
    return bMask && bDtr && bPurge;
}

BOOL CComPort::CloseWhenIdle(DWORD dwMaxWaitMs)
{
    // A thread blocked in WaitEvent counts as a use in progress, so clear the event mask first;
    // otherwise a quiet line can use up the whole wait and leave the port open.
    if (!m_guard.Close(dwMaxWaitMs))
        return FALSE;
    if (m_bPortOpen)
        Close();
    return TRUE;
}

BOOL CComPort::WaitEvent(DWORD* pdwEvents)
{
    *pdwEvents = 0;
    if (!m_guard.Enter())
        return FALSE;
    // Clearing the mask ends this wait with success and *pdwEvents at 0, so a caller must not take
    // TRUE alone as a sign of input.
    BOOL bWaited = WaitCommEvent(m_hComDev, pdwEvents, NULL);
    m_guard.Leave();
    return bWaited;
}

int CComPort::Read(BYTE* pBuffer, int cbCapacity)
{
    if (!m_guard.Enter())
        return 0;
    int cbRead = ReadQueued(pBuffer, cbCapacity);
    m_guard.Leave();
    return cbRead;
}

int CComPort::ReadQueued(BYTE* pBuffer, int cbCapacity)
{
    COMSTAT stat;
    memset(&stat, 0, sizeof(stat));
    DWORD dwErrors = 0;
    // Clears a latched line error and also fills in cbInQue, the count the read below relies on.
    ClearCommError(m_hComDev, &dwErrors, &stat);

    DWORD cbWanted = stat.cbInQue;
    if (cbCapacity <= 0)
        return 0;
    // With 300 bytes queued and room for 256, this call takes 256 and leaves 44 for the next.
    // Asking for no more than is queued keeps ReadFile from waiting for further input.
    if (cbWanted > (DWORD)cbCapacity)
        cbWanted = (DWORD)cbCapacity;
    // Nothing queued: nothing to do. The queues stay as they are, so that
    // neither input still arriving nor a frame going out is lost.
    if (cbWanted == 0)
        return 0;

    DWORD cbRead = 0;
    if (!ReadFile(m_hComDev, pBuffer, cbWanted, &cbRead, NULL))
        return 0;
    return (int)cbRead;
}

BOOL CComPort::Write(const BYTE* pData, int cbLength)
{
    if (!m_guard.Enter())
        return FALSE;
    BOOL bWritten = WriteFrame(pData, cbLength);
    m_guard.Leave();
    return bWritten;
}

BOOL CComPort::WriteFrame(const BYTE* pData, int cbLength)
{
    ClearCommError(m_hComDev, NULL, NULL);
    // Output still queued is dropped before the new frame.
    PurgeComm(m_hComDev, PURGE_TXCLEAR);
    if (cbLength < 0)
        return FALSE;
    DWORD cbWritten = 0;
    if (m_hComDev != INVALID_HANDLE_VALUE && cbLength > 0)
        WriteFile(m_hComDev, pData, (DWORD)cbLength, &cbWritten, NULL);
    // Judged by the count, so a write cut short gives FALSE, while a frame of length 0 gives TRUE
    // with nothing sent.
    return cbWritten == (DWORD)cbLength;
}

void CComPort::PurgeAll()
{
    if (!m_guard.Enter())
        return;
    PurgeComm(m_hComDev, PURGE_BOTH);
    m_guard.Leave();
}

void CComPort::PurgeInput()
{
    if (!m_guard.Enter())
        return;
    PurgeComm(m_hComDev, PURGE_INPUT);
    m_guard.Leave();
}

void CComPort::ReleaseWait()
{
    SetCommMask(m_hComDev, 0);
}

HANDLE CComPort::GetHandle() const
{
    return m_hComDev;
}

BOOL CComPort::IsOpened() const
{
    return m_bPortOpen;
}
