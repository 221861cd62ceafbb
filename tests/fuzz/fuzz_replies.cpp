// The engine's replies as the transactions read them.
//  - ReplyNumber on any UTF-16 text: the number after the six-letter echo,
//    read as _wtol reads it, and nothing read past the text.
//  - The transactions on a link whose engine answers every frame with the
//    fuzzed bytes, offered to the reply slot as the reader offers a reply. A transaction
//    that sends a menu command of the table takes it only when it echoes that
//    command or none of the table's; one that sends free command text takes
//    it whatever it begins with. Then GetNumber reads ReplyNumber's number, GetText and
//    SendCommandString copy the text cut to the caller's buffer, which is
//    exactly the size the caller gave, so that a write past it is reported.
//    A reply the slot does not take is counted as dropped, and the
//    transaction gives up without writing anything.
//
// Input: two bytes (little-endian) whose top bit chooses the command text of
// SendCommandString (clear: "C39ENA?", a menu command of the table; set:
// "ZZ?", none of the table's) and whose other 15 bits give the size of the
// callers' buffers; then the reply.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "FuzzModels.h"
#include "link/CommandFrame.h"
#include "link/EngineLink.h"
#include "link/ILinkClient.h"
#include "link/SettingTable.h"
#include "link/Transactions.h"

namespace {

using fuzzmodel::ModelNumber;
using fuzzmodel::Widened;
using fuzzmodel::Require;

void CheckReplyNumber(const uint8_t* data, size_t size)
{
    // The reply as UTF-16 units in a block of exactly its size with its NUL.
    size_t cchReply = size / 2;
    std::unique_ptr<WCHAR[]> reply(new WCHAR[cchReply + 1]);
    for (size_t i = 0; i < cchReply; ++i)
        reply[i] = static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8));
    reply[cchReply] = 0;
    Require(ReplyNumber(reply.get()) == ModelNumber(reply.get()));
}

// ---------------------------------------------------------------- transactions

// A link without a line: its engine answers each frame, once the frame has
// gone out, with the reply it was given. The port is never opened, so the
// frame itself goes nowhere, and no reader runs.
class AnsweringClient : public ILinkClient {
public:
    AnsweringClient() : m_link(this) { m_link.CreateEvents(); }

    void Answer(const std::string& reply) { m_reply = reply; }
    CEngineLink& Link() { return m_link; }

    // Each transaction wakes the engine before its frame...
    void WakeEngine() override { m_bFrameOwed = true; }
    // ...and asks whether the scanner is stopping as it begins to wait for
    // the reply: the engine answers then, as the reader would offer its reply.
    BOOL IsStopping() override
    {
        if (m_bFrameOwed) {
            m_bFrameOwed = false;
            m_link.Reply().Offer(reinterpret_cast<const BYTE*>(m_reply.data()), static_cast<int>(m_reply.size()),
                                 BYTE_ACK);
        }
        return FALSE;
    }
    void DeliverDataFrame(const BYTE*, int) override {}
    BOOL IsAwake() override { return TRUE; }

private:
    std::string m_reply;        // the engine's answer to every frame
    bool m_bFrameOwed = false;  // a transaction woke the engine and has not been answered yet
    CEngineLink m_link;         // the link under test, never opened
};

// The reply as the reply slot sees it: cut to the slot, up to its first NUL.
std::string SlotBytes(const std::string& reply)
{
    std::string bytes = reply.substr(0, REPLY_TEXT_UNITS - 1);
    return bytes.substr(0, bytes.find('\0'));
}

// The slot's text, as the reader converts it.
std::u16string SlotText(const std::string& reply)
{
    return Widened(SlotBytes(reply));
}

// Whether a transaction whose reply echoes pszEcho ("" none) takes the reply.
bool Taken(const std::string& reply, const char* pszEcho)
{
    return fuzzmodel::ReplyTaken(SlotBytes(reply), pszEcho);
}

// A buffer of exactly cch units, filled so that a missing terminator shows.
std::unique_ptr<WCHAR[]> Output(size_t cch)
{
    std::unique_ptr<WCHAR[]> out(new WCHAR[cch]);
    for (size_t i = 0; i < cch; ++i)
        out[i] = u'#';
    return out;
}

std::u16string Terminated(const WCHAR* text, size_t cch)
{
    size_t n = 0;
    while (n < cch && text[n] != 0)
        ++n;
    Require(n < cch);
    return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

bool Untouched(const WCHAR* text, size_t cch)
{
    for (size_t i = 0; i < cch; ++i)
        if (text[i] != u'#')
            return false;
    return true;
}

void CheckQueries(CEngineLink& link, size_t cchOut, const std::string& reply)
{
    std::u16string query = SlotText(reply).substr(0, QUERY_TEXT_UNITS - 1);  // what GetNumber and GetText read
    const LONG nDroppedBefore = link.Reply().Dropped();

    // The version query takes the first reply, whatever it begins with.
    WCHAR szVersion[REPLY_TEXT_UNITS];
    int nStatus = -1;
    Require(QuerySetting(&link, SETTING_REVINF, &nStatus, szVersion, REPLY_TEXT_UNITS, 0));
    Require(nStatus == BYTE_ACK && Terminated(szVersion, REPLY_TEXT_UNITS) == SlotText(reply));
    Require(link.Reply().Dropped() == nDroppedBefore);

    int nValue = -777777;
    if (!Taken(reply, "AOSMPT")) {
        // Another transaction's late answer: this one gives up (at once, with
        // no time to wait) and writes nothing. GetText would wait its 2 s.
        Require(!GetNumber(&link, SETTING_AOSMPT, &nValue, 0));
        Require(nValue == -777777);
        Require(link.Reply().Dropped() == nDroppedBefore + 1);
        return;
    }
    Require(GetNumber(&link, SETTING_AOSMPT, &nValue, 0));
    Require(nValue == ModelNumber(query.c_str()));

    std::u16string value = query.substr(query.size() < MENU_COMMAND_LENGTH ? query.size() : MENU_COMMAND_LENGTH);
    std::unique_ptr<WCHAR[]> text = Output(cchOut);
    Require(GetText(&link, SETTING_AOSMPT, text.get(), static_cast<int>(cchOut)));
    Require(Terminated(text.get(), cchOut) == value.substr(0, cchOut - 1));
    Require(link.Reply().Dropped() == nDroppedBefore);
}

void CheckCommandText(CEngineLink& link, size_t cchOut, bool bFreeText, const std::string& reply)
{
    const WCHAR* pszCommand = reinterpret_cast<const WCHAR*>(bFreeText ? u"ZZ?" : u"C39ENA?");
    if (!Taken(reply, bFreeText ? "" : "C39ENA"))
        return;  // dropped, as the queries show; the wait would run its 5 s out
    std::unique_ptr<WCHAR[]> whole = Output(cchOut);
    Require(SendCommandString(&link, pszCommand, whole.get(), static_cast<int>(cchOut)));
    Require(Terminated(whole.get(), cchOut) == SlotText(reply).substr(0, cchOut - 1));

    // No reply buffer at all: the reply is taken and nothing is written.
    Require(SendCommandString(&link, pszCommand, NULL, 0));
    // A buffer of no units is never written either.
    std::unique_ptr<WCHAR[]> none = Output(1);
    Require(SendCommandString(&link, pszCommand, none.get(), 0));
    Require(Untouched(none.get(), 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckReplyNumber(data, size);
    if (size < 2)
        return 0;
    static AnsweringClient* pClient = new AnsweringClient;  // one link for the run, as a scanner has one
    const unsigned header = static_cast<unsigned>(data[0] | (data[1] << 8));
    const size_t cchOut = 1 + (header & 0x7FFF) % (REPLY_TEXT_UNITS + 8);
    const bool bFreeText = (header & 0x8000) != 0;
    std::string reply(reinterpret_cast<const char*>(data + 2), size - 2);
    pClient->Answer(reply);
    CheckQueries(pClient->Link(), cchOut, reply);
    CheckCommandText(pClient->Link(), cchOut, bFreeText, reply);
    return 0;
}
