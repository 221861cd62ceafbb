// The engine's replies as the transactions read them.
//  - ReplyNumber on any UTF-16 text: the number after the six-letter echo,
//    read as _wtol reads it, and nothing read past the text.
//  - The transactions on a link owner whose engine answers every frame with
//    the fuzzed bytes, stored as the reader stores a reply: GetNumber reads
//    ReplyNumber's number, GetText and SendCommandString copy the text cut to
//    the caller's buffer, which is exactly the size the caller gave, so that
//    a write past it is reported.
//
// Input: two bytes of output size, then the reply.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "link/CommandFrame.h"
#include "link/ILinkOwner.h"
#include "link/ReaderThread.h"
#include "link/SettingTable.h"
#include "link/Transactions.h"

namespace {

void Require(bool bHolds)
{
    if (!bHolds)
        abort();
}

// The number a reply text holds after its first six units (fewer: 0): white
// space, one sign, then decimal digits, saturated at 32 bits.
int ModelNumber(const WCHAR* pszReply)
{
    size_t n = 0;
    while (n < 6 && pszReply[n] != 0)
        ++n;
    const WCHAR* p = pszReply + n;
    while (*p == ' ' || (*p >= 0x09 && *p <= 0x0D))
        ++p;
    bool bNegative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= INT32_MAX)
            value = value * 10 + (*p - '0');
    }
    value = bNegative ? -value : value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(value);
}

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
// itself goes nowhere.
class AnsweringOwner : public ILinkOwner, public IFrameSink {
public:
    AnsweringOwner()
    {
        InitializeCriticalSection(&m_csSend);
        InitializeCriticalSection(&m_csTransaction);
        InitializeCriticalSection(&m_csResponse);
        m_hResponseEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    }

    void Answer(const std::string& reply) { m_reply = reply; }

    CComPort& Port() override { return m_port; }
    BYTE* SendBuffer() override { return m_sendBuf; }
    CRITICAL_SECTION& SendLock() override
    {
        // Called once a transaction has begun, before its frame is written:
        // the reply is stored as the reader would store it.
        StoreResponse(this, reinterpret_cast<const BYTE*>(m_reply.data()), static_cast<int>(m_reply.size()),
                      BYTE_ACK);
        return m_csSend;
    }
    CRITICAL_SECTION& TransactionLock() override { return m_csTransaction; }
    void WakeEngine() override {}
    CRITICAL_SECTION& ResponseLock() override { return m_csResponse; }
    int& ResponseCode() override { return m_nResponseCode; }
    WCHAR* ResponseText() override { return m_tcResponse; }
    HANDLE ResponseEvent() override { return m_hResponseEvent; }
    CInboundFramer& Framer() override { return m_framer; }
    IFrameSink& InboundSink() override { return *this; }
    HANDLE StopEvent() override { return NULL; }
    BOOL IsStopping() override { return FALSE; }
    volatile LONG& AwakeFlag() override { return m_bAwake; }
    volatile LONG& ReaderIdleFlag() override { return m_bReaderIdle; }

    void OnDataFrame(const BYTE*, int) override {}
    void OnReplyFrame(const BYTE*, int, BYTE) override {}

private:
    CComPort m_port;                        // never opened
    BYTE m_sendBuf[ENGINE_FRAME_BYTES] = {}; // the frame being sent
    CRITICAL_SECTION m_csSend;              // held while a frame is built and written
    CRITICAL_SECTION m_csTransaction;       // one transaction at a time
    CRITICAL_SECTION m_csResponse;          // the reply slot
    int m_nResponseCode = 0;                // status byte of the last reply
    WCHAR m_tcResponse[REPLY_TEXT_UNITS] = {}; // text of the last reply
    HANDLE m_hResponseEvent;                // set once a reply is stored
    CInboundFramer m_framer;                // unused: no reader runs
    volatile LONG m_bAwake = 1;             // always awake
    volatile LONG m_bReaderIdle = 1;        // no reader runs
    std::string m_reply;                    // the engine's answer to every frame
};

// The reply as the reply slot holds it: cut to the slot, up to its first
// NUL, in the code page in force (at most one unit a byte).
std::u16string SlotText(const std::string& reply)
{
    std::string bytes = reply.substr(0, REPLY_TEXT_UNITS - 1);
    bytes = bytes.substr(0, bytes.find('\0'));
    std::u16string wide(bytes.size() + 1, u'\0');
    int cchWide = MultiByteToWideChar(CP_ACP, 0, bytes.c_str(), -1, reinterpret_cast<WCHAR*>(&wide[0]),
                                      static_cast<int>(wide.size()));
    wide.resize(cchWide > 0 ? static_cast<size_t>(cchWide - 1) : 0);  // a failed conversion leaves nothing
    return wide;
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

void CheckTransactions(AnsweringOwner& owner, size_t cchOut, const std::string& reply)
{
    owner.Answer(reply);
    std::u16string slot = SlotText(reply);
    std::u16string query = slot.substr(0, QUERY_TEXT_UNITS - 1);  // what GetNumber and GetText read

    int nValue = -777777;
    Require(GetNumber(&owner, SETTING_AOSMPT, &nValue, 0));
    Require(nValue == ModelNumber(reinterpret_cast<const WCHAR*>(query.c_str())));

    std::u16string value = query.substr(query.size() < MENU_COMMAND_LENGTH ? query.size() : MENU_COMMAND_LENGTH);
    std::unique_ptr<WCHAR[]> text = Output(cchOut);
    Require(GetText(&owner, SETTING_AOSMPT, text.get(), static_cast<int>(cchOut)));
    Require(Terminated(text.get(), cchOut) == value.substr(0, cchOut - 1));

    std::unique_ptr<WCHAR[]> whole = Output(cchOut);
    Require(SendCommandString(&owner, reinterpret_cast<const WCHAR*>(u"REVINF"), whole.get(),
                              static_cast<int>(cchOut)));
    Require(Terminated(whole.get(), cchOut) == slot.substr(0, cchOut - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckReplyNumber(data, size);
    if (size < 2)
        return 0;
    static AnsweringOwner* pOwner = new AnsweringOwner;  // one for the run, as a scanner has one
    size_t cchOut = 1 + (static_cast<size_t>(data[0] | (data[1] << 8)) % (REPLY_TEXT_UNITS + 8));
    CheckTransactions(*pOwner, cchOut, std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    return 0;
}
