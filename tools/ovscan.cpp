// The library from the command line, against a real engine on a serial port
// (or ovscan-sim's pseudo-terminal): engine information, menu settings, raw
// command text, and scanning. The port becomes the library's COM2: through a
// private device directory that lives as long as the program.
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Arguments.h"
#include "PrivateDevices.h"
#include "SerialPortCheck.h"
#include "StopSignalThread.h"
#include "StopSignals.h"
#include "Symbologies.h"
#include "Utf16Text.h"
#include "ovplatform.h"
#include "ovscanner.h"
#include "ovscanner_version.h"

namespace {

using Clock = std::chrono::steady_clock;

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,
    kExitPort = 2,         // missing, not a tty, not allowed
    kExitBusy = 3,         // held by another program
    kExitNoAnswer = 4,     // the engine does not answer
    kExitFailure = 5,      // anything else
    kExitTooFew = 6,       // scan: --timeout came before --count barcodes
    kExitInterrupted = 130 // Ctrl-C during a command other than scan
};

// Time the engine gets to answer the probe before the library opens the port, ms.
const int kProbeMs = 2000;
// After the engine's own scan time-out, how long a scan still counts as running, ms.
const int kScanGraceMs = 250;
// How long the message pump waits for one message before it looks at its stop flag, ms.
const int kPumpWaitMs = 200;
// Longest command text the library sends.
const size_t kMaxCommandChars = 255;
// Marks a reply buffer that the library has not written.
const OVWCHAR kUntouched = 0xFFFF;

const char kUsage[] =
    "usage: ovscan --port PATH [--registry FILE] COMMAND [ARGS]\n"
    "\n"
    "Talks to the barcode engine on PATH (a serial port such as /dev/ttyUSB0, or the\n"
    "pseudo-terminal of ovscan-sim) through the scanner library, at 9600 8N1.\n"
    "\n"
    "Commands:\n"
    "  info                      version text, power mode, scan time-out, and every\n"
    "                            symbology the engine can switch, on or off\n"
    "  get CMD                   the value of a six-letter menu command (C39ENA, AOSMPT...)\n"
    "  set CMD VALUE             set it, and read it back\n"
    "  raw TEXT                  send menu-command text as it stands (\"C39ENA?\",\n"
    "                            \"SHOTGN1\", \"MNUSAV\") and print the engine's reply\n"
    "  scan [--count N] [--timeout S]\n"
    "                            trigger the engine with its serial trigger frames and\n"
    "                            print each barcode as \"symbology (number): text\" until\n"
    "                            Ctrl-C, N barcodes or S seconds; control characters in\n"
    "                            the text are shown as \\xNN\n"
    "\n"
    "Options:\n"
    "  --port PATH               the engine's port (a character device)\n"
    "  --registry FILE           keep the library's settings in FILE (default: a\n"
    "                            private file, removed at exit)\n"
    "  -h, --help                this text\n"
    "  --version                 the version of the library and tool\n"
    "\n"
    "Examples:\n"
    "  ovscan --port /dev/ttyUSB0 info\n"
    "  ovscan --port /dev/ttyUSB0 get C39ENA\n"
    "  ovscan --port /dev/ttyUSB0 set AOSMPT 5000\n"
    "  ovscan --port /dev/ttyUSB0 raw REVINF\n"
    "  ovscan --port /dev/ttyUSB0 scan --count 1 --timeout 10\n"
    "  ovscan-sim --link /tmp/engine --barcode code128:OV-1 &  ovscan --port /tmp/engine scan\n"
    "\n"
    "Exit codes:\n"
    "  0  done (scan: also when stopped by Ctrl-C)\n"
    "  1  usage: unknown command or option, bad value\n"
    "  2  the port is missing, not a serial port, or not accessible\n"
    "  3  the port is in use by another program\n"
    "  4  the engine does not answer\n"
    "  5  any other failure (the engine refused a value, the library failed)\n"
    "  6  scan: the time-out came before --count barcodes\n"
    "  130  interrupted by Ctrl-C\n";

struct Options {
    std::string port;               // --port, as given
    std::string registry;           // empty: a private one
    std::string command;            // info, get, set, raw or scan
    std::vector<std::string> args;  // the command's own words
    int count = 0;                  // scan: barcodes wanted, 0 without end
    double timeoutS = 0;            // scan: seconds at most, 0 without end
    bool help = false;              // --help was asked for
};

bool Complain(const std::string& message)
{
    std::fprintf(stderr, "ovscan: %s\n", message.c_str());
    return false;
}

int Fail(int code, const std::string& message)
{
    Complain(message);
    return code;
}

// ------------------------------------------------------------------ text

using ovsupport::U16;
using ovtools::IsCommandText;
using ovtools::Upper;

// UTF-16 from the library as UTF-8 for the terminal; control characters as \xNN.
std::string Printable(const OVWCHAR* text) { return ovsupport::PrintableUtf8(text); }

// ------------------------------------------------------------------ arguments

using ovtools::ParseNumber;

bool ParseArgs(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return Complain(arg + " needs a value (see --help)");
            *out = argv[++i];
            return true;
        };
        std::string v;
        double number = 0;
        if (arg == "-h" || arg == "--help") {
            options->help = true;
        } else if (arg == "--port") {
            if (!value(&options->port))
                return false;
        } else if (arg == "--registry") {
            if (!value(&options->registry))
                return false;
        } else if (arg == "--count") {
            if (!value(&v) || !ParseNumber(v, 1, 1000000, &number) || number != static_cast<int>(number))
                return Complain("--count takes a whole number, 1 or more");
            options->count = static_cast<int>(number);
        } else if (arg == "--timeout") {
            if (!value(&v) || !ParseNumber(v, 0.001, 1e6, &options->timeoutS))
                return Complain("--timeout takes a number of seconds above 0");
        } else if (arg.size() > 1 && arg[0] == '-' && options->command != "raw") {
            return Complain("unknown option " + arg + " (see --help)");
        } else if (options->command.empty()) {
            options->command = arg;
        } else {
            options->args.push_back(arg);
        }
    }
    return true;
}

bool CheckMenuCommand(const std::string& word)
{
    if (!ovtools::IsMenuCommand(Upper(word)))
        return Complain("unknown menu command " + word + " (six letters or digits, e.g. C39ENA)");
    return true;
}

bool CheckText(const std::string& text, size_t maxChars, const char* what)
{
    if (!text.empty() && text.size() <= maxChars && IsCommandText(text))
        return true;
    return Complain(std::string(what) + " must be printable ASCII without spaces, 1 to " + std::to_string(maxChars) +
                    " characters");
}

// The words of get, set and raw, checked before the port is touched.
bool CheckCommandWords(const Options& options)
{
    const std::vector<std::string>& args = options.args;
    if (options.command == "get")
        return CheckMenuCommand(args[0]);
    if (options.command == "set")
        return CheckMenuCommand(args[0]) && CheckText(args[1], kMaxCommandChars - args[0].size(), "the value");
    if (options.command == "raw")
        return CheckText(args[0], kMaxCommandChars, "the text");
    return true;
}

bool CheckCommand(const Options& options)
{
    if (options.help)
        return true;
    if (options.port.empty())
        return Complain("--port PATH is needed (see --help)");
    struct Shape {
        const char* name;
        size_t args;
    };
    static const Shape kShapes[] = {{"info", 0}, {"get", 1}, {"set", 2}, {"raw", 1}, {"scan", 0}};
    for (const Shape& shape : kShapes) {
        if (options.command != shape.name)
            continue;
        if (options.args.size() != shape.args)
            return Complain(options.command + " takes " + std::to_string(shape.args) + " argument(s) (see --help)");
        if ((options.count != 0 || options.timeoutS != 0) && options.command != "scan")
            return Complain("--count and --timeout belong to scan");
        return CheckCommandWords(options);
    }
    return Complain(options.command.empty() ? "a command is needed: info, get, set, raw or scan (see --help)"
                                            : "unknown command " + options.command + " (see --help)");
}

// ------------------------------------------------------------------ shared with the library's threads

// What the signal thread, the reader thread (through the callback), the
// message pump and the main thread share.
struct Session {
    std::mutex mutex;
    std::condition_variable changed;  // any field below changed
    bool stop = false;                // Ctrl-C, or standard output closed
    int wanted = 0;                   // scan: barcodes to print, 0 without end
    int printed = 0;                  // barcodes printed
    int eventsSinceTrigger = 0;       // barcodes and no-reads since the last trigger frame
};

Session g_session;

void RequestStop()
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    g_session.stop = true;
    g_session.changed.notify_all();
}

bool StopRequested()
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    return g_session.stop;
}

// On the library's reader thread; the text is only valid during the call.
void OnBarcode(int symbologyId, const OVWCHAR* text)
{
    std::string line = ovtools::ReportedName(symbologyId) + " (" + std::to_string(symbologyId) + "): " +
                       Printable(text) + "\n";
    std::lock_guard<std::mutex> lock(g_session.mutex);
    ++g_session.eventsSinceTrigger;
    g_session.changed.notify_all();
    if (g_session.stop || (g_session.wanted != 0 && g_session.printed >= g_session.wanted))
        return;
    bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
    ++g_session.printed;
    if (!written)
        g_session.stop = true;  // nobody reads any more
}

// Takes the messages posted to the host window: no-reads end a scan attempt.
class MessagePump {
public:
    explicit MessagePump(void* window) : m_window(window), m_thread(&MessagePump::Run, this) {}
    ~MessagePump()
    {
        m_quit = true;
        m_thread.join();
    }

    int NoReads() const { return m_noReads; }

private:
    void Run()
    {
        while (!m_quit) {
            uint32_t message = 0;
            uintptr_t wParam = 0;
            intptr_t lParam = 0;
            if (!OVPlatformGetMessage(m_window, &message, &wParam, &lParam, kPumpWaitMs) ||
                message != WM_SCAN_NOREAD)
                continue;
            ++m_noReads;
            std::fprintf(stderr, "ovscan: no read\n");
            std::lock_guard<std::mutex> lock(g_session.mutex);
            ++g_session.eventsSinceTrigger;
            g_session.changed.notify_all();
        }
    }

    void* m_window;                   // the window the library posts to
    std::atomic<bool> m_quit{false};  // asks Run to end after its current wait
    std::atomic<int> m_noReads{0};    // WM_SCAN_NOREAD messages taken
    std::thread m_thread;             // runs Run
};

// ------------------------------------------------------------------ the engine through the library

// Sends command text; false when the engine did not answer in time.
bool Transact(const std::string& text, std::u16string* reply)
{
    OVWCHAR buffer[OVSCANNER_REPLY_CHARS];
    buffer[0] = kUntouched;
    std::u16string command = U16(text);
    if (OVScannerSetCommandString(command.c_str(), buffer) != 1 || buffer[0] == kUntouched)
        return false;
    buffer[OVSCANNER_REPLY_CHARS - 1] = 0;
    *reply = buffer;
    return true;
}

// The value behind the six-letter echo of a query; false when the reply is not such an echo.
bool ValueOf(const std::string& command, const std::u16string& reply, std::string* value)
{
    if (reply.compare(0, command.size(), U16(command)) != 0)
        return false;
    *value = Printable(reply.c_str() + command.size());
    return true;
}

int NoAnswer()
{
    return Fail(kExitNoAnswer, "the engine does not answer");
}

int RunInfo(const std::string& port)
{
    int timeoutMs = -1;
    if (OVScannerGetTimeOut(&timeoutMs) != 1)
        return NoAnswer();
    OVWCHAR version[OVSCANNER_REPLY_CHARS];
    version[0] = kUntouched;
    OVScannerGetVersion(version);
    std::u16string reply;
    std::string powerMode = "(no answer)";
    if (Transact("PWRMOD?", &reply) && !ValueOf("PWRMOD", reply, &powerMode))
        powerMode = "(reply \"" + Printable(reply.c_str()) + "\")";

    std::printf("port        %s\n", port.c_str());
    std::printf("version     %s\n", version[0] == kUntouched ? "(no answer)" : Printable(version).c_str());
    std::printf("power mode  %s\n", powerMode.c_str());
    std::printf("time-out    %d ms\n", timeoutMs);
    std::printf("symbologies\n");
    for (const ovtools::EnableEntry& entry : ovtools::EnableEntries()) {
        int on = -1;
        OVScannerGetSymboleEnable(entry.number, &on);
        std::string label = std::string(entry.name) + " (" + std::to_string(entry.number) + ")";
        std::printf("  %-34s %s\n", label.c_str(), on == 1 ? "on" : on == 0 ? "off" : "(no answer)");
        std::fflush(stdout);
        if (StopRequested())
            break;
    }
    return kExitOk;
}

int RunGet(const std::string& word)
{
    const std::string command = Upper(word);
    // The version text is asked for without a query mark and comes without an echo.
    const bool freeText = command == "REVINF";
    std::u16string reply;
    if (!Transact(freeText ? command : command + "?", &reply))
        return NoAnswer();
    std::string value = Printable(reply.c_str());
    if (!freeText && !ValueOf(command, reply, &value))
        return Fail(kExitFailure, "unexpected reply to " + command + "?: \"" + Printable(reply.c_str()) + "\"");
    std::printf("%s\n", value.c_str());
    return kExitOk;
}

int RunSet(const std::string& word, const std::string& value)
{
    const std::string command = Upper(word);
    std::u16string reply;
    if (!Transact(command + value, &reply))
        return NoAnswer();
    // The echo of a set does not tell whether the engine took the value; reading it back does.
    std::string now;
    if (!Transact(command + "?", &reply))
        return NoAnswer();
    if (!ValueOf(command, reply, &now))
        return Fail(kExitFailure, "unexpected reply to " + command + "?: \"" + Printable(reply.c_str()) + "\"");
    if (now != value)
        return Fail(kExitFailure, "the engine did not take " + command + " " + value + " (it reads " + now + ")");
    std::printf("%s %s\n", command.c_str(), now.c_str());
    return kExitOk;
}

int RunRaw(const std::string& text)
{
    std::u16string reply;
    if (!Transact(text, &reply))
        return NoAnswer();
    std::printf("%s\n", Printable(reply.c_str()).c_str());
    return kExitOk;
}

// ------------------------------------------------------------------ scan

class Scanning {
public:
    Scanning(int count, double timeoutS, int engineTimeoutMs)
        : m_engineWindow(std::chrono::milliseconds(engineTimeoutMs + kScanGraceMs)),
          m_hasDeadline(timeoutS > 0),
          m_deadline(Clock::now() + std::chrono::microseconds(static_cast<long long>(timeoutS * 1e6)))
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.wanted = count;
    }

    // Triggers until Ctrl-C, the count or the deadline; the engine stops on
    // its own after each read or at its own time-out, so each attempt lasts
    // until one of those.
    void Run()
    {
        while (!Finished()) {
            {
                std::lock_guard<std::mutex> lock(g_session.mutex);
                g_session.eventsSinceTrigger = 0;
            }
            const Clock::time_point triggered = Clock::now();
            OVScannerSetCommand(17);  // returns after its reply time-out: the engine does not answer triggers
            m_maybeScanning = true;
            const Clock::time_point attemptEnd = triggered + m_engineWindow;
            std::unique_lock<std::mutex> lock(g_session.mutex);
            g_session.changed.wait_until(lock, m_hasDeadline ? std::min(attemptEnd, m_deadline) : attemptEnd, [&] {
                return FinishedLocked() || g_session.eventsSinceTrigger > 0;
            });
            if (g_session.eventsSinceTrigger > 0 || Clock::now() >= attemptEnd)
                m_maybeScanning = false;
        }
        if (m_maybeScanning)
            OVScannerSetCommand(18);
        OVScannerScanStop();
    }

    int Result() const
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        if (g_session.wanted != 0 && g_session.printed < g_session.wanted && !g_session.stop)
            return kExitTooFew;
        return kExitOk;
    }

private:
    bool Finished() const
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        return FinishedLocked();
    }

    bool FinishedLocked() const
    {
        return g_session.stop || (g_session.wanted != 0 && g_session.printed >= g_session.wanted) ||
               (m_hasDeadline && Clock::now() >= m_deadline);
    }

    const Clock::duration m_engineWindow;  // from a trigger to the end of the engine's own time-out
    const bool m_hasDeadline;              // --timeout was given
    const Clock::time_point m_deadline;    // when scanning ends without the count
    bool m_maybeScanning = false;          // a trigger may still have the engine scanning
};

int RunScan(const std::string& port, const Options& options)
{
    int engineTimeoutMs = -1;
    if (OVScannerGetTimeOut(&engineTimeoutMs) != 1)
        return NoAnswer();
    void* window = OVPlatformCreateWindow(reinterpret_cast<const uint16_t*>(u"ovscan"));
    int result = kExitFailure;
    {
        MessagePump pump(window);
        OVScannerSetWindow(window);
        OVScannerScanStart(&OnBarcode);
        std::fprintf(stderr, "ovscan: scanning on %s (Ctrl-C stops)\n", port.c_str());
        Scanning scanning(options.count, options.timeoutS, engineTimeoutMs);
        scanning.Run();
        OVScannerSetWindow(nullptr);
        result = scanning.Result();
    }
    OVPlatformDestroyWindow(window);
    if (result == kExitTooFew)
        Complain("the time-out came before " + std::to_string(options.count) + " barcodes");
    return result;
}

// ------------------------------------------------------------------ main

int ExitFor(ovtools::PortState state)
{
    switch (state) {
    case ovtools::PortState::Ready: return kExitOk;
    case ovtools::PortState::Missing:
    case ovtools::PortState::NotATty:
    case ovtools::PortState::NoAccess: return kExitPort;
    case ovtools::PortState::Busy: return kExitBusy;
    case ovtools::PortState::Silent: return kExitNoAnswer;
    case ovtools::PortState::Failed: return kExitFailure;
    }
    return kExitFailure;
}

int RunCommand(const Options& options)
{
    if (options.command == "info")
        return RunInfo(options.port);
    if (options.command == "get")
        return RunGet(options.args[0]);
    if (options.command == "set")
        return RunSet(options.args[0], options.args[1]);
    if (options.command == "raw")
        return RunRaw(options.args[0]);
    return RunScan(options.port, options);
}

int OpenAndRun(const Options& options)
{
    if (OVScannerOpen(0) != 1) {
        // The port may have been taken since the check.
        ovtools::PortReport again = ovtools::CheckPort(options.port, 0);
        if (again.state != ovtools::PortState::Ready)
            return Fail(ExitFor(again.state), again.message);
        return Fail(kExitFailure, "the library could not open the scanner on " + options.port);
    }
    int result = RunCommand(options);
    OVScannerClose(0);
    if (StopRequested() && options.command != "scan")
        return kExitInterrupted;
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (OvPrintVersionIfAsked(argc, argv, "ovscan"))
        return 0;
    Options options;
    if (!ParseArgs(argc, argv, &options) || !CheckCommand(options))
        return kExitUsage;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    ovtools::PortReport port = ovtools::CheckPort(options.port, kProbeMs);
    if (port.state != ovtools::PortState::Ready)
        return Fail(ExitFor(port.state), port.message);

    ovtools::BlockStopSignals();  // before the library starts its threads
    ovtools::StopSignalThread signals(
        [] {
            std::fprintf(stderr, "ovscan: stopping (Ctrl-C again to leave at once)\n");
            RequestStop();
        },
        [] {
            ovtools::PrivateDevices::EmergencyRemove();
            _exit(kExitInterrupted);
        });
    ovtools::PrivateDevices devices;
    std::string error;
    if (!devices.Make(options.port, options.registry, &error))
        return Fail(kExitFailure, error);
    return OpenAndRun(options);
}
