// The serial connection to the engine on COM2:. Read, Write, WaitEvent and
// the purges go through a guard, so that closing the scanner can release the
// port while a thread it could not stop still runs: once CloseWhenIdle has
// succeeded those calls do nothing.
#ifndef OV_COM_PORT_H
#define OV_COM_PORT_H

#include "../platform/Platform.h"
#include "../common/UseGuard.h"

class CComPort {
public:
    CComPort();
    virtual ~CComPort();

    // Stores the line settings that Open applies.
    void SetLineSettings(DWORD dwBaudRate, BYTE byByteSize, BYTE byStopBits, BYTE byParity);
    // Opens "COM2:" exclusively and applies the line settings.
    BOOL Open();
    // Applies the stored settings with RTS and DTR held off; the SetCommState result.
    BOOL ApplyLineSettings();
    // Closes the port; always TRUE. Only while no other thread uses it.
    BOOL Close();
    // Refuses every later Read, Write, WaitEvent and purge, waits up to
    // dwMaxWaitMs for those in progress, then closes the port. FALSE, leaving
    // it open, when one is still in progress.
    BOOL CloseWhenIdle(DWORD dwMaxWaitMs);
    // WaitCommEvent on the port; FALSE when it failed or the port is closing.
    BOOL WaitEvent(DWORD* pdwEvents);
    // Clears the event mask (releasing a pending WaitCommEvent), drops DTR and
    // purges both directions; TRUE when every port call succeeded.
    BOOL ShutdownLine();
    // Reads what is queued, up to cbCapacity bytes; 0 when nothing is queued
    // (the queues are left alone) or on failure.
    int Read(BYTE* pBuffer, int cbCapacity);
    // Writes the whole frame; TRUE when every byte was written.
    BOOL Write(const BYTE* pData, int cbLength);
    // Purges both directions.
    void PurgeAll();
    // Purges input only.
    void PurgeInput();
    // Clears the event mask again, releasing a WaitCommEvent entered late.
    void ReleaseWait();
    HANDLE GetHandle() const;
    BOOL IsOpened() const;

private:
    int ReadQueued(BYTE* pBuffer, int cbCapacity);
    BOOL WriteFrame(const BYTE* pData, int cbLength);

    CUseGuard m_guard;    // the uses of the port by the scanner's threads
    HANDLE m_hComDev;     // the open port; 0 when closed
    BOOL m_bPortOpen;     // 1 while open and configured
    BYTE m_byByteSize;    // data bits
    BYTE m_byParity;      // DCB Parity code
    BYTE m_byStopBits;    // DCB StopBits code
    DWORD m_dwBaudRate;   // bits per second
};

#endif // OV_COM_PORT_H
