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
#include <string>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "LineBytes.h"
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
bool g_tty = false;
int g_failures = 0;
int g_delivered = 0;

double SinceStartMs()
{
    return (ovsim::MonotonicMicros() - g_startUs) / 1000.0;
}

// A time of the line log or the event log on the session's clock, ms.
double SessionMs(uint64_t timeUs)
{
    return (static_cast<double>(timeUs) - static_cast<double>(g_startUs)) / 1000.0;
}

using ovsupport::Narrow;

const char* Bold() { return g_tty ? "\033[1m" : ""; }
const char* Plain() { return g_tty ? "\033[0m" : ""; }
const char* Green() { return g_tty ? "\033[32m" : ""; }
const char* Red() { return g_tty ? "\033[31m" : ""; }
const char* Dim() { return g_tty ? "\033[2m" : ""; }

void Check(bool ok, const std::string& what)
{
    std::printf("   %s%s%s %s\n", ok ? Green() : Red(), ok ? "ok  " : "FAIL", Plain(), what.c_str());
    if (!ok)
        ++g_failures;
}

// Runs one step; when it takes long, says that it is waiting.
void Step(const std::string& title, const std::function<void()>& body)
{
    std::printf("\n%s%s%s\n", Bold(), title.c_str(), Plain());
    std::fflush(stdout);
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        auto begun = Clock::now();
        int said = 0;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            double waited = std::chrono::duration<double>(Clock::now() - begun).count();
            if (!done && waited >= 1.0 + said) {
                std::printf("   %s… waiting for the engine (%.0f s)%s\n", Dim(), waited, Plain());
                std::fflush(stdout);
                ++said;
            }
        }
    });
    body();
    done = true;
    ticker.join();
}

// Prints what crossed the line since the last call, one line per burst.
class LinePrinter {
public:
    explicit LinePrinter(ovsim::Simulator& sim) : m_sim(sim) {}

    void PrintNew()
    {
        // The '.' that may follow a status byte comes a few milliseconds later.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::vector<ovsim::LineRecord> records = m_sim.LineLog();
        std::vector<uint8_t> burst;
        bool fromLibrary = false;
        uint64_t burstTime = 0, lastTime = 0;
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
            if (burst.empty()) {
                burstTime = r.timeUs;
                fromLibrary = r.fromLibrary;
            }
            burst.insert(burst.end(), r.bytes.begin(), r.bytes.end());
            lastTime = r.timeUs;
        }
        flush();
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
    static const std::map<int, std::pair<char, char>> kOem = {
        {0xBA, {';', ':'}}, {0xBB, {'=', '+'}}, {0xBC, {',', '<'}}, {0xBD, {'-', '_'}},
        {0xBE, {'.', '>'}}, {0xBF, {'/', '?'}}, {0xC0, {'`', '~'}}, {0xDB, {'[', '{'}},
        {0xDC, {'\\', '|'}}, {0xDD, {']', '}'}}, {0xDE, {'\'', '"'}}, {0x20, {' ', ' '}}};
    static const char* kShiftedDigits = ")!@#$%^&*(";
    std::string text;
    bool shift = false, control = false;
    for (const ovsupport::Event& e : keys) {
        int vk = static_cast<int>(e.arg[0]);
        bool up = (e.arg[2] & 2) != 0;
        if (vk == 0x10) { shift = !up; continue; }
        if (vk == 0x11) { control = !up; continue; }
        if (up)
            continue;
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

bool WaitFor(void* window, uint32_t wanted, uintptr_t* wParam, std::string* text, int timeoutMs)
{
    uint32_t msg = 0;
    intptr_t lParam = 0;
    uintptr_t w = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (!OVPlatformGetMessage(window, &msg, &w, &lParam, 100))
            continue;
        if (msg != wanted)
            continue;
        if (wParam)
            *wParam = w;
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
    switch (e.arg[0]) {
    case 3: std::snprintf(text, sizeof(text), "read power -> %u%s", e.arg[1], result); break;
    case 2: std::snprintf(text, sizeof(text), "write power %u%s", e.arg[1], result); break;
    case 7: std::snprintf(text, sizeof(text), "trigger %s%s", e.arg[1] == 7 ? "released" : "asserted", result); break;
    case 6: std::snprintf(text, sizeof(text), "wake %s%s", e.arg[1] == 5 ? "high" : "low", result); break;
    default: std::snprintf(text, sizeof(text), "code %u, %u%s", e.arg[0], e.arg[1], result); break;
    }
    return text;
}

struct Scan {
    int symbology;
    std::string data;
};

}  // namespace

int main(int argc, char** argv)
{
    if (OvPrintVersionIfAsked(argc, argv, "ovscanner-demo"))
        return 0;
    // --trace FILE writes the session's timeline (board lines and serial bytes) as a Value Change Dump.
    std::string tracePath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--trace" && i + 1 < argc) {
            tracePath = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::printf("usage: ovscanner-demo [--version] [--trace FILE.vcd]\n\n"
                        "Runs a whole session of the library against the simulated engine on a\n"
                        "pseudo-terminal and says what each step does; --trace writes the session's\n"
                        "timeline (board lines and serial bytes) as a Value Change Dump.\n\n"
                        "Exit codes: 0 every check passed, 1 a check failed, 2 usage, 3 the trace\n"
                        "cannot be written, 4 the session could not be set up.\n");
            return 0;
        } else if (arg == "--version") {
            std::printf("ovscanner-demo %s\n", OVSCANNER_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "ovscanner-demo: unknown option %s\nusage: ovscanner-demo [--version] [--trace FILE.vcd]\n",
                         arg.c_str());
            return 2;
        }
    }
    if (!tracePath.empty()) {
        // Found out now rather than after the whole session.
        std::error_code error;
        std::filesystem::path folder = std::filesystem::path(tracePath).parent_path();
        if (folder.empty())
            folder = ".";
        std::string why;
        if (std::filesystem::is_directory(tracePath, error))
            why = "is a directory, not a file";
        else if (!std::filesystem::is_directory(folder, error))
            why = "is in a folder that does not exist";
        else if (access(folder.c_str(), W_OK | X_OK) != 0)
            why = "is in a folder that is not writable";
        if (!why.empty()) {
            std::fprintf(stderr, "ovscanner-demo: --trace %s %s\n", tracePath.c_str(), why.c_str());
            return 3;
        }
    }
    g_tty = isatty(STDOUT_FILENO);
    const std::string dir = ovsupport::MakeTempDir("ovscanner-demo", ovsupport::TempRoot());
    if (dir.empty()) {
        std::perror("ovscanner-demo: cannot make a temporary directory");
        return 4;
    }
    // A stop signal ends the session at once with nothing left behind.
    ovtools::BlockStopSignals();
    auto leave = [dir] {
        ovsupport::RemoveTempDir(dir);
        _exit(130);
    };
    ovtools::StopSignalThread signals(leave, leave);
    std::filesystem::create_directories(dir + "/devices");
    setenv("OVSCANNER_REGISTRY", (dir + "/registry.reg").c_str(), 1);

    ovsim::SimOptions options;
    options.devicesDir = dir + "/devices";
    options.paceAtLineSpeed = true;
    options.strictValues = true;  // as an engine: what it does not take gets NAK
    ovsim::Simulator sim(options);
    if (!sim.Start()) {
        std::fprintf(stderr, "cannot start the simulated engine: %s\n", sim.LastError().c_str());
        return 4;
    }
    setenv("OVSCANNER_DEVICES", sim.DevicesDir().c_str(), 1);
    unsetenv("OVSCANNER_COM2");  // it would win over the directory
    sim.SetVersionText("OV-SIM 1D engine, firmware 2.4.1");
    LinePrinter line(sim);

    std::printf("%sovscanner demonstration%s: the library against the simulated engine on %s (9600 baud);\n"
                "times count from the start of the session\n",
                Bold(), Plain(), sim.PtyPath().c_str());

    Step("1. Open: power the engine through BAR1:, open COM2:, initialise the frame shape", [&] {
        int result = OVScannerOpen(0);
        line.PrintNew();
        Check(result == 1, "OVScannerOpen returned 1");
        Check(sim.PoweredOn(), "engine powered on");
        Check(sim.Value("PWRMOD") == "1", "engine initialised (PWRMOD reads 1 from now on)");
    });

    Step("2. Version text", [&] {
        OVWCHAR version[OVSCANNER_REPLY_CHARS] = {};
        int result = OVScannerGetVersion(version);
        line.PrintNew();
        Check(result == 1 && Narrow(version) == "OV-SIM 1D engine, firmware 2.4.1",
              "OVScannerGetVersion: \"" + Narrow(version) + "\"");
    });

    void* window = OVPlatformCreateWindow(u"DemoWindow");
    OVScannerSetWindow(window);

    // Queues one barcode, pulls the trigger and waits for its WM_SCAN_DATA.
    auto scanToWindow = [&](const Scan& scan, uintptr_t* symbology, std::string* text) {
        sim.QueueBarcode(scan.symbology, scan.data);
        OVScannerScanStart(nullptr);
        bool got = WaitFor(window, WM_SCAN_DATA, symbology, text, 3000);
        line.PrintNew();
        g_delivered += got;
        return got;
    };

    Step("3. Scans delivered as window messages (WM_SCAN_DATA)", [&] {
        const std::vector<Scan> scans = {{OVSYM_CODE128, "OV-0042"},
                                         {OVSYM_EAN13, "4006381333931"},
                                         {OVSYM_CODE39, "HELLO-39"},
                                         {OVSYM_INTERLEAVED_2OF5, "1234567890"},
                                         {OVSYM_UPCA, "036000291452"}};
        for (const Scan& scan : scans) {
            uintptr_t symbology = 0;
            std::string text;
            bool got = scanToWindow(scan, &symbology, &text);
            Check(got && int(symbology) == scan.symbology && text == scan.data,
                  std::string(OVCatalogSymbologyName(int(symbology))) + " (" + std::to_string(symbology) + "): " + text);
        }
    });

    Step("4. The same barcode typed as keystrokes (receive type 1, prefix '>' and suffix Enter)", [&] {
        OVScannerSetReceiveType(OVSCANNER_RECEIVE_KEYBOARD);
        OVScannerSetPrefix1('>');
        OVScannerSetSuffix1('\r');
        OVPlatformClearEvents();
        sim.QueueBarcode(OVSYM_CODE39, "HELLO-39");
        OVScannerScanStart(nullptr);
        std::vector<ovsupport::Event> keys = TakeEvents(OVPLATFORM_EVENT_KEY, 500);
        line.PrintNew();
        std::string typed = TypedText(keys);
        g_delivered += typed == ">HELLO-39<Enter>";
        Check(typed == ">HELLO-39<Enter>", std::to_string(keys.size()) + " key events typed \"" + typed + "\"");
    });

    Step("5. The same barcode pasted (receive type 2)", [&] {
        OVScannerSetReceiveType(OVSCANNER_RECEIVE_CLIPBOARD);
        OVPlatformClearEvents();
        sim.QueueBarcode(OVSYM_CODE39, "HELLO-39");
        OVScannerScanStart(nullptr);
        std::vector<ovsupport::Event> keys = TakeEvents(OVPLATFORM_EVENT_KEY, 500);
        line.PrintNew();
        OVWCHAR clip[64] = {};
        OVPlatformGetClipboardText(clip, 64);
        std::string pasted = Narrow(reinterpret_cast<const OVWCHAR*>(clip));
        std::string typed = TypedText(keys);
        g_delivered += pasted == "HELLO-39";
        Check(pasted == "HELLO-39", "clipboard holds \"" + pasted + "\"");
        Check(typed == "<Ctrl+V><Enter>", "then the keys " + typed);
        OVScannerSetReceiveType(OVSCANNER_RECEIVE_MESSAGE);
    });

    Step("6. A no-read (the engine reports it once SHWNRD is 1)", [&] {
        OVWCHAR reply[OVSCANNER_REPLY_CHARS] = {};
        OVScannerSetCommandString(u"SHWNRD1", reply);
        OVScannerScanStart(nullptr);
        bool got = WaitFor(window, WM_SCAN_NOREAD, nullptr, nullptr, 3000);
        line.PrintNew();
        g_delivered += got;
        Check(got, "WM_SCAN_NOREAD posted");
        OVScannerSetCommandString(u"SHWNRD0", reply);
        line.PrintNew();
    });

    Step("7. Configuration changed and read back", [&] {
        int multi = -1, timeout = -1, upca = -1;
        OVScannerSetMultiScan(1);
        OVScannerGetMultiScan(&multi);
        OVScannerSetTimeOut(2500);
        OVScannerGetTimeOut(&timeout);
        OVScannerSetSymboleEnable(OVSYM_UPCA, 0);
        OVScannerGetSymboleEnable(OVSYM_UPCA, &upca);
        line.PrintNew();
        Check(multi == 1, "multi-scan on: reads " + std::to_string(multi));
        Check(timeout == 2500, "scan time-out 2500 ms: reads " + std::to_string(timeout));
        Check(upca == 0, "UPC-A disabled: reads " + std::to_string(upca));
    });

    Step("8. Symbology setup round trip (Code 39: C39SSX, C39CK2, C39ASC, C39VOT, C39MIN, C39MAX)", [&] {
        int set = OVScannerSetSetupCode39(1, 0, 1, 2, 4, 48);
        int v[6] = {-1, -1, -1, -1, -1, -1};
        int get = OVScannerGetSetupCode39(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        line.PrintNew();
        bool same = v[0] == 1 && v[1] == 0 && v[2] == 1 && v[3] == 2 && v[4] == 4 && v[5] == 48;
        char values[96];
        std::snprintf(values, sizeof(values), "%d, %d, %d, %d, %d, %d", v[0], v[1], v[2], v[3], v[4], v[5]);
        Check(set == 1 && get == 1 && same, std::string("read back ") + values);
    });

    Step("9. Suspend and resume", [&] {
        OVPlatformPowerBroadcast(1, 0x00200000);  // PBT_TRANSITION, POWER_STATE_SUSPEND
        bool asleep = false;
        for (int i = 0; i < 100 && !asleep; ++i) {
            asleep = OVScannerScanStop() == -1;
            if (!asleep)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Check(asleep, "suspended: the exports answer -1");
        // The terminal cut the engine's power while it slept.
        OVPlatformBoardDriver board = sim.BoardDriver();
        uint32_t off = 0;
        board.pfnControl(board.pContext, 2, &off, sizeof(off), nullptr, 0);
        Check(!sim.PoweredOn(), "engine power cut during the suspend");
        OVPlatformClearEvents();
        auto resumed = Clock::now();
        OVPlatformPowerBroadcast(1, 0x12010000);  // the full on state
        bool awake = false;
        for (int i = 0; i < 300 && !awake; ++i) {
            awake = OVScannerScanStop() == 1;
            if (!awake)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - resumed).count();
        char what[96];
        std::snprintf(what, sizeof(what), "resumed: engine powered, exports answer again after %.0f ms", ms);
        Check(awake && sim.PoweredOn(), what);
        for (const ovsupport::Event& e : TakeEvents(OVPLATFORM_EVENT_CONTROL, 0))
            std::printf("   %s%8.1f ms%s  BAR1: %s\n", Dim(), SessionMs(e.timeUs), Plain(),
                        BoardCall(e).c_str());
        uintptr_t symbology = 0;
        std::string text;
        bool got = scanToWindow({OVSYM_CODE128, "AFTER-RESUME"}, &symbology, &text);
        Check(got && text == "AFTER-RESUME", "scanning works again: " + text);
    });

    Step("10. Close", [&] {
        int result = OVScannerClose(0);
        line.PrintNew();
        Check(result == 1, "OVScannerClose returned 1");
        Check(!sim.PoweredOn(), "engine powered off");
    });
    OVPlatformDestroyWindow(window);

    int sent = sim.BarcodesSent() + sim.NoReadsSent();
    int transactions = 0, replies = 0;
    for (const auto& frame : sim.ReceivedFrames())
        transactions += frame.size() > 1 && frame[1] == 'M';
    for (const ovsim::LineRecord& r : sim.LineLog())
        if (!r.fromLibrary)
            for (uint8_t b : r.bytes)
                replies += ovsupport::IsReplyStatus(b);
    sim.Stop();
    ovsupport::RemoveTempDir(dir);
    if (!tracePath.empty()) {
        std::string error;
        if (ovsim::WriteVcd(sim, tracePath, &error))
            std::printf("\ntimeline written to %s (GTKWave, PulseView; scripts/render-timeline.py makes a PNG)\n",
                        tracePath.c_str());
        else
            Check(false, "timeline not written: " + error);
    }

    std::printf("\n%sSummary%s\n", Bold(), Plain());
    std::printf("   barcodes sent by the engine   %d\n", sent);
    std::printf("   delivered to the application  %d\n", g_delivered);
    std::printf("   lost                          %d\n", sent - g_delivered);
    std::printf("   transactions                  %d\n", transactions);
    std::printf("   time-outs                     %d\n", transactions - replies);
    std::printf("   checks failed                 %d\n", g_failures);
    std::printf("   session time                  %.1f s\n", SinceStartMs() / 1000.0);
    return g_failures == 0 && sent == g_delivered ? 0 : 1;
}
