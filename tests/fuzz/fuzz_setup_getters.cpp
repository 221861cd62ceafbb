// The engine's replies as the setup getters read them, through the exports:
// an open scanner against the simulated engine, whose answer to each query is
// the fuzzed text. The numbers read back are what ReplyNumber reads; the
// strings are the reply after its echo, cut to fit OVSCANNER_SETUP_TEXT_CHARS
// units, written into buffers of exactly that size, so that a write past one
// is reported. Each query waits out the engine's 50 ms wake pulse, so this
// runs a few inputs a second: its seeds are the cases, the mutations a bonus.
//
// Input: the first byte chooses the getter (Code 93's three numbers or
// ISBT 128's numbers and strings); the rest gives each query's reply text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzModels.h"
#include "SimEngine.h"
#include "TempDir.h"
#include "link/CommandFrame.h"
#include "link/SettingTable.h"
#include "link/Transactions.h"
#include "ovplatform.h"
#include "ovscanner.h"

namespace {

using fuzzmodel::ModelNumber;
using fuzzmodel::Widened;
using fuzzmodel::Require;

ovsim::Simulator* g_pSim = nullptr;

// A reply text that arrives as one frame: no terminator inside it, and short
// enough for the framer's buffer.
std::string ReplyText(FuzzedDataProvider& input)
{
    std::string text = input.ConsumeRandomLengthString(600);
    for (char& c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u == BYTE_ETX || u == BYTE_ACK || u == BYTE_NAK || u == BYTE_ENQ)
            c = 'x';
    }
    return text;
}

// What a number read-back holds: ReplyNumber of the reply as the query's
// reply buffer (QUERY_TEXT_UNITS) cut it.
int Number(const std::string& reply)
{
    std::u16string wide = Widened(reply).substr(0, QUERY_TEXT_UNITS - 1);
    return ModelNumber(wide.c_str());
}

// What a string read-back holds: the reply after its six-letter echo, as the
// query's reply buffer (QUERY_TEXT_UNITS) and then the output cut it.
std::u16string SetupText(const std::string& reply)
{
    std::u16string wide = Widened(reply);
    wide = wide.substr(0, QUERY_TEXT_UNITS - 1);
    wide = wide.substr(wide.size() < 6 ? wide.size() : 6);
    return wide.substr(0, OVSCANNER_SETUP_TEXT_CHARS - 1);
}

const int kUntouched = -777777;  // a number output no reply wrote

// Whether the query of pszCommand takes this reply: one that echoes another
// menu command is taken for a late answer to an earlier query and dropped, so
// the query runs out of time and the getter stops there.
bool Taken(const std::string& reply, const char* pszCommand)
{
    return fuzzmodel::ReplyTaken(reply, pszCommand);
}

// How many queries of a getter are answered: it stops at the first that is not.
int Answered(const std::string* replies, const char* const* commands, int nQueries)
{
    int n = 0;
    while (n < nQueries && Taken(replies[n], commands[n]))
        ++n;
    return n;
}

void CheckCode93(FuzzedDataProvider& input)
{
    static const char* const kCommands[] = {"C93VOT", "C93MIN", "C93MAX"};
    std::string replies[3];
    for (int i = 0; i < 3; ++i) {
        replies[i] = ReplyText(input);
        g_pSim->SetCommandReply(kCommands[i], replies[i]);
    }
    int values[3] = {kUntouched, kUntouched, kUntouched};
    Require(OVScannerGetSetupCode93(&values[0], &values[1], &values[2]) == 1);
    int nAnswered = Answered(replies, kCommands, 3);
    for (int i = 0; i < 3; ++i)
        Require(values[i] == (i < nAnswered ? Number(replies[i]) : kUntouched));
}

void CheckIsbt128(FuzzedDataProvider& input)
{
    static const char* const kCommands[] = {"ISBPCS", "ISBPCE", "ISBUL1", "ISBUL2", "ISBUR1",
                                            "ISBUR2", "ISBUCE", "ISBXM0", "ISBXM1", "ISBXM2"};
    static const bool kString[] = {false, false, true, true, true, true, false, false, false, false};
    std::string replies[10];
    for (int i = 0; i < 10; ++i) {
        replies[i] = ReplyText(input);
        g_pSim->SetCommandReply(kCommands[i], replies[i]);
    }
    int numbers[10];
    std::unique_ptr<OVWCHAR[]> texts[10];
    for (int i = 0; i < 10; ++i) {
        numbers[i] = kUntouched;
        if (kString[i]) {
            // Exactly the size the header gives, filled so that a missing terminator shows.
            texts[i].reset(new OVWCHAR[OVSCANNER_SETUP_TEXT_CHARS]);
            for (int k = 0; k < OVSCANNER_SETUP_TEXT_CHARS; ++k)
                texts[i][k] = u'#';
        }
    }
    Require(OVScannerGetSetupISBT128(&numbers[0], &numbers[1], texts[2].get(), texts[3].get(), texts[4].get(),
                                     texts[5].get(), &numbers[6], &numbers[7], &numbers[8], &numbers[9]) == 1);
    int nAnswered = Answered(replies, kCommands, 10);
    for (int i = 0; i < 10; ++i) {
        if (i >= nAnswered) {
            // Never written: the number as it was, the text still all '#'.
            if (!kString[i])
                Require(numbers[i] == kUntouched);
            else
                for (int k = 0; k < OVSCANNER_SETUP_TEXT_CHARS; ++k)
                    Require(texts[i][k] == u'#');
            continue;
        }
        if (!kString[i]) {
            Require(numbers[i] == Number(replies[i]));
            continue;
        }
        const OVWCHAR* text = texts[i].get();
        size_t n = 0;
        while (n < OVSCANNER_SETUP_TEXT_CHARS && text[n] != 0)
            ++n;
        Require(n < OVSCANNER_SETUP_TEXT_CHARS);
        Require(std::u16string(text, n) == SetupText(replies[i]));
    }
}

std::string g_dir;  // the registry and the device directory of the run

void CloseScanner()
{
    OVScannerClose(0);
    g_pSim->Stop();
    ovsupport::RemoveTempDir(g_dir);
}

}  // namespace

// One scanner for the whole run, against the simulated engine in this process.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_dir = ovsupport::MakeTempDir("ovscanner-fuzz", ovsupport::TempRoot());
    const std::string& dir = g_dir;
    if (dir.empty())
        abort();
    setenv("OVSCANNER_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    ovsim::SimOptions options;
    options.devicesDir = dir + "/devices";
    options.initialised = true;
    options.replyDelayMs = 0;
    mkdir(options.devicesDir.c_str(), 0700);
    g_pSim = new ovsim::Simulator(options);  // lives as long as the process
    if (!g_pSim->Start())
        abort();
    setenv("OVSCANNER_DEVICES", g_pSim->DevicesDir().c_str(), 1);
    if (OVScannerOpen(0) != 1)
        abort();
    atexit(CloseScanner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzedDataProvider input(data + 1, size - 1);
    if (data[0] & 1)
        CheckIsbt128(input);
    else
        CheckCode93(input);
    return 0;
}
