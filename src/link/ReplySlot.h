// The reply slot: the engine's reply that the waiting transaction took, what
// that transaction expects of a reply (ReplyExpectation.h), and the event
// that releases it. The reader offers every reply it cuts; a transaction
// states what it expects, waits and reads. Each method takes the slot's lock
// itself, so nothing outside it touches the slot unlocked.
//
// The scanner's reply fields m_hResponseEvent, m_nResponseCode and
// m_tcResponse live here.
#ifndef OV_REPLY_SLOT_H
#define OV_REPLY_SLOT_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"
#include "ReplyExpectation.h"

class CReplySlot {
public:
    // Status ACK and an empty text, as the open leaves them; nobody waits.
    CReplySlot();
    ~CReplySlot();

    // Makes the reply event; FALSE when it cannot be made. Until then the
    // slot takes replies but releases nobody.
    BOOL Create();
    // Closes the reply event, once no thread waits on it.
    void Close();

    // A transaction begins: only a reply offered from now on counts.
    // pszEcho is the menu command its reply echoes, NULL when its answer
    // echoes none (it then takes the first reply, whatever it begins with).
    void Expect(const char* pszEcho);
    // The transaction has ended: a reply offered from now on is nobody's.
    void StopExpecting();

    // A reply the reader cut (bytes without the status byte, widened as
    // text): stored, and the waiter released, when the waiting transaction
    // takes it (ReplyExpectation.h); otherwise dropped and counted.
    void Offer(const BYTE* pReply, int cbReply, BYTE byStatus);
    // Waits up to dwTimeout for a reply to be taken; TRUE when one was (the
    // event is consumed) or when the wait was released (Release).
    BOOL Wait(DWORD dwTimeout);
    // Copies the status (pnStatus may be NULL) and the text (cut to
    // cchText - 1 units and terminated; pszText may be NULL) of the reply
    // taken last.
    void Read(int* pnStatus, WCHAR* pszText, int cchText);
    // Ends a wait in progress, with no reply: the close has begun.
    void Release();

    // Replies dropped as another transaction's or nobody's, since construction.
    LONG Dropped();

private:
    CReplySlot(const CReplySlot&);
    CReplySlot& operator=(const CReplySlot&);

    CRITICAL_SECTION m_csResponse;         // guards every member below; set the event under it too
    HANDLE m_hResponseEvent;               // auto-reset; set when a reply is taken (or to end a wait); NULL before Create
    int m_nResponseCode;                   // status byte of the reply taken last: ACK, NAK or ENQ
    WCHAR m_tcResponse[REPLY_TEXT_UNITS];  // text of the reply taken last, NUL-terminated
    ReplyExpectation m_expectation;        // what the waiting transaction takes as its reply
};

#endif // OV_REPLY_SLOT_H
