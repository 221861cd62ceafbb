// A whole scanning session through the library's exports, against the
// simulated engine on a pseudo-terminal: what crossed the line, what the
// application received, and a summary. Exits 0 only when every step did what
// it should.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "LineBytes.h"
#include "ManPage.h"
#include "SimEngine.h"
#include "TempDir.h"
#include "Utf16Text.h"
#include "StopSignalThread.h"
#include "StopSignals.h"
#include "VcdTrace.h"
#include "ovcatalog.h"
#include "ovplatform.h"
#include "ovscanner.h"
#include "ovscanner_version.h"

namespace {

using Clock = std::chrono::steady_clock;

// The session's one clock: every time printed counts from here, on the
// monotonic clock that the line log and the event log also use.
const uint64_t g_startUs = ovsim::MonotonicMicros();
// Set once in main, before the first styled print. While it is false the five functions below
// return empty strings, so redirected output carries no escape sequences.
bool g_tty = false;
// Raised by Check alone; PrintSummary turns any count above zero into exit code 1.
int g_failures = 0;
// Compared at the end with what the engine sent, no-reads included. A step that makes the engine
// send something must add to this, or the summary reports a loss.
int g_delivered = 0;

double SinceStartMs()
{
    return (ovsim::MonotonicMicros() - g_startUs) / 1000.0;
}

// A time of the line log or the event log on the session's clock, ms.
double SessionMs(uint64_t timeUs)
{
    // Both sides become double before the subtraction, so a time just before g_startUs gives a
    // small negative number instead of wrapping round as unsigned.
    return (static_cast<double>(timeUs) - static_cast<double>(g_startUs)) / 1000.0;
}

using ovsupport::Narrow;

const char* Bold() { return g_tty ? "\033[1m" : ""; }
const char* Plain() { return g_tty ? "\033[0m" : ""; }
const char* Green() { return g_tty ? "\033[32m" : ""; }
const char* Red() { return g_tty ? "\033[31m" : ""; }
const char* Dim() { return g_tty ? "\033[2m" : ""; }

// A failed check is counted and the session goes on, so one run shows every failure.
void Check(bool ok, const std::string& what)
{
    std::printf("   %s%s%s %s\n", ok ? Green() : Red(), ok ? "ok  " : "FAIL", Plain(), what.c_str());
    if (!ok)
        ++g_failures;
}

// A few words under a step's title on what its lines show, wrapped for a terminal.
void Explain(const std::string& text)
{
    // The width includes the three spaces of indent. It is compared with bytes, so a character of
    // several bytes counts as more than one column.
    const size_t width = 92;
    std::string line = "   ";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(start, end - start);
        // A size above 3 means the line already holds a word. A line of 88 with a word of 4 would
        // reach 93, so it is printed and the word starts the next line; a word longer than the
        // width gets a line to itself, with no blank line before it.
        if (line.size() > 3 && line.size() + 1 + word.size() > width) {
            std::printf("%s\n", line.c_str());
            line = "   ";
        }
        line += (line.size() > 3 ? " " : "") + word;
        // After the last word end is text.size(), so start passes the end and the loop stops.
        start = end + 1;
    }
    std::printf("%s\n", line.c_str());
}

// Runs one step; when it takes long, says that it is waiting.
void Step(const std::string& title, const std::function<void()>& body)
{
    std::printf("\n%s%s%s\n", Bold(), title.c_str(), Plain());
    // Flushed now so that the title is on the screen while the body blocks.
    std::fflush(stdout);
    // Written by this thread and read by the ticker, hence atomic.
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        auto begun = Clock::now();
        int said = 0;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            double waited = std::chrono::duration<double>(Clock::now() - begun).count();
            // The first notice comes after 1 s, the next after 2 s, and so on, as said grows. done
            // is tested again because the body may have ended during the sleep.
            if (!done && waited >= 1.0 + said) {
                std::printf("   %s… waiting for the engine (%.0f s)%s\n", Dim(), waited, Plain());
                std::fflush(stdout);
                ++said;
            }
        }
    });
    // The body runs on the calling thread, and has to return normally: the ticker is still
    // joinable here, and destroying a joinable thread ends the program.
    body();
    done = true;
    // The ticker refers to done on this stack frame, so it must end before the function returns.
    // Joining also keeps a late notice out of the next step's output, at the cost of up to about
    // 50 ms a step.
    ticker.join();
}

// Prints what crossed the line since the last call, one line per burst.
class LinePrinter {
public:
    explicit LinePrinter(ovsim::Simulator& sim) : m_sim(sim) {}

    // Takes the whole log and starts at m_printed, so a record is shown once however often this is
    // called. Steps call it before their checks, which puts the bytes above the verdict on them.
    void PrintNew()
    {
        // The '.' that may follow a status byte comes a few milliseconds later.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::vector<ovsim::LineRecord> records = m_sim.LineLog();
        std::vector<uint8_t> burst;
        bool fromLibrary = false;
        uint64_t burstTime = 0, lastTime = 0;
        // Prints the collected bytes as one line and empties the burst; the empty burst is what
        // makes the loop take a new time and direction from the next record.
        auto flush = [&] {
            if (burst.empty())
                return;
            if (!m_explained) {
                std::printf("   %s(a frame: SYN M CR, a menu command and its value or '?', '.' CR LF; "
                            "the reply: text and ACK, NAK or ENQ)%s\n",
                            Dim(), Plain());
                m_explained = true;
            }
            std::printf("   %s%8.1f ms%s  %s  %s\n", Dim(), SessionMs(burstTime), Plain(),
                        fromLibrary ? "library → engine" : "engine → library", ovsim::Printable(burst).c_str());
            burst.clear();
        };
        for (size_t i = m_printed; i < records.size(); ++i) {
            const ovsim::LineRecord& r = records[i];
            // Bytes paced at line speed arrive one by one: a burst ends at a
            // change of direction or a pause of more than 20 ms.
            if (!burst.empty() && (r.fromLibrary != fromLibrary || r.timeUs - lastTime > 20000))
                flush();
            // The first record of a burst gives it its printed time and its direction.
            if (burst.empty()) {
                burstTime = r.timeUs;
                fromLibrary = r.fromLibrary;
            }
            burst.insert(burst.end(), r.bytes.begin(), r.bytes.end());
            // The pause is measured from the previous record, not from the start of the burst. At
            // 9600 baud a byte takes about 1 ms, so a frame of 40 bytes lasts some 40 ms and still
            // prints as one line.
            lastTime = r.timeUs;
        }
        // No later record ends the last burst, so it is printed here.
        flush();
        // Counts the records in the copy taken above, not in the log as it is now: what arrived
        // during the printing is left for the next call.
        m_printed = records.size();
    }

private:
    ovsim::Simulator& m_sim;   // whose line is shown
    size_t m_printed = 0;      // line records already shown
    bool m_explained = false;  // the line that says what a frame is was printed
};

// The text that a run of key events types, on the United States layout.
std::string TypedText(const std::vector<ovsupport::Event>& keys)
{
    // Virtual key code to the character without Shift and with it. Space is the same in both, so
    // it needs no case of its own below.
    static const std::map<int, std::pair<char, char>> kOem = {
        {0xBA, {';', ':'}}, {0xBB, {'=', '+'}}, {0xBC, {',', '<'}}, {0xBD, {'-', '_'}},
        {0xBE, {'.', '>'}}, {0xBF, {'/', '?'}}, {0xC0, {'`', '~'}}, {0xDB, {'[', '{'}},
        {0xDC, {'\\', '|'}}, {0xDD, {']', '}'}}, {0xDE, {'\'', '"'}}, {0x20, {' ', ' '}}};
    // Indexed by the digit: Shift+1 gives '!', Shift+0 gives ')'.
    static const char* kShiftedDigits = ")!@#$%^&*(";
    std::string text;
    bool shift = false, control = false;
    for (const ovsupport::Event& e : keys) {
        int vk = static_cast<int>(e.arg[0]);
        // Bit 2 of the third argument marks a key release.
        bool up = (e.arg[2] & 2) != 0;
        // Shift and Ctrl matter on both press and release, since they hold a state; the other keys
        // type on the press alone, so their releases are skipped below.
        if (vk == 0x10) { shift = !up; continue; }
        if (vk == 0x11) { control = !up; continue; }
        if (up)
            continue;
        // Ctrl is tested before the letters, so that Ctrl with V reads <Ctrl+V> and not a typed v.
        // Letter codes are the capitals: without Shift, 32 is added, which turns 0x41 (A) into
        // 0x61 (a).
        if (control)
            text += "<Ctrl+" + std::string(1, static_cast<char>(vk)) + ">";
        else if (vk >= 'A' && vk <= 'Z')
            text += static_cast<char>(shift ? vk : vk + 32);
        else if (vk >= '0' && vk <= '9')
            text += shift ? kShiftedDigits[vk - '0'] : static_cast<char>(vk);
        else if (kOem.count(vk))
            text += shift ? kOem.at(vk).second : kOem.at(vk).first;
        else if (vk == 0x0D)
            text += "<Enter>";
        else {
            // A key with no text is shown by its code, such as <0x09>, so an unexpected key spoils
            // the comparison and can be seen in the check's line.
            char name[16];
            std::snprintf(name, sizeof(name), "<0x%02X>", vk);
            text += name;
        }
    }
    return text;
}

std::vector<ovsupport::Event> TakeEvents(uint32_t kind, int quietMs)
{
    return ovsupport::EventsOfKind(ovsupport::TakeEvents(quietMs), kind);
}

// Pulls messages until the wanted one comes or the time is up. wParam and text may be null; they
// are written only on success, so the caller's initial values stand after a time-out.
bool WaitFor(void* window, uint32_t wanted, uintptr_t* wParam, std::string* text, int timeoutMs)
{
    uint32_t msg = 0;
    intptr_t lParam = 0;
    uintptr_t w = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        // No message in this slice is not yet a failure; the deadline decides, and the last slice
        // may run a little past it.
        if (!OVPlatformGetMessage(window, &msg, &w, &lParam, 100))
            continue;
        // Messages of other kinds are passed over and not kept for a later call.
        if (msg != wanted)
            continue;
        if (wParam)
            *wParam = w;
        // lParam is read as a pointer to text only when the caller asks for it, so a caller
        // waiting for a message without text must pass null.
        if (text)
            *text = Narrow(reinterpret_cast<const OVWCHAR*>(lParam));
        return true;
    }
    return false;
}

// A board call of the code form, for people.
std::string BoardCall(const ovsupport::Event& e)
{
    char text[96];
    const char* result = e.arg[3] ? "" : " (failed)";
    // arg[0] is the control code and arg[1] its value, whose meaning depends on the code: code 7
    // with value 7 is the trigger released, code 6 with value 5 the wake line high. A zero in
    // arg[3] marks a failed call.
    switch (e.arg[0]) {
    case 3: std::snprintf(text, sizeof(text), "read power -> %u%s", e.arg[1], result); break;
    case 2: std::snprintf(text, sizeof(text), "write power %u%s", e.arg[1], result); break;
    case 7: std::snprintf(text, sizeof(text), "trigger %s%s", e.arg[1] == 7 ? "released" : "asserted", result); break;
    case 6: std::snprintf(text, sizeof(text), "wake %s%s", e.arg[1] == 5 ? "high" : "low", result); break;
    default: std::snprintf(text, sizeof(text), "code %u, %u%s", e.arg[0], e.arg[1], result); break;
    }
    return text;
}

// Used both ways: what is queued in the engine, and what the window message is expected to bring
// back.
struct Scan {
    int symbology;
    std::string data;
};

const char kUsage[] = "usage: ovscanner-demo [--version] [--man] [--trace FILE.vcd]\n";
// StartEngine gives this text to the simulated engine and ReadTheVersion expects it back, so the
// two agree as long as both use this constant.
const char kVersionText[] = "OV-SIM 1D engine, firmware 2.4.1";

// HelpText lists these numbers in words; change both together.
enum ExitCode { kExitOk = 0, kExitCheckFailed = 1, kExitUsage = 2, kExitTrace = 3, kExitSetUp = 4 };

// What the command line asks for.
struct DemoOptions {
    std::string tracePath;  // --trace FILE: the session's timeline (board lines and serial bytes) as a Value Change Dump
    bool help = false;      // -h, --help
    bool man = false;       // --man
    bool version = false;   // --version
};

// false after saying what is wrong.
bool ParseArguments(int argc, char** argv, DemoOptions* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--trace" && i + 1 < argc) {
            // The increment consumes the file name, so it is not then read as an option. A --trace
            // that ends the command line has no name to take and goes to the usage error.
            options->tracePath = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            // Returns at once, so what follows is not looked at: --help --bogus prints the help,
            // while --bogus --help is a usage error.
            options->help = true;
            return true;
        } else if (arg == "--version") {
            options->version = true;
            return true;
        } else if (arg == "--man") {
            options->man = true;
            return true;
        } else {
            std::fprintf(stderr, "ovscanner-demo: unknown option %s\n%s", arg.c_str(), kUsage);
            return false;
        }
    }
    return true;
}

// The --help text, which is also the manual page (--man).
std::string HelpText()
{
    return std::string(kUsage) +
           "\n"
           "Runs a whole session of the library against the simulated engine on a\n"
           "pseudo-terminal and says what each step does: the open with its initialisation\n"
           "frames, a version query, scans delivered as window messages, keystrokes and a\n"
           "clipboard paste, a no-read, settings changed and read back, a suspend and\n"
           "resume, and the close, with the bytes on the line both ways and their times.\n"
           "It needs no engine and no device: the simulated engine runs inside it.\n"
           "\n"
           "Options:\n"
           "  --trace FILE.vcd  write the session's timeline (board lines and serial bytes)\n"
           "                    as a Value Change Dump\n"
           "  --version         print the version and exit\n"
           "  --man             print this text as a manual page (roff) and exit\n"
           "  -h, --help        print this text and exit\n"
           "\n"
           "Exit codes:\n"
           "  0  every check passed\n"
           "  1  a check failed\n"
           "  2  a usage error\n"
           "  3  the trace cannot be written\n"
           "  4  the session could not be set up\n";
}

// Found out now rather than after the whole session; false after saying why.
bool CheckTracePath(const std::string& tracePath)
{
    // With an error code the directory tests do not throw; a path that cannot be examined counts
    // as no directory.
    std::error_code error;
    // A bare name such as trace.vcd has an empty parent path, which stands for the current folder.
    std::filesystem::path folder = std::filesystem::path(tracePath).parent_path();
    if (folder.empty())
        folder = ".";
    // The first reason that applies is the one given. Nothing is created here, and a write that
    // fails after the session is still reported by WriteTimeline.
    std::string why;
    if (std::filesystem::is_directory(tracePath, error))
        why = "is a directory, not a file";
    else if (!std::filesystem::is_directory(folder, error))
        why = "is in a folder that does not exist";
    else if (access(folder.c_str(), W_OK | X_OK) != 0)
        why = "is in a folder that is not writable";
    if (why.empty())
        return true;
    std::fprintf(stderr, "ovscanner-demo: --trace %s %s\n", tracePath.c_str(), why.c_str());
    return false;
}

// The simulated engine, its line as the session prints it, and the window
// the library posts to.
class Session {
public:
    // Keeps references to the simulator, which must outlive the session.
    explicit Session(ovsim::Simulator& sim) : m_sim(sim), m_line(sim) {}

    void PrintLine() { m_line.PrintNew(); }
    ovsim::Simulator& Sim() { return m_sim; }
    void* Window() const { return m_window; }
    // Has to run before the first ScanToWindow, which waits on this window; until then m_window is
    // null.
    void OpenWindow()
    {
        m_window = OVPlatformCreateWindow(u"DemoWindow");
        OVScannerSetWindow(m_window);
    }
    void CloseWindow() { OVPlatformDestroyWindow(m_window); }

    // Queues one barcode, pulls the trigger and waits for its WM_SCAN_DATA.
    bool ScanToWindow(const Scan& scan, uintptr_t* symbology, std::string* text)
    {
        // The barcode is queued first, so that it is there when the trigger is pulled.
        m_sim.QueueBarcode(scan.symbology, scan.data);
        OVScannerScanStart(nullptr);
        bool got = WaitFor(m_window, WM_SCAN_DATA, symbology, text, 3000);
        // Printed after a time-out too, so a failed scan still shows what crossed the line.
        m_line.PrintNew();
        // Adds 1 or 0 for the arrival of the message; whether its content is right is for the
        // caller to check.
        g_delivered += got;
        return got;
    }

private:
    ovsim::Simulator& m_sim;  // the engine
    LinePrinter m_line;       // what crossed its line, printed step by step
    void* m_window = nullptr; // the host window of WM_SCAN_DATA and WM_SCAN_NOREAD
};

void OpenTheScanner(Session& session)
{
    int result = OVScannerOpen(0);
    session.PrintLine();
    Check(result == 1, "OVScannerOpen returned 1");
    Check(session.Sim().PoweredOn(), "engine powered on");
    Check(session.Sim().Value("PWRMOD") == "1", "engine initialised (PWRMOD reads 1 from now on)");
}

void ReadTheVersion(Session& session)
{
    // Zeroed, so that a call that writes nothing leaves an empty text to print and compare.
    OVWCHAR version[OVSCANNER_REPLY_CHARS] = {};
    int result = OVScannerGetVersion(version);
    session.PrintLine();
    Check(result == 1 && Narrow(version) == kVersionText, "OVScannerGetVersion: \"" + Narrow(version) + "\"");
}

void ScanToTheWindow(Session& session)
{
    const std::vector<Scan> scans = {{OVSYM_CODE128, "OV-0042"},
                                     {OVSYM_EAN13, "4006381333931"},
                                     {OVSYM_CODE39, "HELLO-39"},
                                     {OVSYM_INTERLEAVED_2OF5, "1234567890"},
                                     {OVSYM_UPCA, "036000291452"}};
    for (const Scan& scan : scans) {
        // Set afresh for each scan: a time-out then reports 0 and an empty text, not the barcode
        // before.
        uintptr_t symbology = 0;
        std::string text;
        bool got = session.ScanToWindow(scan, &symbology, &text);
        Check(got && int(symbology) == scan.symbology && text == scan.data,
              std::string(OVCatalogSymbologyName(int(symbology))) + " (" + std::to_string(symbology) + "): " + text);
    }
}

void TypeAsKeystrokes(Session& session)
{
    // The prefix '>' and the capitals need Shift on this layout, so the expected text also tests
    // that Shift is pressed and released at the right places.
    OVScannerSetReceiveType(OVSCANNER_RECEIVE_KEYBOARD);
    OVScannerSetPrefix1('>');
    OVScannerSetSuffix1('\r');
    // Cleared after the settings and before the scan, so that the keys taken below belong to this
    // barcode.
    OVPlatformClearEvents();
    session.Sim().QueueBarcode(OVSYM_CODE39, "HELLO-39");
    OVScannerScanStart(nullptr);
    std::vector<ovsupport::Event> keys = TakeEvents(OVPLATFORM_EVENT_KEY, 500);
    session.PrintLine();
    std::string typed = TypedText(keys);
    // Counted only when the text is exact: a barcode typed wrongly appears as lost as well as a
    // failed check.
    g_delivered += typed == ">HELLO-39<Enter>";
    Check(typed == ">HELLO-39<Enter>", std::to_string(keys.size()) + " key events typed \"" + typed + "\"");
}

void PasteThroughTheClipboard(Session& session)
{
    // The prefix and suffix set by the keystroke step are not reset here, so this step starts with
    // them still in place.
    OVScannerSetReceiveType(OVSCANNER_RECEIVE_CLIPBOARD);
    OVPlatformClearEvents();
    session.Sim().QueueBarcode(OVSYM_CODE39, "HELLO-39");
    OVScannerScanStart(nullptr);
    std::vector<ovsupport::Event> keys = TakeEvents(OVPLATFORM_EVENT_KEY, 500);
    session.PrintLine();
    OVWCHAR clip[64] = {};
    OVPlatformGetClipboardText(clip, 64);
    std::string pasted = Narrow(reinterpret_cast<const OVWCHAR*>(clip));
    std::string typed = TypedText(keys);
    // The clipboard's text alone decides delivery; the keys that paste it have a check of their
    // own.
    g_delivered += pasted == "HELLO-39";
    Check(pasted == "HELLO-39", "clipboard holds \"" + pasted + "\"");
    Check(typed == "<Ctrl+V><Enter>", "then the keys " + typed);
    // Back to messages, because the scan after the resume waits for WM_SCAN_DATA again.
    OVScannerSetReceiveType(OVSCANNER_RECEIVE_MESSAGE);
}

void ReportANoRead(Session& session)
{
    // No barcode is queued in this step, so the trigger has nothing to read, and with SHWNRD at 1
    // the engine reports that.
    OVWCHAR reply[OVSCANNER_REPLY_CHARS] = {};
    OVScannerSetCommandString(u"SHWNRD1", reply);
    OVScannerScanStart(nullptr);
    bool got = WaitFor(session.Window(), WM_SCAN_NOREAD, nullptr, nullptr, 3000);
    session.PrintLine();
    g_delivered += got;
    Check(got, "WM_SCAN_NOREAD posted");
    // Switched off again so that later steps bring no further no-reads, which the engine would
    // count as sent and nobody would count as delivered.
    OVScannerSetCommandString(u"SHWNRD0", reply);
    session.PrintLine();
}

void ChangeAndReadBackConfiguration(Session& session)
{
    // None of the expected values is -1, so a getter that writes nothing fails its check.
    int multi = -1, timeout = -1, upca = -1;
    OVScannerSetMultiScan(1);
    OVScannerGetMultiScan(&multi);
    OVScannerSetTimeOut(2500);
    OVScannerGetTimeOut(&timeout);
    // UPC-A stays disabled for the rest of the session, and multi-scan stays on. A step that scans
    // UPC-A has to come earlier, as step 3 does.
    OVScannerSetSymboleEnable(OVSYM_UPCA, 0);
    OVScannerGetSymboleEnable(OVSYM_UPCA, &upca);
    session.PrintLine();
    Check(multi == 1, "multi-scan on: reads " + std::to_string(multi));
    Check(timeout == 2500, "scan time-out 2500 ms: reads " + std::to_string(timeout));
    Check(upca == 0, "UPC-A disabled: reads " + std::to_string(upca));
}

void RoundTripASymbologySetup(Session& session)
{
    // The values follow the order of the commands in the step's title: C39SSX 1, C39CK2 0, C39ASC
    // 1, C39VOT 2, C39MIN 4 and C39MAX 48.
    int set = OVScannerSetSetupCode39(1, 0, 1, 2, 4, 48);
    int v[6] = {-1, -1, -1, -1, -1, -1};
    int get = OVScannerGetSetupCode39(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    session.PrintLine();
    bool same = v[0] == 1 && v[1] == 0 && v[2] == 1 && v[3] == 2 && v[4] == 4 && v[5] == 48;
    char values[96];
    std::snprintf(values, sizeof(values), "%d, %d, %d, %d, %d, %d", v[0], v[1], v[2], v[3], v[4], v[5]);
    Check(set == 1 && get == 1 && same, std::string("read back ") + values);
}

void SuspendAndResume(Session& session)
{
    OVPlatformPowerBroadcast(1, 0x00200000);  // PBT_TRANSITION, POWER_STATE_SUSPEND
    bool asleep = false;
    // The suspend may take effect after the broadcast returns, so an export is polled until it
    // answers -1: 100 tries 10 ms apart, about a second at most.
    for (int i = 0; i < 100 && !asleep; ++i) {
        asleep = OVScannerScanStop() == -1;
        if (!asleep)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Check(asleep, "suspended: the exports answer -1");
    // The terminal cut the engine's power while it slept.
    OVPlatformBoardDriver board = session.Sim().BoardDriver();
    // Code 2 with the value 0 writes the power off. It goes straight to the simulator's board
    // driver, not through the library, whose exports are suspended.
    uint32_t off = 0;
    board.pfnControl(board.pContext, 2, &off, sizeof(off), nullptr, 0);
    Check(!session.Sim().PoweredOn(), "engine power cut during the suspend");
    // Drops the calls of the suspend, so that the board calls listed below are those of the
    // resume.
    OVPlatformClearEvents();
    // Taken before the broadcast, so the time printed includes the broadcast itself.
    auto resumed = Clock::now();
    OVPlatformPowerBroadcast(1, 0x12010000);  // the full on state
    bool awake = false;
    // Up to 300 tries 5 ms apart, some 1.5 s. The interval also limits how finely the resume time
    // is measured.
    for (int i = 0; i < 300 && !awake; ++i) {
        awake = OVScannerScanStop() == 1;
        if (!awake)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - resumed).count();
    char what[96];
    std::snprintf(what, sizeof(what), "resumed: engine powered, exports answer again after %.0f ms", ms);
    Check(awake && session.Sim().PoweredOn(), what);
    // Listed before the scan below, whose own trigger calls would otherwise be mixed in.
    for (const ovsupport::Event& e : TakeEvents(OVPLATFORM_EVENT_CONTROL, 0))
        std::printf("   %s%8.1f ms%s  BAR1: %s\n", Dim(), SessionMs(e.timeUs), Plain(), BoardCall(e).c_str());
    uintptr_t symbology = 0;
    std::string text;
    bool got = session.ScanToWindow({OVSYM_CODE128, "AFTER-RESUME"}, &symbology, &text);
    Check(got && text == "AFTER-RESUME", "scanning works again: " + text);
}

void CloseTheScanner(Session& session)
{
    int result = OVScannerClose(0);
    session.PrintLine();
    Check(result == 1, "OVScannerClose returned 1");
    Check(!session.Sim().PoweredOn(), "engine powered off");
}

// The session's steps, in order.
void RunSteps(Session& session)
{
    // The steps build on each other's state: the receive type, prefix, suffix and symbology
    // switches carry over from one to the next, so moving a step can change what a later one sees.
    Step("1. Open: power the engine through BAR1:, open COM2:, initialise the frame shape",
         [&] {
             Explain("BAR1: is the terminal's board driver of the engine's power, trigger and wake lines "
                     "(on a desktop a stand-in built into the library). PREBK2995C805C81 asks, for every "
                     "symbology (99), for the Code ID (5C80) and the AIM identifier (5C81) ahead of each "
                     "barcode, SUFBK29903 for an ETX (03) after it; PWRMOD1 marks the engine initialised.");
             OpenTheScanner(session);
         });
    Step("2. Version text", [&] { ReadTheVersion(session); });
    session.OpenWindow();
    Step("3. Scans delivered as window messages (WM_SCAN_DATA)", [&] {
        Explain("Each barcode frame: the Code ID byte (j: Code 128, d: EAN-13 ...), the AIM identifier "
                "(]C0: Code 128, no options), the data and ETX; the library names the symbology from "
                "the Code ID and delivers the data alone.");
        ScanToTheWindow(session);
    });
    Step("4. The same barcode typed as keystrokes (receive type 1, prefix '>' and suffix Enter)",
         [&] { TypeAsKeystrokes(session); });
    Step("5. The same barcode pasted (receive type 2)", [&] { PasteThroughTheClipboard(session); });
    Step("6. A no-read (the engine reports it once SHWNRD is 1)", [&] {
        Explain("A no-read frame: the Code ID 0x9C, the AIM identifier ]A0 and the text NR.");
        ReportANoRead(session);
    });
    Step("7. Configuration changed and read back", [&] { ChangeAndReadBackConfiguration(session); });
    Step("8. Symbology setup round trip (Code 39: C39SSX, C39CK2, C39ASC, C39VOT, C39MIN, C39MAX)",
         [&] { RoundTripASymbologySetup(session); });
    Step("9. Suspend and resume", [&] { SuspendAndResume(session); });
    Step("10. Close", [&] { CloseTheScanner(session); });
    // Destroyed only after the close, so the window is there for as long as the scanner is open.
    session.CloseWindow();
}

// What the engine counted, taken before it stops.
struct EngineCounts {
    int sent = 0;          // barcodes and no-reads
    int transactions = 0;  // menu frames received
    int replies = 0;       // status bytes sent
};

EngineCounts CountWhatTheEngineSaw(ovsim::Simulator& sim)
{
    EngineCounts counts;
    counts.sent = sim.BarcodesSent() + sim.NoReadsSent();
    // The second byte tells a menu frame (SYN M CR) from the rest. The size test keeps a frame of
    // one byte from being read past its end, and the comparison adds 1 or 0.
    for (const auto& frame : sim.ReceivedFrames())
        counts.transactions += frame.size() > 1 && frame[1] == 'M';
    // Only bytes from the engine are looked at; status values in the other direction are no
    // replies.
    for (const ovsim::LineRecord& r : sim.LineLog())
        if (!r.fromLibrary)
            for (uint8_t b : r.bytes)
                counts.replies += ovsupport::IsReplyStatus(b);
    return counts;
}

// A failure goes through Check, so this has to run before PrintSummary reads g_failures.
void WriteTimeline(const ovsim::Simulator& sim, const std::string& tracePath)
{
    std::string error;
    if (ovsim::WriteVcd(sim, tracePath, &error))
        std::printf("\ntimeline written to %s (GTKWave, PulseView; scripts/render-timeline.py makes a PNG)\n",
                    tracePath.c_str());
    else
        Check(false, "timeline not written: " + error);
}

int PrintSummary(const EngineCounts& counts)
{
    std::printf("\n%sSummary%s\n", Bold(), Plain());
    std::printf("   barcodes sent by the engine   %d\n", counts.sent);
    std::printf("   delivered to the application  %d\n", g_delivered);
    std::printf("   lost                          %d\n", counts.sent - g_delivered);
    std::printf("   transactions                  %d\n", counts.transactions);
    // Takes one status byte as the answer to one menu frame: 20 frames and 19 status bytes print
    // as 1 time-out.
    std::printf("   time-outs                     %d\n", counts.transactions - counts.replies);
    std::printf("   checks failed                 %d\n", g_failures);
    std::printf("   session time                  %.1f s\n", SinceStartMs() / 1000.0);
    // A difference between sent and delivered fails the run even when no single check did.
    return g_failures == 0 && counts.sent == g_delivered ? kExitOk : kExitCheckFailed;
}

// The simulated engine at line speed, in a private devices folder the
// library is pointed at, with its registry beside it.
std::unique_ptr<ovsim::Simulator> StartEngine(const std::string& dir)
{
    // The environment set here has to be in place before the library's first call, which is why
    // main starts the engine ahead of the session.
    std::filesystem::create_directories(dir + "/devices");
    // Kept in the temporary folder, so that the session's settings go away with it.
    setenv("OVSCANNER_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    ovsim::SimOptions options;
    options.devicesDir = dir + "/devices";
    options.paceAtLineSpeed = true;
    options.strictValues = true;  // as an engine: what it does not take gets NAK
    auto sim = std::make_unique<ovsim::Simulator>(options);
    if (!sim->Start()) {
        std::fprintf(stderr, "cannot start the simulated engine: %s\n", sim->LastError().c_str());
        return nullptr;
    }
    // Asked of the simulator after its start rather than built from dir again, so the library gets
    // the folder actually in use.
    setenv("OVSCANNER_DEVICES", sim->DevicesDir().c_str(), 1);
    unsetenv("OVSCANNER_COM2");  // it would win over the directory
    sim->SetVersionText(kVersionText);
    return sim;
}

}  // namespace

int main(int argc, char** argv)
{
    DemoOptions options;
    if (!ParseArguments(argc, argv, &options))
        return kExitUsage;
    // Help and version leave before the temporary folder or any thread exists, so there is nothing
    // to undo.
    if (options.help || options.man) {
        const std::string help = HelpText();
        std::fputs(options.man ? ovtools::ManPage("ovscanner-demo", "a scanning session against the simulated engine",
                                                  help).c_str()
                               : help.c_str(),
                   stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("ovscanner-demo %s\n", OVSCANNER_VERSION);
        return kExitOk;
    }
    if (!options.tracePath.empty() && !CheckTracePath(options.tracePath))
        return kExitTrace;
    // Looks at standard output, where the session is printed; usage errors go to standard error
    // without styling.
    g_tty = isatty(STDOUT_FILENO);
    const std::string dir = ovsupport::MakeTempDir("ovscanner-demo", ovsupport::TempRoot());
    if (dir.empty()) {
        std::perror("ovscanner-demo: cannot make a temporary directory");
        return kExitSetUp;
    }
    // A stop signal ends the session at once with nothing left behind.
    ovtools::BlockStopSignals();
    // Runs in place of the normal way out, while a step may be half done. _exit runs no
    // destructors and joins no threads, which could otherwise block; 130 is the shell's usual code
    // for an interrupt, 128 + 2. dir is captured by value, so the handler has its own copy.
    auto leave = [dir] {
        ovsupport::RemoveTempDir(dir);
        _exit(130);
    };
    // Started before the simulator, so a stop signal during the engine's start is handled too.
    ovtools::StopSignalThread signals(leave, leave);
    std::unique_ptr<ovsim::Simulator> sim = StartEngine(dir);
    if (!sim)
        return kExitSetUp;

    std::printf("%sovscanner demonstration%s: the library against the simulated engine on %s (9600 baud);\n"
                "times count from the start of the session\n",
                Bold(), Plain(), sim->PtyPath().c_str());
    Session session(*sim);
    RunSteps(session);

    const EngineCounts counts = CountWhatTheEngineSaw(*sim);
    sim->Stop();
    ovsupport::RemoveTempDir(dir);
    // The simulator is stopped but still exists, and its log is what the trace is written from.
    // The trace path is the user's own, so removing the temporary folder first does not matter.
    if (!options.tracePath.empty())
        WriteTimeline(*sim, options.tracePath);
    return PrintSummary(counts);
}
