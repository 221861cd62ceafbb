// Writes one frame through the scanner's port under the send lock.
#ifndef OV_FRAME_SENDER_H
#define OV_FRAME_SENDER_H

#include "../platform/Platform.h"

class ILinkOwner;

// Builds the frame of a SettingId in the send buffer and writes it, under the send lock.
// A failed write is not reported: the transaction then sees no reply.
void SendSettingFrame(ILinkOwner* pOwner, int nSettingId, int nKind, const BYTE* pValue, int cbValue);

// Builds the frame of an application's command text in the send buffer and
// writes it, under the send lock. Returns FALSE, sending nothing, when the text is longer
// than COMMAND_TEXT_MAX characters.
BOOL SendCommandText(ILinkOwner* pOwner, const WCHAR* pszText);

#endif // OV_FRAME_SENDER_H
