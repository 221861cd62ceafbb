// The engine's replies as the transactions read them.
//  - ReplyNumber on any UTF-16 text: the number after the six-letter echo,
//    read as _wtol reads it, and nothing read past the text.
//  - The transactions on a link owner whose engine answers every frame with
//    the fuzzed bytes, stored as the reader stores a reply. A transaction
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
#include "link/ILinkOwner.h"
#include "link/ReaderThread.h"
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

// A link without a line: its engine answers each frame, as the frame goes
// out, with the reply it was given. The port is never opened, so the frame
// itself goes nowhere, and no reader runs.
class AnsweringOwner : public ILinkOwner {
public:
    AnsweringOwner()
    {
        InitializeCriticalSection(&m_csSend);
        InitializeCriticalSection(&m_csResponse);
        m_hResponseEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    }

    void Answer(const std::string& reply) { m_reply = reply; }

    CComPort& Port() override { return m_port; }
    BYTE* SendBuffer() override { return m_sendBuf; }
    CRITICAL_SECTION& SendLock() override
    {
        // Asked for as the frame is begun (once the transaction states what it
        // expects) and again as it is finished: at the first, the reply is
        // stored as the reader would store it.
        m_bFrameBegun = !m_bFrameBegun;
        if (m_bFrameBegun)
            StoreResponse(this, reinterpret_cast<const BYTE*>(m_reply.data()), static_cast<int>(m_reply.size()),
                          BYTE_ACK);
        return m_csSend;
    }
    CTurnLock& TransactionLock() override { return m_transactionLock; }
    void WakeEngine() override {}
    CRITICAL_SECTION& ResponseLock() override { return m_csResponse; }
    ReplyExpectation& Expectation() override { return m_expectation; }
    int& ResponseCode() override { return m_nResponseCode; }
    WCHAR* ResponseText() override { return m_tcResponse; }
    HANDLE ResponseEvent() override { return m_hResponseEvent; }
    CInboundFramer& Framer() override { return m_framer; }
    CPendingFrames& PendingFrames() override { return m_pending; }
    void DeliverDataFrame(const BYTE*, int) override {}
    volatile LONG& ReaderThreadId() override { return m_dwReaderThreadId; }
    HANDLE StopEvent() override { return NULL; }
    BOOL IsStopping() override { return FALSE; }
    volatile LONG& AwakeFlag() override { return m_bAwake; }
    volatile LONG& ReaderIdleFlag() override { return m_bReaderIdle; }

private:
    CComPort m_port;                            // never opened
    BYTE m_sendBuf[ENGINE_FRAME_BYTES] = {};    // the frame being sent
    CRITICAL_SECTION m_csSend;                  // held while a frame is built and written
    CTurnLock m_transactionLock;                // one transaction at a time
    CRITICAL_SECTION m_csResponse;              // the reply slot
    ReplyExpectation m_expectation = {};        // what the waiting transaction takes
    int m_nResponseCode = 0;                    // status byte of the last reply taken
    WCHAR m_tcResponse[REPLY_TEXT_UNITS] = {};  // text of the last reply taken
    HANDLE m_hResponseEvent;                    // set once a reply is taken
    CInboundFramer m_framer;                    // unused: no reader runs
    CPendingFrames m_pending;                   // unused: no reader runs
    volatile LONG m_dwReaderThreadId = 0;       // no reader: every caller waits on the event
    volatile LONG m_bAwake = 1;                 // always awake
    volatile LONG m_bReaderIdle = 1;            // no reader runs
    std::string m_reply;                        // the engine's answer to every frame
    bool m_bFrameBegun = false;                 // SendLock() was last asked for as a frame began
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

void CheckQueries(AnsweringOwner& owner, size_t cchOut, const std::string& reply)
{
    std::u16string query = SlotText(reply).substr(0, QUERY_TEXT_UNITS - 1);  // what GetNumber and GetText read
    const LONG nDroppedBefore = owner.Expectation().nDropped;

    // The version query takes the first reply, whatever it begins with.
    WCHAR szVersion[REPLY_TEXT_UNITS];
    int nStatus = -1;
    Require(QuerySetting(&owner, SETTING_REVINF, &nStatus, szVersion, REPLY_TEXT_UNITS, 0));
    Require(nStatus == BYTE_ACK && Terminated(szVersion, REPLY_TEXT_UNITS) == SlotText(reply));
    Require(owner.Expectation().nDropped == nDroppedBefore);

    int nValue = -777777;
    if (!Taken(reply, "AOSMPT")) {
        // Another transaction's late answer: this one gives up (at once, with
        // no time to wait) and writes nothing. GetText would wait its 2 s.
        Require(!GetNumber(&owner, SETTING_AOSMPT, &nValue, 0));
        Require(nValue == -777777);
        Require(owner.Expectation().nDropped == nDroppedBefore + 1);
        return;
    }
    Require(GetNumber(&owner, SETTING_AOSMPT, &nValue, 0));
    Require(nValue == ModelNumber(query.c_str()));

    std::u16string value = query.substr(query.size() < MENU_COMMAND_LENGTH ? query.size() : MENU_COMMAND_LENGTH);
    std::unique_ptr<WCHAR[]> text = Output(cchOut);
    Require(GetText(&owner, SETTING_AOSMPT, text.get(), static_cast<int>(cchOut)));
    Require(Terminated(text.get(), cchOut) == value.substr(0, cchOut - 1));
    Require(owner.Expectation().nDropped == nDroppedBefore);
}

void CheckCommandText(AnsweringOwner& owner, size_t cchOut, bool bFreeText, const std::string& reply)
{
    const WCHAR* pszCommand = reinterpret_cast<const WCHAR*>(bFreeText ? u"ZZ?" : u"C39ENA?");
    if (!Taken(reply, bFreeText ? "" : "C39ENA"))
        return;  // dropped, as the queries show; the wait would run its 5 s out
    std::unique_ptr<WCHAR[]> whole = Output(cchOut);
    Require(SendCommandString(&owner, pszCommand, whole.get(), static_cast<int>(cchOut)));
    Require(Terminated(whole.get(), cchOut) == SlotText(reply).substr(0, cchOut - 1));

    // No reply buffer at all: the reply is taken and nothing is written.
    Require(SendCommandString(&owner, pszCommand, NULL, 0));
    // A buffer of no units is never written either.
    std::unique_ptr<WCHAR[]> none = Output(1);
    Require(SendCommandString(&owner, pszCommand, none.get(), 0));
    Require(Untouched(none.get(), 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckReplyNumber(data, size);
    if (size < 2)
        return 0;
    static AnsweringOwner* pOwner = new AnsweringOwner;  // one for the run, as a scanner has one
    const unsigned header = static_cast<unsigned>(data[0] | (data[1] << 8));
    const size_t cchOut = 1 + (header & 0x7FFF) % (REPLY_TEXT_UNITS + 8);
    const bool bFreeText = (header & 0x8000) != 0;
    std::string reply(reinterpret_cast<const char*>(data + 2), size - 2);
    pOwner->Answer(reply);
    CheckQueries(*pOwner, cchOut, reply);
    CheckCommandText(*pOwner, cchOut, bFreeText, reply);
    return 0;
}
