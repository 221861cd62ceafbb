// What the waiting transaction expects of the reply slot, so that a reply goes
// only to the transaction whose frame it answers. Kept by the reply slot,
// which reads and writes it under its lock (ReplySlot.h).
//
// The rule: a reply is taken only while a transaction waits; every reply that
// comes while none waits is dropped. A transaction that sends a menu command
// of the setting table (a setting's frame, or command text that leads with
// exactly its six letters) takes a reply that echoes that command or echoes
// no command of the table at all (a bare refusal); a reply that echoes
// another command is the late answer of an earlier transaction and is
// dropped. A transaction whose answer echoes no command (the version query,
// command text that leads with none of the table's, the trigger frames)
// takes the first complete reply, whatever it begins with: the version text
// or an engine's answer to free text may well begin with a command's name.
// What this cannot tell apart: a late reply that a transaction without an
// echo takes, or one without an echo that the next transaction takes.
#ifndef OV_REPLY_EXPECTATION_H
#define OV_REPLY_EXPECTATION_H

#include "../platform/Platform.h"
#include "SettingTable.h"

struct ReplyExpectation {
    BOOL bWaiting;                              // a transaction waits for its reply
    char szEcho[MENU_COMMAND_LENGTH + 1];       // the menu command its reply echoes; empty: it takes any reply
    LONG nDropped;                              // replies dropped as another transaction's or nobody's, since open
};

#endif // OV_REPLY_EXPECTATION_H
