// Command transactions on the engine link: wake the engine, send one frame,
// wait for the reply that the reader thread stores. One transaction runs at a
// time (the link's transaction lock, which serves the callers in the order
// they came; one whose turn comes after close has begun sends nothing and
// returns FALSE), and the reply slot takes only a reply that answers the
// waiting transaction's frame (ReplyExpectation.h), so that every caller gets
// the reply to its own frame and a late reply completes nothing else.
// Each returns TRUE when a reply of any status (ACK, NAK, ENQ) arrived within
// its time-out; on FALSE the outputs are left untouched. Either way the
// platform is told the status for the host (ReplyNote.h).
#ifndef OV_TRANSACTIONS_H
#define OV_TRANSACTIONS_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"

class CEngineLink;

enum {
    TIMEOUT_PROBE_MS = 200,
    TIMEOUT_QUERY_MS = 2000,
    TIMEOUT_SET_MS = 3000,
    TIMEOUT_VERSION_MS = 3000,
    TIMEOUT_COMMAND_TEXT_MS = 5000,
    QUERY_TEXT_UNITS = 256     // replies read by GetNumber and GetText
};

// The query frame of a SettingId ('?').
BOOL QuerySetting(CEngineLink* pLink, int nSettingId, int* pnStatus, WCHAR* pszText, int cchText,
                  DWORD dwTimeout);

// The set frame of a SettingId with the low bytes of cchValue units as its
// value, or the command alone when pValue is NULL; 3000 ms. A value of more
// than FRAME_VALUE_MAX units is not sent (FALSE at once). pnStatus may be NULL.
BOOL SetSetting(CEngineLink* pLink, int nSettingId, int* pnStatus, const WCHAR* pValue, int cchValue);

// An application's command text; 5000 ms. The reply text goes to pszReply
// (cchReply units, may be NULL). Text longer than COMMAND_TEXT_MAX is not sent.
BOOL SendCommandString(CEngineLink* pLink, const WCHAR* pszCommand, WCHAR* pszReply, int cchReply);

// SetSetting with the decimal text of nValue ("%d").
BOOL SetNumber(CEngineLink* pLink, int nSettingId, int nValue);

// SetSetting with a NUL-terminated text (more than FRAME_VALUE_MAX units: not sent).
BOOL SetText(CEngineLink* pLink, int nSettingId, const WCHAR* pszText);

// Queries a SettingId and reads the number after the six-letter echo as _wtol does.
BOOL GetNumber(CEngineLink* pLink, int nSettingId, int* pnValue, DWORD dwTimeout);

// Queries a SettingId (2000 ms) and copies the text after the six-letter echo
// into pszText (cchText units, cut and terminated).
BOOL GetText(CEngineLink* pLink, int nSettingId, WCHAR* pszText, int cchText);

// The number after the six-letter echo of a reply text, as _wtol reads it; 0
// for a reply shorter than seven units.
int ReplyNumber(const WCHAR* pszReply);

#endif // OV_TRANSACTIONS_H
