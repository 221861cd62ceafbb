// Writes one frame through the scanner's port under the send lock.
#ifndef OV_FRAME_SENDER_H
#define OV_FRAME_SENDER_H

#include "../platform/Platform.h"

class CBarcodeScanner;

// Builds the frame of a SettingId in m_sendBuf and writes it, under m_csSend.
// A failed write is not reported: the transaction then sees no reply.
void SendSettingFrame(CBarcodeScanner* pScanner, int nSettingId, int nKind, const BYTE* pValue, int cbValue);

// Builds the frame of an application's command text in m_sendBuf and writes
// it, under m_csSend. Returns FALSE, sending nothing, when the text is longer
// than COMMAND_TEXT_MAX characters.
BOOL SendCommandText(CBarcodeScanner* pScanner, const WCHAR* pszText);

#endif // OV_FRAME_SENDER_H
