// The frame going out to the engine: the send buffer, and the lock that makes
// filling and writing it one step, so that frames from different threads
// never mix on the line. Every frame is written in one piece through the port.
//
// The scanner's m_sendBuf and m_csSend live here.
#ifndef OV_FRAME_SENDER_H
#define OV_FRAME_SENDER_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"

class CComPort;

class CFrameSender {
public:
    CFrameSender();
    ~CFrameSender();

    // Builds the frame of a SettingId and writes it to the port. A failed
    // write is not reported: the transaction then sees no reply.
    void SendSettingFrame(CComPort& port, int nSettingId, int nKind, const BYTE* pValue, int cbValue);

    // Builds the frame of an application's command text and writes it.
    // FALSE, sending nothing, when the text is longer than COMMAND_TEXT_MAX
    // characters.
    BOOL SendCommandText(CComPort& port, const WCHAR* pszText);

private:
    CFrameSender(const CFrameSender&);
    CFrameSender& operator=(const CFrameSender&);

    CRITICAL_SECTION m_csSend;           // held while m_sendBuf is filled and written
    BYTE m_sendBuf[ENGINE_FRAME_BYTES];  // the frame under construction, from offset 0
};

#endif // OV_FRAME_SENDER_H
