// The simulated scan engine on its own: a pseudo-terminal that answers like
// the engine, for ovscan, the library or any serial terminal. Serves until
// Ctrl-C. Without a library in this process there is no board: the engine
// scans on the serial trigger frames and on --scan-every.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Arguments.h"
#include "CommandLine.h"
#include "LineBytes.h"
#include "ManPage.h"
#include "SimEngine.h"
#include "StopSignals.h"
#include "Symbologies.h"
#include "VcdTrace.h"
#include "ovscanner_version.h"

namespace {

using Clock = std::chrono::steady_clock;

// The numbers are also written out under "Exit codes:" in kUsage; change both together.
enum ExitCode { kExitOk = 0, kExitUsage = 1, kExitBarcodeFile = 2, kExitFailure = 5 };

// How long the main loop sleeps at most when it has periodic work, ms.
const int kTickMs = 100;
// Line records closer than this belong to one burst in the verbose log, us.
const uint64_t kBurstGapUs = 20000;

const char kSynopsis[] = "[options]";

const char kDescription[] =
    "Creates a pseudo-terminal, prints its path on the first line, and serves the\n"
    "simulated scan engine on it (9600 8N1) until Ctrl-C, SIGTERM or SIGHUP. Point\n"
    "ovscan, the library (OVSCANNER_DEVICES, printed too) or any serial terminal at it.\n"
    "Each reply comes after the frame that asked for it could have crossed a 9600 baud\n"
    "line. Like an engine, it refuses what it does not take: a value outside a\n"
    "setting's range or set of values, or a non-number for a number, gets NAK; a\n"
    "command it does not know gets ENQ.";

const char kFooter[] =
    "Examples:\n"
    "  ovscan-sim --barcode code128:OV-0042 --barcode ean13:4006381333931\n"
    "  ovscan-sim --link /tmp/engine --barcodes codes.txt --repeat --trace session.vcd\n"
    "  ovscan-sim --initialised --scan-every 1000 --barcode 12:HELLO --repeat\n"
    "  ovscan-sim --silent                    # an engine that never answers\n"
    "\n"
    "Exit codes:\n"
    "  0                    stopped by a signal\n"
    "  1                    usage: unknown option, bad value\n"
    "  2                    --barcodes names no readable file\n"
    "  5                    the pseudo-terminal, the link or the trace could not be made\n";

// data can contain zero bytes, since \x00 is a valid escape, so it must be handled by its length
// and not as a C string.
struct QueuedBarcode {
    int symbology;     // reported number
    std::string data;  // the decoded bytes
};

struct Config {
    ovsim::SimOptions sim;                    // engine options fixed at start
    std::vector<QueuedBarcode> barcodes;      // in scan order
    bool repeat = false;                      // queue the list again when it runs out
    int scanEveryMs = 0;                      // scan period without a trigger, ms; 0: only on triggers
    std::string versionText;                  // the REVINF reply; empty: the engine's own
    bool silent = false;                      // answer no frame
    uint8_t status = ovsupport::kAck;  // status byte of every reply
    int splitPieces = 1;                      // writes per reply
    int splitPauseMs = 0;                     // pause between two of them, ms
    std::string linkPath;                     // extra name of the line; empty: none
    std::string tracePath;                    // .vcd written at exit; empty: none
    bool verbose = false;                     // show the line on standard error
    bool help = false;                        // --help was asked for
    bool version = false;                     // --version
    bool man = false;                         // --man
    bool barcodeFileUnreadable = false;       // --barcodes named no readable file
};

// The constant false lets a failing check report and leave in one statement, as in return
// Complain(...).
bool Complain(const std::string& message)
{
    std::fprintf(stderr, "ovscan-sim: %s\n", message.c_str());
    return false;
}

using ovtools::ParseInt;

// DATA with its \xNN and \\ escapes resolved; false on a broken escape.
bool Unescape(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // A doubled backslash is tested first and used up whole, so \\x41 gives a backslash
        // followed by the plain text x41.
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            *out += '\\';
            ++i;
            continue;
        }
        // All four characters must be present before two of them are read as digits. For \x41 at
        // the end of the text, i + 3 is the last index; high is 4, low is 1, and the byte is 4 *
        // 16 + 1 = 65, the letter A.
        int high = i + 3 < text.size() && text[i + 1] == 'x' ? ovsim::HexDigit(text[i + 2]) : -1;
        int low = high >= 0 ? ovsim::HexDigit(text[i + 3]) : -1;
        // low is also -1 when high is, so this one test catches a lone backslash at the end, an
        // unknown escape such as \n, and missing or bad hex digits.
        if (low < 0)
            return false;
        *out += static_cast<char>(high * 16 + low);
        // Three here and one from the loop step over the four characters of the escape.
        i += 3;
    }
    return true;
}

// "SYM:DATA"; where says where the text came from, for the message.
bool ParseBarcode(const std::string& text, const std::string& where, std::vector<QueuedBarcode>* barcodes)
{
    // Only the first colon separates, so the data may hold more of them: "code128:A:B" queues
    // "A:B". Nothing after the colon gives a barcode with empty data.
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return Complain(where + ": expected SYM:DATA, got \"" + text + "\"");
    int symbology = ovtools::ParseReportedSymbology(text.substr(0, colon));
    if (symbology < 0)
        return Complain(where + ": no symbology \"" + text.substr(0, colon) + "\" in the table; it has " +
                        ovtools::ReportedNames());
    std::string data;
    if (!Unescape(text.substr(colon + 1), &data))
        return Complain(where + ": broken escape in \"" + text.substr(colon + 1) + "\" (use \\xNN or \\\\)");
    // Reached only when both halves are good, so a refused entry leaves the list as it was.
    barcodes->push_back(QueuedBarcode{symbology, data});
    return true;
}

bool ReadBarcodeFile(const std::string& path, std::vector<QueuedBarcode>* barcodes, bool* unreadable)
{
    std::error_code error;
    // Opening a directory as a stream can succeed on Linux and then yield no lines, which would
    // pass for an empty file. A missing path gives false here and is reported by the open below.
    if (std::filesystem::is_directory(path, error)) {
        *unreadable = true;
        return Complain("--barcodes " + path + " is a directory, not a file");
    }
    std::ifstream file(path);
    if (!file) {
        *unreadable = true;
        return Complain("--barcodes cannot read " + path + ": " + std::strerror(errno));
    }
    std::string line;
    // Blank and comment lines count too, so the number in a message is the line number an editor
    // shows.
    for (int number = 1; std::getline(file, line); ++number) {
        // getline leaves the CR of a CRLF file in place, and it would otherwise become the last
        // byte of the barcode.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Leading blanks are dropped, but trailing ones stay part of the data. A # is a comment
        // only as the first visible character: "code128:A#1" keeps its #.
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // A bad entry leaves *unreadable false, so main exits with the usage code and not with the
        // one for the file.
        if (!ParseBarcode(line.substr(first), path + ":" + std::to_string(number), barcodes))
            return false;
    }
    return true;
}

bool ParseSplit(const std::string& text, Config* config)
{
    // "3:20" gives 3 writes with 20 ms between them. A bad second half can leave splitPieces
    // already changed, which does no harm because ParseArgs then fails as a whole.
    size_t colon = text.find(':');
    return colon != std::string::npos && ParseInt(text.substr(0, colon), 1, 1024, &config->splitPieces) &&
           ParseInt(text.substr(colon + 1), 0, 60000, &config->splitPauseMs);
}

// A value that does not fit: what the option takes, said as the whole error.
void Refuse(const std::string& sentence)
{
    throw ovtools::UsageError(sentence);
}

// Thrown by a value whose mistake was said where it was found (a barcode, a barcode file).
struct AlreadySaid {};

// Every option, in the order of the help; the values are taken into config.
void Define(ovtools::CommandLine& line, Config* config)
{
    const std::string missing = " (see --help)";
    line.Group("Barcodes");
    line.AddValue("--barcode", "SYM:DATA",
                  "queue a barcode, scanned one per serial trigger frame SYN T CR,\n"
                  "in order; SYM is a number or a name of the symbology table\n"
                  "(9, code128, \"EAN-13\"); DATA may hold \\xNN for any byte and\n"
                  "\\\\ for a backslash; repeatable",
                  missing, [config](const std::string& v) {
                      if (!ParseBarcode(v, "--barcode", &config->barcodes))
                          throw AlreadySaid();
                  });
    line.AddValue("--barcodes", "FILE", "queue one SYM:DATA per line ('#' starts a comment)", missing,
                  [config](const std::string& v) {
                      if (!ReadBarcodeFile(v, &config->barcodes, &config->barcodeFileUnreadable))
                          throw AlreadySaid();
                  });
    line.AddFlag("--repeat", "start the list again whenever it runs out", [config] { config->repeat = true; });
    line.AddValue("--scan-every", "MS",
                  "also scan the next barcode every MS ms without a trigger\n"
                  "(1 to 3600000; for serial terminals and ovscan scan --listen);\n"
                  "with no barcode queued, or when the last one is sent without\n"
                  "--repeat, it says so on standard error and sends nothing",
                  missing, [config](const std::string& v) {
                      if (!ParseInt(v, 1, 3600000, &config->scanEveryMs))
                          Refuse("--scan-every takes a whole number of milliseconds from 1 to 3600000");
                  });
    line.AddValue("--version-text", "TEXT", "the engine's REVINF reply", missing,
                  [config](const std::string& v) { config->versionText = v; });

    line.Group("Engine state and faults");
    line.AddFlag("--initialised,--initialized",
                 "start as after the library's first open (PWRMOD 1, frame\n"
                 "shape set), so barcodes carry Code ID, AIM id and ETX",
                 [config] { config->sim.initialised = true; });
    line.AddFlag("--lenient",
                 "store any value a set frame carries, and answer unknown\n"
                 "commands with NAK",
                 [config] { config->sim.strictValues = false; });
    line.AddFlag("--silent", "read frames, answer nothing", [config] { config->silent = true; });
    line.AddValue("--delay", "MS", "think time before each reply and scan (0 to 600000, default 2)", missing,
                  [config](const std::string& v) {
                      if (!ParseInt(v, 0, 600000, &config->sim.replyDelayMs))
                          Refuse("--delay takes a whole number of milliseconds from 0 to 600000");
                  });
    line.AddFlag("--nak", "end every reply with NAK instead of ACK", [config] { config->status = ovsupport::kNak; });
    line.AddFlag("--enq", "end every reply with ENQ instead of ACK", [config] { config->status = ovsupport::kEnq; });
    line.AddValue("--split", "N:MS", "send each reply in N writes (1 to 1024), MS ms apart (0 to 60000)", missing,
                  [config](const std::string& v) {
                      if (!ParseSplit(v, config))
                          Refuse("--split takes PIECES:MS, PIECES from 1 to 1024 and MS from 0 to 60000, e.g. 3:20");
                  });
    line.AddFlag("--no-dot", "no '.' after the status byte", [config] { config->sim.trailingDot = false; });
    line.AddFlag("--pace", "send at line speed (about 1.04 ms a byte)", [config] { config->sim.paceAtLineSpeed = true; });

    line.Group("Output");
    line.AddValue("--link", "PATH",
                  "also make PATH a symbolic link to the pseudo-terminal (in an\n"
                  "existing folder; an earlier link there is replaced)",
                  missing, [config](const std::string& v) { config->linkPath = v; });
    line.AddValue("--trace", "FILE",
                  "write a Value Change Dump of the session at exit (a file in\n"
                  "an existing, writable folder)",
                  missing, [config](const std::string& v) { config->tracePath = v; });
    line.AddFlag("-v,--verbose", "print what crosses the line on standard error", [config] { config->verbose = true; });
    line.AddFlag("--version", "the version of the library and tool", [config] { config->version = true; });
    line.AddFlag("--man", "this text as a manual page (roff)", [config] { config->man = true; });
    line.AddFlag("-h,--help", "this text", [config] { config->help = true; });
}

// Reads the command line into config; false after saying what is wrong
// (a barcode's own mistakes are said where they are found).
bool ParseArgs(int argc, char** argv, Config* config)
{
    ovtools::CommandLine line("ovscan-sim", kSynopsis, kDescription, kFooter);
    Define(line, config);
    try {
        line.Parse(argc, argv);
    } catch (const ovtools::UsageError& error) {
        return Complain(error.what());
    } catch (const AlreadySaid&) {
        return false;
    }
    return true;
}

std::string HelpText()
{
    Config unused;
    ovtools::CommandLine line("ovscan-sim", kSynopsis, kDescription, kFooter);
    Define(line, &unused);
    return line.Help();
}

// The extra name of the line; an existing symbolic link is replaced, anything else is left alone.
class ExtraLink {
public:
    // Covers the ways out of main that skip its own call to Remove; after that call m_path is
    // empty and this does nothing.
    ~ExtraLink() { Remove(); }

    bool Make(const std::string& path, const std::string& target)
    {
        // lstat looks at the link itself, so a dangling one left by an earlier run is found and
        // replaced; stat would report it as missing and symlink would then fail.
        struct stat info;
        if (lstat(path.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode))
                return Complain(path + " exists and is not a symbolic link; not replacing it");
            unlink(path.c_str());
        }
        if (symlink(target.c_str(), path.c_str()) != 0)
            return Complain("cannot make the link " + path + ": " + std::strerror(errno));
        // Set only after symlink succeeded, so that Remove does not touch a name this object did
        // not make.
        m_path = path;
        m_target = target;
        return true;
    }

    // Only while it still points at this line: another run may have taken the name.
    void Remove()
    {
        if (m_path.empty())
            return;
        // readlink adds no terminating zero, so the text is built from the returned length. A
        // target too long for the buffer comes back cut, does not equal m_target, and its link is
        // left alone.
        char target[4096];
        ssize_t n = readlink(m_path.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == m_target)
            unlink(m_path.c_str());
        m_path.clear();
    }

private:
    std::string m_path;    // the link made; empty when none
    std::string m_target;  // the pseudo-terminal it points at
};

// The line as people read it, one burst a line, on standard error.
class TrafficPrinter {
public:
    // Keeps a reference, so the simulator must outlive the printer; main declares them in that
    // order.
    explicit TrafficPrinter(const ovsim::Simulator& sim) : m_sim(sim) {}

    // Prints the bursts that have ended; all of them when final.
    void Print(bool final)
    {
        // The log of the whole session, of which m_printed entries are already shown. That index
        // holds only while the log grows at its end and loses nothing at its front.
        std::vector<ovsim::LineRecord> records = m_sim.LineLog();
        // Read after the log, so that a record stamped by the same clock is not later than now;
        // the unsigned difference below would otherwise wrap to a huge age.
        const uint64_t now = ovsim::MonotonicMicros();
        size_t i = m_printed;
        while (i < records.size()) {
            // A burst goes on while the direction stays the same and each gap is at most
            // kBurstGapUs. Engine records at 0, 1000 and 2000 us form one burst; the next at 30000
            // us starts another, since 28000 is more than 20000.
            size_t end = i + 1;
            while (end < records.size() && records[end].fromLibrary == records[i].fromLibrary &&
                   records[end].timeUs - records[end - 1].timeUs <= kBurstGapUs)
                ++end;
            // A burst may still be growing unless something followed it or it is old enough.
            if (!final && end == records.size() && now - records[end - 1].timeUs <= kBurstGapUs)
                break;
            std::vector<uint8_t> bytes;
            for (size_t k = i; k < end; ++k)
                bytes.insert(bytes.end(), records[k].bytes.begin(), records[k].bytes.end());
            // Zero stands for not yet set. The first burst therefore prints as 0.0 ms and the
            // others relative to it: with a base of 5000000 us, a burst at 5012500 us prints as
            // 12.5 ms.
            if (m_base == 0)
                m_base = records[i].timeUs;
            std::fprintf(stderr, "%10.1f ms  %s  %s\n", (records[i].timeUs - m_base) / 1000.0,
                         records[i].fromLibrary ? "to engine  " : "from engine", ovsim::Printable(bytes).c_str());
            i = end;
        }
        // Stops at the start of a burst that was held back, so the next call groups it afresh and
        // prints it in one line.
        m_printed = i;
    }

private:
    const ovsim::Simulator& m_sim;  // whose line log is shown
    size_t m_printed = 0;  // records already shown
    uint64_t m_base = 0;   // time of the first record shown, us
};

// The trace is written at exit: its folder must exist and take files, and the path be no directory.
bool CheckTracePath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(path, error))
        return Complain("--trace " + path + " is a directory, not a file");
    // A bare file name such as "session.vcd" has an empty parent path, which stands for the
    // current directory.
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, error))
        return Complain("--trace " + path + ": the folder " + folder.string() + " does not exist");
    // The folder needs write permission to take a new file and search permission to reach it; a
    // file already there must be writable itself. The tests stop at the first refusal, so errno
    // belongs to the access call that failed.
    if (access(folder.c_str(), W_OK | X_OK) != 0 || (fs::exists(path, error) && access(path.c_str(), W_OK) != 0))
        return Complain("--trace " + path + " cannot be written: " + std::strerror(errno));
    return true;
}

// Checks only the folder. What already stands at the path itself is judged by ExtraLink::Make,
// when the link is made.
bool CheckLinkPath(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, error))
        return Complain("--link " + path + ": the folder " + folder.string() + " does not exist");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return Complain("--link " + path + ": the folder " + folder.string() + " is not writable");
    return true;
}

// Appends behind whatever is still queued, so Serve can call it again to lengthen a running list.
void QueueAll(ovsim::Simulator& sim, const std::vector<QueuedBarcode>& barcodes)
{
    for (const QueuedBarcode& b : barcodes)
        sim.QueueBarcode(b.symbology, b.data);
}

// Serves until a stop signal; the periodic work runs between the waits.
void Serve(ovsim::Simulator& sim, const Config& config, TrafficPrinter* printer)
{
    const bool periodic = config.verbose || config.repeat || config.scanEveryMs > 0;
    Clock::time_point nextScan = Clock::now() + std::chrono::milliseconds(config.scanEveryMs);
    bool toldEmpty = false;  // the list ran out and --scan-every said so
    for (;;) {
        int waitMs = -1;
        if (periodic) {
            waitMs = kTickMs;
            if (config.scanEveryMs > 0) {
                auto untilScan = std::chrono::duration_cast<std::chrono::milliseconds>(nextScan - Clock::now());
                waitMs = static_cast<int>(std::max<long long>(0, std::min<long long>(waitMs, untilScan.count())));
            }
        }
        int signal = ovtools::WaitForStopSignal(waitMs);
        if (signal != 0 && signal != SIGUSR1)
            return;
        if (config.repeat && !config.barcodes.empty() && sim.QueuedBarcodes() < config.barcodes.size())
            QueueAll(sim, config.barcodes);
        if (config.scanEveryMs > 0 && Clock::now() >= nextScan) {
            if (sim.QueuedBarcodes() > 0)
                sim.Trigger();
            // Said once: the periods from now on pass with nothing to send.
            if (sim.QueuedBarcodes() == 0 && !config.barcodes.empty() && !config.repeat && !toldEmpty) {
                Complain("--scan-every: the last queued barcode is sent; nothing more is sent (--repeat starts "
                         "the list again)");
                toldEmpty = true;
            }
            nextScan += std::chrono::milliseconds(config.scanEveryMs);
        }
        if (config.verbose)
            printer->Print(false);
    }
}

// main calls this before it prints the path, so a client that waits for that line meets the faults
// from its first frame.
void ApplyFaults(ovsim::Simulator& sim, const Config& config)
{
    sim.SetSilent(config.silent);
    sim.SetReplyStatus(config.status);
    sim.SetSplitWrites(config.splitPieces, config.splitPauseMs);
    if (!config.versionText.empty())
        sim.SetVersionText(config.versionText);
}

}  // namespace

int main(int argc, char** argv)
{
    Config config;
    config.sim.strictValues = true;  // an engine refuses what it does not take
    if (!ParseArgs(argc, argv, &config))
        return config.barcodeFileUnreadable ? kExitBarcodeFile : kExitUsage;
    if (config.help || config.man) {
        const std::string help = HelpText();
        std::fputs(config.man ? ovtools::ManPage("ovscan-sim", "a simulated barcode engine on a pseudo-terminal",
                                                 help).c_str()
                              : help.c_str(),
                   stdout);
        return kExitOk;
    }
    if (config.version) {
        std::printf("ovscan-sim %s\n", OVSCANNER_VERSION);
        return kExitOk;
    }
    // Found out now rather than after a whole session.
    if (!config.tracePath.empty() && !CheckTracePath(config.tracePath))
        return kExitFailure;
    if (!config.linkPath.empty() && !CheckLinkPath(config.linkPath))
        return kExitFailure;
    ovtools::BlockStopSignals();

    config.sim.installBoard = false;  // the library, if any, runs in another process
    ovsim::Simulator sim(config.sim);
    if (!sim.Start()) {
        Complain("cannot start the engine: " + sim.LastError());
        return kExitFailure;
    }
    ApplyFaults(sim, config);
    QueueAll(sim, config.barcodes);
    ExtraLink link;
    if (!config.linkPath.empty() && !link.Make(config.linkPath, sim.PtyPath()))
        return kExitFailure;

    const std::string port = config.linkPath.empty() ? sim.PtyPath() : config.linkPath;
    std::printf("%s\n", sim.PtyPath().c_str());
    std::printf("try: ovscan --port %s info   (library: OVSCANNER_DEVICES=%s; a serial terminal: 9600 8N1)"
                "; Ctrl-C stops\n",
                port.c_str(), sim.DevicesDir().c_str());
    std::fflush(stdout);

    // A period with nothing to scan would otherwise pass without a word.
    if (config.scanEveryMs > 0 && config.barcodes.empty())
        Complain("--scan-every " + std::to_string(config.scanEveryMs) +
                 " has no barcode to send: queue some with --barcode SYM:DATA or --barcodes FILE");

    TrafficPrinter printer(sim);
    Serve(sim, config, &printer);
    if (config.verbose)
        printer.Print(true);

    int code = kExitOk;
    std::string error;
    if (!config.tracePath.empty() && !ovsim::WriteVcd(sim, config.tracePath, &error)) {
        Complain(error);
        code = kExitFailure;
    }
    std::fprintf(stderr, "ovscan-sim: %zu frames received, %d barcodes sent\n", sim.ReceivedFrames().size(),
                 sim.BarcodesSent());
    link.Remove();
    sim.Stop();
    return code;
}
