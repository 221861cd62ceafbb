// What the waiting transaction expects of the reply slot, so that a reply goes
// only to the transaction whose frame it answers. Read and written under the
// owner's reply lock.
//
// The rule: a reply is taken only while a transaction waits, and only when it
// echoes that transaction's menu command or echoes no menu command of the
// setting table at all (the version text, a bare refusal, free command text
// that names no known command). A reply that echoes another command is the
// late answer of an earlier transaction and is dropped, as is every reply
// that comes while no transaction waits. What this cannot tell apart: a late
// reply without an echo (a version text that came after its transaction
// gave up) is taken by the next transaction that is waiting.
#ifndef OV_REPLY_EXPECTATION_H
#define OV_REPLY_EXPECTATION_H

#include "../platform/Platform.h"
#include "SettingTable.h"

struct ReplyExpectation {
    BOOL bWaiting;                              // a transaction waits for its reply
    char szEcho[MENU_COMMAND_LENGTH + 1];       // the menu command it sent; empty when it sent none
    LONG nDropped;                              // replies dropped as another transaction's or nobody's, since open
};

#endif // OV_REPLY_EXPECTATION_H
