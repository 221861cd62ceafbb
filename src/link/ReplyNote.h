// Tells the platform how the engine answered the calling thread's command
// transaction (NoteReplyStatus, PlatformContract.h), with what the frame
// carried, so that a host can see a refusal or a time-out that the export's
// result leaves unsaid.
#ifndef OV_REPLY_NOTE_H
#define OV_REPLY_NOTE_H

#include "../platform/Platform.h"

// A setting frame, as SendSettingFrame built it from the same arguments;
// bReplied and nStatus as the wait for its reply gave them.
void NoteSettingReply(int nSettingId, int nKind, const BYTE* pValue, int cbValue, BOOL bReplied, int nStatus);

// A frame of an application's command text.
void NoteCommandTextReply(const WCHAR* pszCommand, BOOL bReplied, int nStatus);

#endif // OV_REPLY_NOTE_H
