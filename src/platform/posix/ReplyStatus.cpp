// How the engine answered each thread's command transactions. The exports
// return 1 whatever the engine answered; the core notes each transaction's
// status here (NoteReplyStatus) for the thread that ran it, and the host asks
// on that same thread (ovplatform.h).
#include "PlatformInternal.h"

#include "ovplatform.h"

static_assert(static_cast<int>(NOTE_SENT_UNITS) == OVPLATFORM_SENT_CHARS,
              "the host's room for the text sent is the core's");
static_assert(static_cast<int>(REPLY_STATUS_NONE) == static_cast<int>(OVPLATFORM_REPLY_NONE),
              "no reply reads the same on both sides");

namespace ovplatform {
namespace {

// One transaction as the host reads it back.
struct NotedReply {
    int status;                       // an OVPLATFORM_REPLY_ value
    char16_t sent[NOTE_SENT_UNITS];   // what its frame carried, NUL-terminated
};

// Per thread, all zeros at its start (no transaction yet): plain data, so
// that a thread's end runs nothing here and no transaction allocates.
struct ThreadReplies {
    NotedReply last;     // the thread's last transaction
    NotedReply refusal;  // its first NAK or ENQ since the last clear; status 0 when none
};

thread_local ThreadReplies t_replies;

void Keep(NotedReply* pReply, int nStatus, const WCHAR* pszSent)
{
    pReply->status = nStatus;
    size_t n = BoundedLength(pszSent, NOTE_SENT_UNITS - 1);
    for (size_t i = 0; i < n; ++i)
        pReply->sent[i] = pszSent[i];
    pReply->sent[n] = 0;
}

int CopyOut(const NotedReply& reply, OVWCHAR* pszSent, uint32_t cchSent)
{
    if (pszSent != nullptr && cchSent > 0) {
        size_t n = BoundedLength(reply.sent, cchSent - 1);
        for (size_t i = 0; i < n; ++i)
            pszSent[i] = reply.sent[i];
        pszSent[n] = 0;
    }
    return reply.status;
}

}  // namespace
}  // namespace ovplatform

using namespace ovplatform;

void NoteReplyStatus(int nStatus, const WCHAR* pszSent)
{
    if (pszSent == nullptr)
        pszSent = u"";
    Keep(&t_replies.last, nStatus, pszSent);
    const bool refused = nStatus == OVPLATFORM_REPLY_NAK || nStatus == OVPLATFORM_REPLY_ENQ;
    if (refused && t_replies.refusal.status == OVPLATFORM_REPLY_NONE)
        Keep(&t_replies.refusal, nStatus, pszSent);
}

extern "C" {

OVPLATFORM_API int OVPlatformGetReplyStatus(OVWCHAR* pszSent, uint32_t cchSent)
{
    return CopyOut(t_replies.last, pszSent, cchSent);
}

OVPLATFORM_API int OVPlatformGetRefusal(OVWCHAR* pszSent, uint32_t cchSent)
{
    return CopyOut(t_replies.refusal, pszSent, cchSent);
}

OVPLATFORM_API void OVPlatformClearReplyStatus(void)
{
    t_replies = ThreadReplies();
}

}  // extern "C"
