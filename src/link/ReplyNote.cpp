#include "ReplyNote.h"

#include "CommandFrame.h"

enum {
    FRAME_HEADER_BYTES = 3,  // SYN, the kind ('M', or 'T' and 'U' of the trigger frames), CR
    FRAME_TRAILER_BYTES = 3  // '.' CR LF of a menu frame
};

static int NotedStatus(BOOL bReplied, int nStatus)
{
    return bReplied ? nStatus : REPLY_STATUS_NONE;
}

void NoteSettingReply(int nSettingId, int nKind, const BYTE* pValue, int cbValue, BOOL bReplied, int nStatus)
{
    // The frame is built again rather than read from the send buffer, which
    // the next transaction may already be filling.
    BYTE frame[ENGINE_FRAME_BYTES];
    int cbFrame = 0;
    BuildCommandFrame(nSettingId, frame, &cbFrame, nKind, pValue, cbValue);

    // A menu frame carries what stands between its header and its trailer; a
    // trigger frame only its letter.
    int nFirst = 1;
    int nEnd = 2;
    if (cbFrame >= FRAME_HEADER_BYTES + FRAME_TRAILER_BYTES && frame[1] == 'M') {
        nFirst = FRAME_HEADER_BYTES;
        nEnd = cbFrame - FRAME_TRAILER_BYTES;
    }
    WCHAR szSent[NOTE_SENT_UNITS];
    int nUnits = 0;
    for (int i = nFirst; i < nEnd && nUnits < NOTE_SENT_UNITS - 1; ++i)
        szSent[nUnits++] = (WCHAR)frame[i];
    szSent[nUnits] = 0;
    NoteReplyStatus(NotedStatus(bReplied, nStatus), szSent);
}

void NoteCommandTextReply(const WCHAR* pszCommand, BOOL bReplied, int nStatus)
{
    WCHAR szSent[NOTE_SENT_UNITS];
    WideCopy(szSent, NOTE_SENT_UNITS, pszCommand);
    NoteReplyStatus(NotedStatus(bReplied, nStatus), szSent);
}
