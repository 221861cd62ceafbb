// The library from the command line, against a real engine on a serial port
// (or ovscan-sim's pseudo-terminal): engine information, menu settings, raw
// command text, scanning, listening and the desktop keyboard wedge. The
// library's COM2: is a pseudo-terminal of ovscan's that relays to the port
// (see LineRelay.h), through a private device directory that lives as long
// as the program.
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Arguments.h"
#include "BarcodeOutput.h"
#include "LineBytes.h"
#include "LineRelay.h"
#include "ManPage.h"
#include "PrivateDevices.h"
#include "SerialPortCheck.h"
#include "SettingRanges.h"
#include "StopSignalThread.h"
#include "StopSignals.h"
#include "Symbologies.h"
#include "Utf16Text.h"
#include "Wedge.h"
#include "ovplatform.h"
#include "ovscanner.h"
#include "ovscanner_version.h"

namespace {

using Clock = std::chrono::steady_clock;

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,
    kExitPort = 2,          // missing, not a tty, not allowed
    kExitBusy = 3,          // held by another program
    kExitNoAnswer = 4,      // the engine does not answer
    kExitFailure = 5,       // NAK, or anything else
    kExitTooFew = 6,        // scan: --timeout came before --count barcodes
    kExitUnknown = 7,       // ENQ
    kExitLost = 8,          // the port went away
    kExitRegistry = 9,      // --registry is no writable file
    kExitDesktop = 10,      // wedge: no keyboard or clipboard to use
    kExitInterrupted = 130  // Ctrl-C during info, get, set or raw
};

// Time the engine gets to answer the probe before the library opens the port, ms.
const int kProbeMs = 2000;
// After the engine's own scan time-out, how long a scan still counts as running, ms.
const int kScanGraceMs = 250;
// How long the message pump waits for one message before it looks at its stop flag, ms.
const int kPumpWaitMs = 50;
// How often a lost port is looked for, ms.
const int kReconnectPollMs = 500;
// Longest command text the library sends.
const size_t kMaxCommandChars = 255;
// Barcode frames seen on the line and not yet handed over by the library, at most.
const size_t kFramesKept = 64;
// Marks a reply buffer that the library has not written.
const OVWCHAR kUntouched = 0xFFFF;
using ovsupport::kAck;
using ovsupport::kEnq;
using ovsupport::kNak;

const char kUsage[] =
    "usage: ovscan --port PATH [options] COMMAND [ARGS]\n"
    "\n"
    "Talks to the barcode engine on PATH (a serial port such as /dev/ttyUSB0, or the\n"
    "pseudo-terminal of ovscan-sim) through the scanner library, at 9600 8N1.\n"
    "\n"
    "Commands:\n"
    "  info                 version text, power mode, scan time-out, and every\n"
    "                       symbology the engine can switch, on or off\n"
    "  get CMD              the value of a six-letter menu command (C39ENA, AOSMPT...)\n"
    "  set CMD VALUE        set it, and read it back\n"
    "  raw TEXT             send menu-command text as it stands (\"C39ENA?\",\n"
    "                       \"SHOTGN1\", \"MNUSAV\") and print the engine's reply, a tab\n"
    "                       and its status: ACK, NAK or ENQ\n"
    "  scan                 trigger the engine with its serial trigger frames and print\n"
    "                       each barcode until Ctrl-C, --count barcodes or --timeout\n"
    "  scan --listen        print what the engine sends when its own trigger is pulled,\n"
    "                       without triggering it; when the port goes away, wait for it\n"
    "                       to come back and go on\n"
    "  wedge                type each barcode into the focused desktop application (or\n"
    "                       paste it), as the terminal's keyboard emulation would; the\n"
    "                       engine is listened to as with scan --listen\n"
    "\n"
    "Options:\n"
    "  --port PATH          the engine's port (a serial character device)\n"
    "  --registry FILE      keep the library's settings in FILE (a file in an existing,\n"
    "                       writable folder; default: a private file, removed at exit)\n"
    "  --count N            scan: stop after N barcodes (1 to 1000000)\n"
    "  --timeout S          scan, wedge: stop S seconds after the start, wall time\n"
    "                       (0.001 to 1000000)\n"
    "  --format F           scan: text (default) prints \"symbology (number): text\",\n"
    "                       with \\xNN for what is not printable and \\\\ for a\n"
    "                       backslash; json prints one object a line with time,\n"
    "                       symbology, name, text and the frame's bytes in hex (raw)\n"
    "  --raw                scan: print each barcode's bytes as the engine sent them,\n"
    "                       one barcode a line\n"
    "  --exit-on-loss       scan --listen, wedge: exit 8 when the port goes away instead\n"
    "                       of waiting for it (for a supervisor that restarts)\n"
    "  --keys K             wedge: x11 (default; the XTest extension of $DISPLAY) or\n"
    "                       uinput (a kernel keyboard: the console, Wayland and X)\n"
    "  --paste              wedge: put each barcode on the X clipboard and paste it with\n"
    "                       Ctrl+V and Enter instead of typing it\n"
    "  --display NAME       wedge: the X display (default: $DISPLAY)\n"
    "  --prefix TEXT        wedge: up to 2 characters typed before each barcode: letters,\n"
    "                       \\r, \\n, \\t, \\xNN, or none (default: none)\n"
    "  --suffix TEXT        wedge: up to 2 characters typed after it (default: \\r,\n"
    "                       the Enter key; \\n types nothing on a desktop)\n"
    "  --delay MS           wedge: pause between two keys, 0 to 1000 ms (default: 1)\n"
    "  --version            the version of the library and tool\n"
    "  --man                this text as a manual page (roff)\n"
    "  -h, --help           this text\n"
    "\n"
    "Examples:\n"
    "  ovscan --port /dev/ttyUSB0 info\n"
    "  ovscan --port /dev/ttyUSB0 get C39ENA\n"
    "  ovscan --port /dev/ttyUSB0 set AOSMPT 5000\n"
    "  ovscan --port /dev/ttyUSB0 raw REVINF\n"
    "  ovscan --port /dev/ttyUSB0 scan --count 1 --timeout 10\n"
    "  ovscan --port /dev/ttyUSB0 scan --listen --format json >> scans.jsonl\n"
    "  ovscan --port /dev/ttyUSB0 wedge --keys uinput --suffix '\\t'\n"
    "  ovscan-sim --link /tmp/engine --barcode code128:OV-1 &  ovscan --port /tmp/engine scan\n"
    "\n"
    "Exit codes:\n"
    "  0                    done (scan, wedge: also when stopped by Ctrl-C or a signal)\n"
    "  1                    usage: unknown command or option, bad value\n"
    "  2                    the port is missing, not a serial port, or not accessible\n"
    "  3                    the port is in use by another program\n"
    "  4                    the engine does not answer\n"
    "  5                    the engine refused (NAK), or any other failure\n"
    "  6                    scan: the time-out came before --count barcodes\n"
    "  7                    the engine does not know the command (ENQ)\n"
    "  8                    the port went away during the command\n"
    "  9                    --registry names no file that can be written\n"
    "  10                   wedge: the desktop output cannot be opened, or broke\n"
    "  130                  interrupted by Ctrl-C (info, get, set, raw)\n";

struct Options {
    std::string port;               // --port, as given
    std::string registry;           // empty: a private one
    std::string command;            // info, get, set, raw, scan or wedge
    std::vector<std::string> args;  // the command's own words
    int count = 0;                  // scan: barcodes wanted, 0 without end
    double timeoutS = 0;            // scan, wedge: seconds at most from the start, 0 without end
    bool listen = false;            // scan: no trigger frames
    ovtools::OutputFormat format = ovtools::OutputFormat::Text;  // how barcodes are printed
    bool formatGiven = false;       // --format or --raw was given
    bool exitOnLoss = false;        // exit instead of waiting for a lost port
    ovwedge::WedgeOptions wedge;    // wedge: where the keys go
    bool wedgeFlags = false;        // a wedge-only flag was given
    std::string prefix;             // wedge: up to two bytes typed before a barcode
    std::string suffix = "\r";      // wedge: up to two bytes typed after it
    int delayMs = -1;               // wedge: between two keys; -1 the library's own
    bool help = false;              // --help was asked for
    bool version = false;           // --version
    bool man = false;               // --man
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

// UTF-16 from the library for the terminal, escaped as barcodes are.
std::string Printable(const OVWCHAR* text) { return ovtools::EscapedText(text); }

// ------------------------------------------------------------------ arguments

using ovtools::ParseNumber;

// Up to two characters: letters as they are, \r \n \t \\ \xNN, or "none".
bool ParseKeyText(const std::string& text, std::string* out)
{
    out->clear();
    if (text == "none")
        return true;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char e = text[++i];
            if (e == 'r') c = '\r';
            else if (e == 'n') c = '\n';
            else if (e == 't') c = '\t';
            else if (e == '\\') c = '\\';
            else if (e == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                     std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                c = static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                return false;
        } else if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            return false;
        }
        if (c == 0)
            return false;
        *out += c;
    }
    return !out->empty() && out->size() <= 2;
}

// One flag that takes a value: what it accepts, said in every error about it.
struct ValueFlag {
    const char* name;
    const char* accepts;
    bool (*apply)(const std::string& value, Options* options);
};

const ValueFlag kValueFlags[] = {
    {"--port", "the engine's port, e.g. /dev/ttyUSB0",
     [](const std::string& v, Options* o) { o->port = v; return !v.empty(); }},
    {"--registry", "a file in an existing, writable folder",
     [](const std::string& v, Options* o) { o->registry = v; return !v.empty(); }},
    {"--count", "a whole number from 1 to 1000000",
     [](const std::string& v, Options* o) { return ovtools::ParseInt(v, 1, 1000000, &o->count); }},
    {"--timeout", "a number of seconds from 0.001 to 1000000",
     [](const std::string& v, Options* o) { return ParseNumber(v, 0.001, 1e6, &o->timeoutS); }},
    {"--format", "text or json",
     [](const std::string& v, Options* o) {
         o->formatGiven = true;
         o->format = v == "json" ? ovtools::OutputFormat::Json : ovtools::OutputFormat::Text;
         return v == "json" || v == "text";
     }},
    {"--keys", "x11 or uinput",
     [](const std::string& v, Options* o) {
         o->wedgeFlags = true;
         o->wedge.keys = v == "uinput" ? ovwedge::KeysThrough::Uinput : ovwedge::KeysThrough::X11;
         return v == "x11" || v == "uinput";
     }},
    {"--display", "an X display name, e.g. :0",
     [](const std::string& v, Options* o) { o->wedgeFlags = true; o->wedge.display = v; return !v.empty(); }},
    {"--prefix", "up to 2 characters: printable ASCII, \\r, \\n, \\t, \\\\, \\xNN (not \\x00), or none",
     [](const std::string& v, Options* o) { o->wedgeFlags = true; return ParseKeyText(v, &o->prefix); }},
    {"--suffix", "up to 2 characters: printable ASCII, \\r, \\n, \\t, \\\\, \\xNN (not \\x00), or none",
     [](const std::string& v, Options* o) { o->wedgeFlags = true; return ParseKeyText(v, &o->suffix); }},
    {"--delay", "a whole number of milliseconds from 0 to 1000",
     [](const std::string& v, Options* o) { o->wedgeFlags = true; return ovtools::ParseInt(v, 0, 1000, &o->delayMs); }},
};

bool ParseArgs(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const ValueFlag* flag = nullptr;
        for (const ValueFlag& f : kValueFlags) {
            if (arg == f.name)
                flag = &f;
        }
        if (flag != nullptr) {
            if (i + 1 >= argc)
                return Complain(arg + " needs a value: " + flag->accepts);
            const std::string value = argv[++i];
            if (!flag->apply(value, options))
                return Complain(arg + " takes " + flag->accepts + ", not \"" + value + "\"");
        } else if (arg == "-h" || arg == "--help") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--man") {
            options->man = true;
        } else if (arg == "--listen") {
            options->listen = true;
        } else if (arg == "--raw" && options->command != "raw") {
            options->formatGiven = true;
            options->format = ovtools::OutputFormat::Raw;
        } else if (arg == "--exit-on-loss") {
            options->exitOnLoss = true;
        } else if (arg == "--paste") {
            options->wedgeFlags = true;
            options->wedge.paste = true;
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

// Flags that belong to some commands only.
bool CheckFlagsFit(const Options& options)
{
    const std::string& c = options.command;
    if ((options.count != 0 || options.timeoutS != 0) && c != "scan" && c != "wedge")
        return Complain("--count and --timeout belong to scan (and --timeout to wedge)");
    if (options.count != 0 && c == "wedge")
        return Complain("--count does not work with wedge: a typed barcode leaves no mark where it ends; use "
                        "scan --listen --count N to count");
    if ((options.listen || options.formatGiven) && c != "scan")
        return Complain("--listen, --format and --raw belong to scan");
    if (options.exitOnLoss && c != "wedge" && !(c == "scan" && options.listen))
        return Complain("--exit-on-loss belongs to scan --listen and wedge (the other commands always exit on a loss)");
    if (options.wedgeFlags && c != "wedge")
        return Complain("--keys, --paste, --display, --prefix, --suffix and --delay belong to wedge");
    return true;
}

bool CheckCommand(const Options& options)
{
    if (options.help || options.version || options.man)
        return true;
    if (options.port.empty())
        return Complain("--port PATH is needed (see --help)");
    struct Shape {
        const char* name;
        size_t args;
    };
    static const Shape kShapes[] = {{"info", 0}, {"get", 1}, {"set", 2}, {"raw", 1}, {"scan", 0}, {"wedge", 0}};
    for (const Shape& shape : kShapes) {
        if (options.command != shape.name)
            continue;
        if (options.args.size() != shape.args)
            return Complain(options.command + " takes " + std::to_string(shape.args) + " argument(s) (see --help)");
        return CheckFlagsFit(options) && CheckCommandWords(options);
    }
    return Complain(options.command.empty() ? "a command is needed: info, get, set, raw, scan or wedge (see --help)"
                                            : "unknown command " + options.command + " (see --help)");
}

// A registry file must be a file, or a new one in a folder that exists and takes files.
bool CheckRegistry(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status))
            return Complain("--registry " + path + " is not a file (a directory or a device)");
        if (access(path.c_str(), R_OK | W_OK) != 0)
            return Complain("--registry " + path + " cannot be read and written: " + std::strerror(errno));
        return true;
    }
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, error))
        return Complain("--registry " + path + ": the folder " + folder.string() + " does not exist");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return Complain("--registry " + path + ": the folder " + folder.string() + " is not writable");
    return true;
}

// ------------------------------------------------------------------ shared with the library's threads

// What the signal thread, the relay's thread, the reader thread (through the
// callback), the message pump and the main thread share.
struct Session {
    std::mutex mutex;
    std::condition_variable changed;  // any field below changed
    bool stop = false;                // Ctrl-C, a stop signal, or standard output closed
    bool lost = false;                // the port went away and has not come back
    std::string lostWhy;              // what the relay saw
    uint8_t status = 0;               // the status byte of the last reply; 0 none since the reset
    std::deque<std::string> frames;   // barcode frames seen on the line, not yet handed over
    ovtools::OutputFormat format = ovtools::OutputFormat::Text;  // how barcodes are printed
    int wanted = 0;                   // barcodes to print, 0 without end
    int printed = 0;                  // barcodes printed
    int eventsSinceTrigger = 0;       // barcodes and no-reads since the last trigger frame
};

Session g_session;
// The wedge's output broke (the X server went away, the uinput device failed).
std::atomic<bool> g_desktopFailed{false};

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

bool Lost()
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    return g_session.lost;
}

ovtools::LineRelay::Listener RelayListener()
{
    ovtools::LineRelay::Listener listener;
    listener.reply = [](uint8_t status) {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.status = status;
    };
    listener.data = [](const std::string& frame) {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        if (g_session.frames.size() >= kFramesKept)
            g_session.frames.pop_front();
        g_session.frames.push_back(frame);
    };
    listener.lost = [](const std::string& why) {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.lost = true;
        g_session.lostWhy = why;
        g_session.changed.notify_all();
    };
    return listener;
}

// On the library's reader thread; the text is only valid during the call.
void OnBarcode(int symbologyId, const OVWCHAR* text)
{
    const auto now = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> lock(g_session.mutex);
    ++g_session.eventsSinceTrigger;
    g_session.changed.notify_all();
    // Frames the library never handed over (those that came before it
    // opened the port) are passed by.
    std::string frame;
    while (!g_session.frames.empty() && frame.empty()) {
        if (ovtools::FrameCarries(g_session.frames.front(), text))
            frame = g_session.frames.front();
        g_session.frames.pop_front();
    }
    if (g_session.stop || (g_session.wanted != 0 && g_session.printed >= g_session.wanted))
        return;
    const std::string line = ovtools::FormatBarcode({now, symbologyId, text, frame}, g_session.format);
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
            std::fprintf(stderr, "ovscan: no read\n");
            std::lock_guard<std::mutex> lock(g_session.mutex);
            ++g_session.eventsSinceTrigger;
            g_session.changed.notify_all();
        }
    }

    void* m_window;                   // the window the library posts to
    std::atomic<bool> m_quit{false};  // asks Run to end after its current wait
    std::thread m_thread;             // runs Run
};

// ------------------------------------------------------------------ the engine through the library

// What a transaction brought back.
struct Reply {
    std::u16string text;  // without the status byte
    uint8_t status = 0;   // ACK, NAK or ENQ as the line carried it; 0 when the relay saw none
};

// Sends command text; false when the engine did not answer in time.
bool Transact(const std::string& text, Reply* reply)
{
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.status = 0;
    }
    OVWCHAR buffer[OVSCANNER_REPLY_CHARS];
    buffer[0] = kUntouched;
    std::u16string command = U16(text);
    if (OVScannerSetCommandString(command.c_str(), buffer) != 1 || buffer[0] == kUntouched)
        return false;
    buffer[OVSCANNER_REPLY_CHARS - 1] = 0;
    reply->text = buffer;
    std::lock_guard<std::mutex> lock(g_session.mutex);
    reply->status = g_session.status;
    return true;
}

const char* StatusName(uint8_t status)
{
    return status == kAck ? "ACK" : status == kNak ? "NAK" : status == kEnq ? "ENQ" : "no status";
}

// 0 for ACK; else says what the engine meant and gives the exit code. sent
// is what the user asked for, frameText the menu text that went out.
int Judge(const std::string& sent, const std::string& frameText, const Reply& reply)
{
    if (reply.status == kNak) {
        // Where the engine's menu gives the setting a range, say it.
        const std::string range = ovtools::RangeOfRefusedValue(frameText);
        return Fail(kExitFailure, "the engine refused " + sent + " (NAK): " +
                                      (range.empty() ? std::string("not a value it takes") : range));
    }
    if (reply.status == kEnq)
        return Fail(kExitUnknown, "the engine does not know " + sent + " (ENQ)");
    return kExitOk;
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
    if (Lost()) {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        return Fail(kExitLost, "lost the engine: " + g_session.lostWhy);
    }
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
    Reply reply;
    std::string powerMode = "(no answer)";
    if (Transact("PWRMOD?", &reply) && !ValueOf("PWRMOD", reply.text, &powerMode))
        powerMode = "(reply \"" + Printable(reply.text.c_str()) + "\", " + StatusName(reply.status) + ")";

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
        if (StopRequested() || Lost())
            break;
    }
    return Lost() ? NoAnswer() : kExitOk;
}

int RunGet(const std::string& word)
{
    const std::string command = Upper(word);
    // The version text is asked for without a query mark and comes without an echo.
    const bool freeText = command == "REVINF";
    const std::string sent = freeText ? command : command + "?";
    Reply reply;
    if (!Transact(sent, &reply))
        return NoAnswer();
    if (int refused = Judge(sent, sent, reply))
        return refused;
    std::string value = Printable(reply.text.c_str());
    if (!freeText && !ValueOf(command, reply.text, &value))
        return Fail(kExitFailure, "unexpected reply to " + sent + ": \"" + Printable(reply.text.c_str()) + "\"");
    std::printf("%s\n", value.c_str());
    return kExitOk;
}

int RunSet(const std::string& word, const std::string& value)
{
    const std::string command = Upper(word);
    Reply reply;
    if (!Transact(command + value, &reply))
        return NoAnswer();
    if (int refused = Judge(command + " " + value, command + value, reply))
        return refused;
    // An engine that acknowledges may still keep its old value; reading it back tells.
    std::string now;
    if (!Transact(command + "?", &reply))
        return NoAnswer();
    if (!ValueOf(command, reply.text, &now))
        return Fail(kExitFailure, "unexpected reply to " + command + "?: \"" + Printable(reply.text.c_str()) + "\"");
    if (now != value)
        return Fail(kExitFailure, "the engine did not take " + command + " " + value + " (it reads " + now + ")");
    std::printf("%s %s\n", command.c_str(), now.c_str());
    return kExitOk;
}

int RunRaw(const std::string& text)
{
    Reply reply;
    if (!Transact(text, &reply))
        return NoAnswer();
    std::printf("%s\t%s\n", Printable(reply.text.c_str()).c_str(), StatusName(reply.status));
    std::fflush(stdout);
    return Judge(text, text, reply);
}

// ------------------------------------------------------------------ scan

// Where every wait of a scan ends: Ctrl-C, the count, the deadline or a lost port.
class ScanLimits {
public:
    ScanLimits(int count, double timeoutS, Clock::time_point start)
        : m_hasDeadline(timeoutS > 0),
          m_deadline(start + std::chrono::microseconds(static_cast<long long>(timeoutS * 1e6)))
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.wanted = count;
    }

    // Waits with the session locked until the limits or the predicate; until at most.
    template <typename Predicate>
    void WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point until, Predicate predicate) const
    {
        if (m_hasDeadline && m_deadline < until)
            until = m_deadline;
        g_session.changed.wait_until(lock, until, [&] { return FinishedLocked() || predicate(); });
    }

    bool FinishedLocked() const
    {
        return g_session.stop || g_session.lost || (g_session.wanted != 0 && g_session.printed >= g_session.wanted) ||
               (m_hasDeadline && Clock::now() >= m_deadline);
    }

    bool Finished() const
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        return FinishedLocked();
    }

    int Result(int count) const
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        if (g_session.wanted != 0 && g_session.printed < g_session.wanted && !g_session.stop && !g_session.lost) {
            Complain("the time-out came before " + std::to_string(count) + " barcodes");
            return kExitTooFew;
        }
        return kExitOk;
    }

private:
    const bool m_hasDeadline;            // --timeout was given
    const Clock::time_point m_deadline;  // when it all ends without the count
};

// Triggers until the limits; the engine stops on its own after each read or
// at its own time-out, so each attempt lasts until one of those. The trigger
// frames get no reply and so are sent without waiting for one.
void TriggerUntilDone(ovtools::LineRelay& relay, const ScanLimits& limits, int engineTimeoutMs,
                      const std::string& announce)
{
    const bool engineStops = engineTimeoutMs > 0;  // 0: the engine scans until told to stop
    const auto window = std::chrono::milliseconds(engineTimeoutMs + kScanGraceMs);
    bool maybeScanning = false;  // a trigger may still have the engine scanning
    bool announced = false;      // the user was told that scanning began
    while (!limits.Finished()) {
        {
            std::lock_guard<std::mutex> lock(g_session.mutex);
            g_session.eventsSinceTrigger = 0;
        }
        relay.Send(ovsupport::kTriggerOnFrame);
        if (!announced)
            std::fputs(announce.c_str(), stderr);
        announced = true;
        maybeScanning = true;
        const Clock::time_point attemptEnd = engineStops ? Clock::now() + window : Clock::time_point::max();
        std::unique_lock<std::mutex> lock(g_session.mutex);
        limits.WaitUntil(lock, attemptEnd, [] { return g_session.eventsSinceTrigger > 0; });
        if (g_session.eventsSinceTrigger > 0 || Clock::now() >= attemptEnd)
            maybeScanning = false;
    }
    if (maybeScanning)
        relay.Send(ovsupport::kTriggerOffFrame);
}

void ListenUntilDone(const ScanLimits& limits)
{
    std::unique_lock<std::mutex> lock(g_session.mutex);
    limits.WaitUntil(lock, Clock::time_point::max(), [] { return false; });
}

// ------------------------------------------------------------------ opening, losing and finding the port again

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

int OpenLibrary(const Options& options)
{
    if (OVScannerOpen(0) == 1)
        return kExitOk;
    OVWCHAR reason[512] = {0};  // the library's own words for what failed
    OVPlatformGetOpenFailure(reason, 512);
    OVScannerClose(0);
    if (Lost())
        return NoAnswer();
    return Fail(kExitFailure, "the library could not open the scanner on " + options.port +
                                  (reason[0] != 0 ? ": " + Printable(reason) : std::string()));
}

// Waits until the port is back with an engine that answers, and takes it up
// again; false when stopped first.
bool FindPortAgain(const Options& options, ovtools::LineRelay& relay)
{
    std::string last;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(g_session.mutex);
            g_session.changed.wait_for(lock, std::chrono::milliseconds(kReconnectPollMs),
                                       [] { return g_session.stop; });
            if (g_session.stop)
                return false;
        }
        ovtools::PortReport report = ovtools::CheckPort(options.port, kProbeMs);
        std::string error = report.message;
        if (report.state == ovtools::PortState::Ready && relay.Reopen(&error)) {
            std::lock_guard<std::mutex> lock(g_session.mutex);
            g_session.lost = false;
            g_session.frames.clear();
            std::fprintf(stderr, "ovscan: %s is back\n", options.port.c_str());
            return true;
        }
        if (error != last)
            std::fprintf(stderr, "ovscan: waiting for %s: %s\n", options.port.c_str(), error.c_str());
        last = error;
    }
}

// What one open of the library delivers: barcodes to the callback, or the wedge's keys.
int Deliver(const Options& options, ovtools::LineRelay& relay, const ScanLimits& limits, ovwedge::Wedge* wedge)
{
    int engineTimeoutMs = 0;
    if (!options.listen && wedge == nullptr && OVScannerGetTimeOut(&engineTimeoutMs) != 1)
        return NoAnswer();
    void* window = OVPlatformCreateWindow(u"ovscan");
    {
        MessagePump pump(window);
        OVScannerSetWindow(window);
        if (wedge != nullptr) {
            // The receive type last, after the open that put the library back
            // to messages: a barcode typed from then on has its prefix and suffix.
            const std::string& p = options.prefix;
            const std::string& s = options.suffix;
            OVScannerSetPrefix1(p.size() > 0 ? static_cast<unsigned char>(p[0]) : 0);
            OVScannerSetPrefix2(p.size() > 1 ? static_cast<unsigned char>(p[1]) : 0);
            OVScannerSetSuffix1(s.size() > 0 ? static_cast<unsigned char>(s[0]) : 0);
            OVScannerSetSuffix2(s.size() > 1 ? static_cast<unsigned char>(s[1]) : 0);
            if (options.delayMs >= 0)
                OVScannerSetDelay(4, options.delayMs);
            OVScannerSetReceiveType(wedge->ReceiveType());
        } else {
            OVScannerScanStart(&OnBarcode);
        }
        const std::string announce = std::string("ovscan: ") +
                                     (wedge ? "typing barcodes" : options.listen ? "listening" : "scanning") + " on " +
                                     options.port + " (Ctrl-C stops)\n";
        if (options.listen || wedge != nullptr) {
            std::fputs(announce.c_str(), stderr);
            ListenUntilDone(limits);
        } else {
            TriggerUntilDone(relay, limits, engineTimeoutMs, announce);
        }
        OVScannerScanStop();
        OVScannerSetWindow(nullptr);
    }
    OVPlatformDestroyWindow(window);
    return kExitOk;
}

int ReportLoss()
{
    std::lock_guard<std::mutex> lock(g_session.mutex);
    Complain("lost the engine: " + g_session.lostWhy);
    return kExitLost;
}

// scan and wedge: delivers until the limits; a listening command that loses
// the port waits for it and goes on, unless told to exit.
int RunDelivery(const Options& options, ovtools::LineRelay& relay, Clock::time_point start)
{
    std::unique_ptr<ovwedge::Wedge> wedge;
    if (options.command == "wedge") {
        std::string error;
        wedge = ovwedge::Wedge::Start(
            options.wedge, [](const std::string& notice) { Complain(notice); },
            [](const std::string& failure) {
                Complain("the desktop output failed: " + failure);
                g_desktopFailed = true;
                RequestStop();
            },
            &error);
        if (!wedge)
            return Fail(kExitDesktop, error);
    }
    const bool survives = (options.listen || wedge) && !options.exitOnLoss;
    ScanLimits limits(options.count, options.timeoutS, start);
    for (;;) {
        int result = OpenLibrary(options);
        if (result == kExitOk)
            result = Deliver(options, relay, limits, wedge.get());
        OVScannerClose(0);
        if (g_desktopFailed)
            return kExitDesktop;
        if (!Lost())
            return result != kExitOk ? result : limits.Result(options.count);
        ReportLoss();
        if (!survives)
            return kExitLost;
        if (!FindPortAgain(options, relay))
            return kExitOk;
    }
}

// ------------------------------------------------------------------ main

int RunCommand(const Options& options, ovtools::LineRelay& relay, Clock::time_point start)
{
    if (options.command == "scan" || options.command == "wedge")
        return RunDelivery(options, relay, start);
    if (int failed = OpenLibrary(options))
        return failed;
    int result = kExitOk;
    if (options.command == "info")
        result = RunInfo(options.port);
    else if (options.command == "get")
        result = RunGet(options.args[0]);
    else if (options.command == "set")
        result = RunSet(options.args[0], options.args[1]);
    else
        result = RunRaw(options.args[0]);
    OVScannerClose(0);
    if (StopRequested())
        return kExitInterrupted;
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (OvPrintVersionIfAsked(argc, argv, "ovscan"))
        return 0;
    const Clock::time_point start = Clock::now();  // --timeout counts from here
    Options options;
    if (!ParseArgs(argc, argv, &options) || !CheckCommand(options))
        return kExitUsage;
    if (options.help || options.man) {
        std::fputs(options.man ? ovtools::ManPage("ovscan", "a barcode engine from the command line", kUsage).c_str()
                               : kUsage,
                   stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("ovscan %s\n", OVSCANNER_VERSION);
        return kExitOk;
    }
    if (!options.registry.empty() && !CheckRegistry(options.registry))
        return kExitRegistry;
    g_session.format = options.format;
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
    ovtools::LineRelay relay(RelayListener());
    std::string error;
    if (!relay.Start(options.port, &error)) {
        // Taken since the check, or gone.
        ovtools::PortReport again = ovtools::CheckPort(options.port, 0);
        return Fail(again.state != ovtools::PortState::Ready ? ExitFor(again.state) : kExitFailure, error);
    }
    ovtools::PrivateDevices devices;
    if (!devices.Make(relay.LibrarySide(), options.registry, &error))
        return Fail(kExitFailure, error);
    return RunCommand(options, relay, start);
}
