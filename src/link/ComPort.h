// The serial connection to the engine on COM2:.
#ifndef OV_COM_PORT_H
#define OV_COM_PORT_H

#include "../platform/Platform.h"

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
    // Closes the port; always TRUE.
    BOOL Close();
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
    HANDLE m_hComDev;     // the open port; 0 when closed
    BOOL m_bPortOpen;     // 1 while open and configured
    BYTE m_byByteSize;    // data bits
    BYTE m_byParity;      // DCB Parity code
    BYTE m_byStopBits;    // DCB StopBits code
    DWORD m_dwBaudRate;   // bits per second
};

#endif // OV_COM_PORT_H
