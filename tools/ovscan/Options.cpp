/*
 * Turns the command line into an Options value and refuses, with a message, whatever does not fit
 * before the port is opened. ParseOptions registers the commands and options on an
 * ovtools::CommandLine whose callbacks write straight into the caller's Options; it then copies
 * the command and its words, looks for a port and lets CheckCommand judge the combination. A
 * callback tests one value by itself, while rules between options and commands wait until parsing
 * is over. HelpText runs the same Define, so help and parser share one set of definitions.
 * CheckRegistry stands apart: main calls it after a successful parse, and it looks at the file
 * system.
 */
#include "Options.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Arguments.h"
#include "CommandLine.h"
#include "Session.h"
#include "Symbologies.h"

namespace ovscan {
namespace {

// Longest command text the library sends.
const size_t kMaxCommandChars = 255;

const char kSynopsis[] = "--port PATH [options] COMMAND [--] [ARGS]";

// The last sentence states the search order that FindPort carries out, so the two have to change
// together.
const char kDescription[] =
    "Talks to the barcode engine on PATH (a serial port such as /dev/ttyUSB0, or the\n"
    "pseudo-terminal of ovscan-sim) through the scanner library, at 9600 8N1.\n"
    "Every word after -- is the command's own, one that starts with - too\n"
    "(ovscan set AOSMPT -- -5). Without --port the port is $OVSCAN_PORT, and\n"
    "without that the port = PATH line of the configuration file.";

// The exit codes and limits in this text are typed by hand. Nothing ties them to the constants the
// program returns, so a new or changed code needs its line here too.
const char kFooter[] =
    "Examples:\n"
    "  ovscan --port /dev/ttyUSB0 info\n"
    "  ovscan --port /dev/ttyUSB0 get C39ENA\n"
    "  ovscan --port /dev/ttyUSB0 set AOSMPT 5000\n"
    "  ovscan --port /dev/ttyUSB0 raw REVINF\n"
    "  ovscan --port /dev/ttyUSB0 scan --count 1 --timeout 10\n"
    "  ovscan --port /dev/ttyUSB0 scan --listen --format json >> scans.jsonl\n"
    "  ovscan --port /dev/ttyUSB0 wedge --keys uinput --suffix '\\t'\n"
    "  ovscan --port /dev/ttyUSB0 serve --http-port 8470\n"
    "  ovscan --port /dev/ttyUSB0 --registry lib.reg profile save bench.json\n"
    "  ovscan --port /dev/ttyUSB1 profile apply --dry-run bench.json\n"
    "  ovscan --port /dev/ttyUSB0 bridge --broker mqtts://hub --station bench-3 \\\n"
    "      --username bench-3 --password-file /etc/ovscan/bench-3.pw --ca /etc/ovscan/ca.pem\n"
    "  ovscan-sim --link /tmp/engine --barcode code128:OV-1 &  ovscan --port /tmp/engine scan\n"
    "\n"
    "Environment:\n"
    "  OVSCAN_PORT          the port when --port is not given\n"
    "  OVSCAN_MQTT_PASSWORD bridge: the broker's password when --password-file is not given\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/ovscan/config\n"
    "                       the port when neither --port nor OVSCAN_PORT names one,\n"
    "                       as a line \"port = /dev/ttyUSB0\" (default folder:\n"
    "                       ~/.config; '#' starts a comment)\n"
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
    "  11                   profile: FILE cannot be read or written, or is not a\n"
    "                       profile (each bad entry is named)\n"
    "  12                   profile apply: the profile was saved from an engine with\n"
    "                       another version text, and --force was not given\n"
    "  13                   profile diff, apply --dry-run: the engine differs\n"
    "  14                   bridge: no broker answered within --connect-timeout\n"
    "  15                   bridge: the broker refused the login or a barcode\n"
    "  16                   bridge: the TLS handshake failed (the broker's certificate\n"
    "                       is not trusted or names another host, or ours is refused)\n"
    "  130                  interrupted by Ctrl-C (info, get, set, raw, profile)\n"
    "\n"
    "Profiles:\n"
    "profile save writes every setting the engine answers (the menu commands of\n"
    "the settings table that keep a value), its version text and the library's\n"
    "own settings (receive type, prefixes and suffixes, key delay, feedback\n"
    "types and wave paths; kept only with --registry) as JSON. profile apply\n"
    "reads each current value, writes only what differs, reads each written\n"
    "value back and prints every setting that was not unchanged: set, refused\n"
    "with the engine's status and the setting's range, not read back; it exits\n"
    "5 if anything was refused or did not read back. Each setting costs a\n"
    "transaction (a 50 ms wake pulse, the frame and the reply), so a whole\n"
    "profile takes seconds: a save, or an apply that changes nothing, is 167\n"
    "transactions, about 11 s against ovscan-sim (some 66 ms each at 9600 baud);\n"
    "each setting written adds two (the write and its read-back), and a real\n"
    "engine's reply time adds to each. A terminal shows a bar with the count and\n"
    "the time left; a pipe gets none. Ctrl-C stops between two settings.\n";

// Up to two characters: letters as they are, \r \n \t \\ \xNN, or "none".
bool ParseKeyText(const std::string& text, std::string* out)
{
    // Clearing first drops a default the caller may hold in *out, so "none" succeeds with an empty
    // text.
    out->clear();
    if (text == "none")
        return true;
    // Each round yields one decoded character. For \x41b, i goes from the backslash to the x, the
    // digits 4 and 1 give A, i += 2 puts it on the 1, and the next round reads b: the result is
    // "Ab". \x4 fails, because two digits must follow the x.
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
                // The two isxdigit tests above guarantee that std::stoi finds a number and that it
                // is at most 0xFF, so it cannot throw here.
                c = static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                return false;
        } else if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            // Reached by a backslash that ends the text and by raw bytes outside printable ASCII.
            // Such bytes can be given only in escaped form, e.g. \x1B.
            return false;
        }
        // Only \x00 can get this far as zero, since a raw zero byte is already refused as below
        // 0x20.
        if (c == 0)
            return false;
        *out += c;
    }
    // The length is counted after decoding, so \r\n is four typed characters but two here and
    // passes. An empty argument fails; "none" is the way to ask for nothing.
    return !out->empty() && out->size() <= 2;
}

// One option that takes a value: what it accepts, said in every error about it.
struct ValueOption {
    const char* name;
    const char* valueName;    // in the help: "--port PATH"
    // Completes the error sentence built in AddValue, "--port takes ..., not ...", so it has to
    // read as a noun phrase.
    const char* accepts;
    const char* description;  // in the help
    // Returns false for a value it does not take. It is a plain function pointer, so the lambdas
    // in the tables cannot capture anything and get the Options as an argument.
    bool (*apply)(const std::string& value, Options* options);
};

// The callbacks in these tables often store the value before they judge it. That does no harm,
// because a false result makes the whole parse fail.
const ValueOption kPortAndRegistry[] = {
    {"--port", "PATH", "the engine's port, e.g. /dev/ttyUSB0", "the engine's port (a serial character device)",
     [](const std::string& v, Options* o) { o->port = v; return !v.empty(); }},
    {"--registry", "FILE", "a file in an existing, writable folder",
     "keep the library's settings in FILE (a file in an existing,\n"
     "writable folder; default: a private file, removed at exit)",
     [](const std::string& v, Options* o) { o->registry = v; return !v.empty(); }},
};

// Both ranges leave out 0, because CheckFlagsFit reads a count or time-out of 0 as "not given".
const ValueOption kScanLimits[] = {
    {"--count", "N", "a whole number from 1 to 1000000", "scan: stop after N barcodes (1 to 1000000)",
     [](const std::string& v, Options* o) { return ovtools::ParseInt(v, 1, 1000000, &o->count); }},
    {"--timeout", "S", "a number of seconds from 0.001 to 1000000",
     "scan, wedge: stop S seconds after the start, wall time\n(0.001 to 1000000)",
     [](const std::string& v, Options* o) { return ovtools::ParseNumber(v, 0.001, 1e6, &o->timeoutS); }},
};

const ValueOption kFormat = {
    "--format", "F", "text or json",
    "scan: text (default) prints \"symbology (number): text\",\n"
    "with \\xNN for what is not printable and \\\\ for a\n"
    "backslash; json prints one object a line with time,\n"
    "symbology, name, text and the frame's bytes as the engine\n"
    "sent them (Code ID, AIM id, data, ETX), two lower-case hex\n"
    "digits a byte (raw)",
    [](const std::string& v, Options* o) {
        // Set even for --format text, so that CheckFlagsFit notices the option with another
        // command although the value equals the default.
        o->formatGiven = true;
        o->format = v == "json" ? ovtools::OutputFormat::Json : ovtools::OutputFormat::Text;
        return v == "json" || v == "text";
    }};

const ValueOption kKeys = {
    "--keys", "K", "x11 or uinput",
    "wedge: x11 (default; the XTest extension of $DISPLAY) or\nuinput (a kernel keyboard: the console, Wayland and X)",
    [](const std::string& v, Options* o) {
        // Every wedge option sets wedgeFlags, whatever its value. CheckFlagsFit then needs one
        // test to refuse them all with another command, and a new wedge option has to set it too.
        o->wedgeFlags = true;
        o->wedge.keys = v == "uinput" ? ovwedge::KeysThrough::Uinput : ovwedge::KeysThrough::X11;
        return v == "x11" || v == "uinput";
    }};

// The prefix and suffix are stored decoded, as the characters to type and not as the escapes the
// user wrote. A delay of 0 is a valid choice, so only wedgeFlags can tell that --delay was given.
const ValueOption kWedgeText[] = {
    {"--display", "NAME", "an X display name, e.g. :0", "wedge: the X display (default: $DISPLAY)",
     [](const std::string& v, Options* o) { o->wedgeFlags = true; o->wedge.display = v; return !v.empty(); }},
    {"--prefix", "TEXT", "up to 2 characters: printable ASCII, \\r, \\n, \\t, \\\\, \\xNN (not \\x00), or none",
     "wedge: up to 2 characters typed before each barcode: letters,\n\\r, \\n, \\t, \\xNN, or none (default: none)",
     [](const std::string& v, Options* o) { o->wedgeFlags = true; return ParseKeyText(v, &o->prefix); }},
    {"--suffix", "TEXT", "up to 2 characters: printable ASCII, \\r, \\n, \\t, \\\\, \\xNN (not \\x00), or none",
     "wedge: up to 2 characters typed after it (default: \\r,\nthe Enter key; \\n has no key on a desktop, a notice says so)",
     [](const std::string& v, Options* o) { o->wedgeFlags = true; return ParseKeyText(v, &o->suffix); }},
    {"--delay", "MS", "a whole number of milliseconds from 0 to 1000",
     "wedge: pause between two keys, 0 to 1000 ms (default: 1)",
     [](const std::string& v, Options* o) { o->wedgeFlags = true; return ovtools::ParseInt(v, 0, 1000, &o->delayMs); }},
};

// Each entry sets serve.given, which CheckFlagsFit uses to refuse these options with other
// commands. The certificate and key are only file names at this stage; CheckServe looks at whether
// they come as a pair, not at what is in them.
const ValueOption kServe[] = {
    {"--listen-address", "ADDR", "an IP address of this machine, e.g. 127.0.0.1",
     "serve: listen on ADDR (default 127.0.0.1, this machine only);\n"
     "any other needs --tls-cert and --tls-key, or --insecure-reason",
     [](const std::string& v, Options* o) { o->serve.given = true; o->serve.address = v; return !v.empty(); }},
    {"--http-port", "N", "a TCP port from 0 to 65535 (0: any free one)",
     "serve: the TCP port (default 8470; 0 any free one, printed)",
     [](const std::string& v, Options* o) { o->serve.given = true; return ovtools::ParseInt(v, 0, 65535, &o->serve.port); }},
    {"--tls-cert", "FILE", "a PEM certificate file", "serve: HTTPS with this PEM certificate (and --tls-key)",
     [](const std::string& v, Options* o) { o->serve.given = true; o->serve.certFile = v; return !v.empty(); }},
    {"--tls-key", "FILE", "a PEM private key file", "serve: the certificate's PEM private key",
     [](const std::string& v, Options* o) { o->serve.given = true; o->serve.keyFile = v; return !v.empty(); }},
    {"--server-name", "NAME", "a host name clients use, e.g. station7.local",
     "serve: a name clients reach it by besides ADDR (repeatable);\n"
     "a request naming any other host is refused",
     [](const std::string& v, Options* o) {
         o->serve.given = true;
         o->serve.serverNames.push_back(v);
         // Only a bare host name passes: station7.local does, station7.local:8470 or a URL does
         // not. Repeated options add up in the list.
         return !v.empty() && v.find_first_of(":/ ") == std::string::npos;
     }},
    {"--insecure-reason", "TEXT", "a reason, e.g. \"isolated test network\"",
     "serve: listen without TLS on an address other than this\n"
     "machine's own, for the reason given (printed at start)",
     [](const std::string& v, Options* o) { o->serve.given = true; o->serve.insecureReason = v; return !v.empty(); }},
};

// Registers one table entry. The callback runs later, during Parse, when this function's strings
// are gone; it therefore captures by value. Only the options pointer is shared, so the Options
// must outlive the parse.
void AddValue(ovtools::CommandLine& line, const ValueOption& option, Options* options)
{
    const std::string name = option.name;
    const std::string accepts = option.accepts;
    bool (*apply)(const std::string&, Options*) = option.apply;
    line.AddValue(name, option.valueName, option.description, ": " + accepts, [=](const std::string& value) {
        // Becomes the user's message in ParseOptions. With --delay 2000 it reads: --delay takes a
        // whole number of milliseconds from 0 to 1000, not "2000".
        if (!apply(value, options))
            throw ovtools::UsageError(name + " takes " + accepts + ", not \"" + value + "\"");
    });
}

// Every command and option, in the order of the help.
void Define(ovtools::CommandLine& line, Options* options)
{
    // A command added here also needs a row in kShapes in CheckCommand and a branch in RunCommand.
    // Without the row it ends in the "a command is needed" message; settings has none because
    // NeedsNoPort lets it through earlier.
    line.AddCommand("info", "", "version text, power mode, scan time-out, and every\n"
                                "symbology the engine can switch, on or off");
    line.AddCommand("get", "CMD", "the value of a six-letter menu command (C39ENA, AOSMPT...)");
    line.AddCommand("set", "CMD VALUE", "set it, and read it back");
    line.AddCommand("settings", "", "every menu command with its SettingId, what it is and the\n"
                                    "values it takes where known (the SETTINGS table below);\n"
                                    "needs no port (also: get --list)");
    line.AddCommand("raw", "TEXT", "send menu-command text as it stands (\"C39ENA?\",\n"
                                   "\"SHOTGN1\", \"MNUSAV\") and print the engine's reply, a tab\n"
                                   "and its status: ACK, NAK or ENQ");
    line.AddCommand("profile", "save|apply|diff FILE",
                    "save every setting of the engine and the library to FILE\n"
                    "(JSON; - for standard output or input), apply FILE's\n"
                    "settings with read-back, or show what differs (see Profiles)");
    line.AddCommand("scan", "", "trigger the engine with its serial trigger frames and print\n"
                                "each barcode until Ctrl-C, --count barcodes or --timeout");
    line.AddCommand("wedge", "", "type each barcode, with the prefix, suffix and key delay\n"
                                 "set in the library, into the focused desktop application\n"
                                 "(or paste it); every character is typed that the desktop\n"
                                 "can produce, and each that it cannot is named on standard\n"
                                 "error; the engine is listened to as with scan --listen");
    line.AddCommand("serve", "", "the station's web page: barcodes as they are read, the line,\n"
                                 "the engine's settings read and changed, the trigger; prints\n"
                                 "its address with the token that changes need");

    line.AddCommand("bridge", "", "publish each barcode and the station's state to an MQTT\n"
                                  "broker, losing none while it is away (see Bridge)");

    for (const ValueOption& option : kPortAndRegistry)
        AddValue(line, option, options);
    for (const ValueOption& option : kScanLimits)
        AddValue(line, option, options);
    line.AddFlag("--listen", "scan: print what the engine sends when its own trigger is\n"
                             "pulled, without triggering it; when the port goes away, wait\n"
                             "for it to come back and go on",
                 [options] { options->listen = true; });
    AddValue(line, kFormat, options);
    // Sets the same two fields as --format, so the check that ties --format to scan covers --raw
    // as well.
    line.AddFlag("--raw", "scan: print each barcode's data bytes as the engine sent\nthem (above 0x7F too, in no code page), one barcode a line", [options] {
        options->formatGiven = true;
        options->format = ovtools::OutputFormat::Raw;
    });
    line.AddFlag("--exit-on-loss", "scan --listen, wedge: exit 8 when the port goes away instead\n"
                                   "of waiting for it (for a supervisor that restarts)",
                 [options] { options->exitOnLoss = true; });
    AddValue(line, kKeys, options);
    line.AddFlag("--paste", "wedge: put each barcode on the X clipboard and paste it with\n"
                            "Ctrl+V and Enter instead of typing it",
                 [options] {
                     options->wedgeFlags = true;
                     options->wedge.paste = true;
                 });
    for (const ValueOption& option : kWedgeText)
        AddValue(line, option, options);
    for (const ValueOption& option : kServe)
        AddValue(line, option, options);
    line.AddFlag("--dry-run", "profile apply: compare only, write nothing", [options] { options->dryRun = true; });
    line.AddFlag("--force", "profile apply: also a profile saved from an engine with\nanother version text",
                 [options] { options->force = true; });
    // Adds the bridge's options as a group; CheckFlagsFit calls CheckBridgeOptions for the rules
    // between them.
    DefineBridgeOptions(line, options);
    line.AddFlag("--list", "get: list every menu command instead, as settings does",
                 [options] { options->list = true; });
    // This flag and the two below only record the wish. main acts on them after ParseOptions has
    // succeeded, with help and man ahead of version.
    line.AddFlag("--version", "the version of the library and tool", [options] { options->version = true; });
    line.AddFlag("--man", "this text as a manual page (roff)", [options] { options->man = true; });
    line.AddFlag("-h,--help", "this text", [options] { options->help = true; });
}

bool CheckMenuCommand(const std::string& word)
{
    // Upper case is used for the test only, so c39ena passes and stays in the arguments as typed.
    // The checks hand on Complain's result as their own failure, so they rely on it being false.
    if (!ovtools::IsMenuCommand(ovtools::Upper(word)))
        return Complain("unknown menu command " + word + " (six letters or digits, e.g. C39ENA)");
    return true;
}

bool CheckText(const std::string& text, size_t maxChars, const char* what)
{
    // The empty text is tested by itself, as the length limit alone would let it through.
    if (!text.empty() && text.size() <= maxChars && ovtools::IsCommandText(text))
        return true;
    return Complain(std::string(what) + " must be printable ASCII without spaces, 1 to " + std::to_string(maxChars) +
                    " characters");
}

// The words of get, set and raw, checked before the port is touched.
bool CheckCommandWords(const Options& options)
{
    // Indexing is allowed here only because CheckCommand has already compared the number of words
    // with kShapes.
    const std::vector<std::string>& args = options.args;
    if (options.command == "get")
        return CheckMenuCommand(args[0]);
    // Name and value share the limit of one command text: a six-character name leaves 255 - 6 =
    // 249 for the value. The name has to be checked first, because a word longer than 255 would
    // make the unsigned subtraction wrap to a huge limit.
    if (options.command == "set")
        return CheckMenuCommand(args[0]) && CheckText(args[1], kMaxCommandChars - args[0].size(), "the value");
    if (options.command == "raw")
        return CheckText(args[0], kMaxCommandChars, "the text");
    // Only the action word is judged here; main hands the FILE to CheckProfileFile before it looks
    // at the port.
    if (options.command == "profile" && args[0] != "save" && args[0] != "apply" && args[0] != "diff")
        return Complain("profile takes save, apply or diff and a FILE, not \"" + args[0] + "\"");
    return true;
}

// Who may reach the page: this machine, or others over TLS or for a reason given.
bool CheckServe(const ServeOptions& serve)
{
    // True when exactly one of the two is given. After this test the certificate alone tells
    // whether TLS is on.
    if (serve.certFile.empty() != serve.keyFile.empty())
        return Complain("--tls-cert and --tls-key go together");
    const bool tls = !serve.certFile.empty();
    if (tls && !serve.insecureReason.empty())
        return Complain("--insecure-reason is for a server without TLS; this one has --tls-cert");
    const std::string& a = serve.address;
    // Judged from the text alone, without resolving a name. An address shorter than four
    // characters is no problem: compare then takes what there is and finds it different.
    const bool loopback = a == "localhost" || a == "::1" || a.compare(0, 4, "127.") == 0;
    if (!loopback && !tls && serve.insecureReason.empty())
        return Complain("--listen-address " + a + " lets other machines reach the engine: give --tls-cert and "
                        "--tls-key, or say why not with --insecure-reason");
    return true;
}

// Flags that belong to some commands only.
bool CheckFlagsFit(const Options& options)
{
    const std::string& c = options.command;
    if ((options.count != 0 || options.timeoutS != 0) && c != "scan" && c != "wedge")
        return Complain("--count and --timeout belong to scan (and --timeout to wedge)");
    // The test above lets --count through for wedge, so that this one can explain why it does not
    // work there.
    if (options.count != 0 && c == "wedge")
        return Complain("--count does not work with wedge: a typed barcode leaves no mark where it ends; use "
                        "scan --listen --count N to count");
    if ((options.listen || options.formatGiven) && c != "scan")
        return Complain("--listen, --format and --raw belong to scan");
    // For scan the flag counts only together with --listen, the mode that would otherwise wait for
    // the port to come back.
    if (options.exitOnLoss && c != "wedge" && c != "bridge" && !(c == "scan" && options.listen))
        return Complain("--exit-on-loss belongs to scan --listen and wedge, and to bridge (the other commands always exit on a "
                        "loss)");
    // args[0] is read only once the command is known to be profile, which has two words by now.
    // For a command without words the && keeps the empty list from being indexed.
    if ((options.dryRun || options.force) && !(c == "profile" && options.args[0] == "apply"))
        return Complain("--dry-run and --force belong to profile apply");
    // Runs for every command, not just bridge.
    if (!CheckBridgeOptions(options))
        return false;
    if (options.wedgeFlags && c != "wedge")
        return Complain("--keys, --paste, --display, --prefix, --suffix and --delay belong to wedge");
    // Two cases in one expression: any other command passes if no serve option was given and
    // complains if one was, while serve itself goes on to CheckServe.
    return c != "serve" ? !options.serve.given || Complain("--listen-address, --http-port, --tls-cert, --tls-key, "
                                                            "--server-name and --insecure-reason belong to serve")
                        : CheckServe(options.serve);
}

std::string Trimmed(const std::string& text)
{
    // The \r is in the set so that a file with Windows line ends reads the same as one without.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    // Some other character exists at this point, so the search from the end always finds one. For
    // " ab " first is 1 and the last is 2, giving 2 - 1 + 1 = 2 characters.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The port = PATH line of the configuration file, when there is one; false
// after saying what is wrong with the file.
bool ReadConfigPort(const std::string& path, std::string* port)
{
    std::ifstream file(path);
    // The file is optional: when it or a folder on its path does not exist, the result is true and
    // *port stays as it was. Any other failure to open it, such as denied access, is reported. The
    // reason comes from errno, so no other call may slip in between the open and this test.
    if (!file.is_open())
        return errno == ENOENT || errno == ENOTDIR || Complain("cannot read " + path + ": " + std::strerror(errno));
    int number = 0;
    // Reads to the end even after a port was found, so a bad line further down still fails the
    // file. With several port lines the last one wins.
    for (std::string line; std::getline(file, line);) {
        ++number;
        // Everything from the first # is cut, wherever it stands, so a path with a # in it cannot
        // be written here. Without one, find gives npos and substr keeps the whole line.
        line = Trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        // Without an equals sign the key is the whole line. A line that says just "port" would
        // thus match the key, which is why the test below looks at equals as well.
        const std::string key = Trimmed(line.substr(0, equals));
        // Splits at the first equals sign only, so a path may contain more of them.
        const std::string value = equals == std::string::npos ? "" : Trimmed(line.substr(equals + 1));
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (equals == std::string::npos || key != "port")
            return Complain(where + "\"" + line + "\" is not port = PATH (the one setting the file takes)");
        if (value.empty())
            return Complain(where + "port = needs a path, e.g. port = /dev/ttyUSB0");
        *port = value;
    }
    return true;
}

// --port, else OVSCAN_PORT, else the file; *options->portFrom says which.
bool FindPort(Options* options)
{
    // portFrom stays empty in this case, and that is how PortOrigin in main knows that the user
    // typed the port.
    if (!options->port.empty())
        return true;
    const char* variable = std::getenv("OVSCAN_PORT");
    // A variable that is set but empty counts as not set, and the search goes on to the file.
    if (variable != nullptr && variable[0] != 0) {
        options->port = variable;
        options->portFrom = "OVSCAN_PORT";
        return true;
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string folder;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and HOME is
    // tried instead.
    if (xdg != nullptr && xdg[0] == '/')
        folder = xdg;
    else if (home != nullptr && home[0] != 0)
        folder = std::string(home) + "/.config";
    // Finding no port is not a failure here. It stays empty, and CheckCommand then names all the
    // ways to give one.
    if (folder.empty())
        return true;
    const std::string path = folder + "/ovscan/config";
    if (!ReadConfigPort(path, &options->port))
        return false;
    // Holds the file's full path, which main adds to its message when this port turns out
    // unusable.
    if (!options->port.empty())
        options->portFrom = path;
    return true;
}

// The commands that read the library's own tables and touch no port.
bool NeedsNoPort(const Options& options)
{
    // Asked twice: by ParseOptions, so that a broken configuration file cannot stop --help, and by
    // CheckCommand, to skip the rules for commands that use the port. main has to finish each of
    // these cases before it checks the port.
    return options.help || options.version || options.man || options.command == "settings" ||
           (options.command == "get" && options.list);
}

// The order matters: first the rules for --list, then the cases that need no port, then the port,
// and last the command's own words and flags.
bool CheckCommand(const Options& options)
{
    if (options.list && options.command != "get")
        return Complain("--list belongs to get (or use the settings command)");
    if (options.list && !options.args.empty())
        return Complain("get --list takes no menu command: it lists them all");
    // Past this point nothing is checked for these cases, so --help works without a command.
    if (NeedsNoPort(options))
        return true;
    // Comes before the command is looked at, so a call that lacks both hears about the port first.
    if (options.port.empty())
        return Complain("--port PATH is needed, or OVSCAN_PORT, or port = PATH in ~/.config/ovscan/config "
                        "(see --help)");
    // args is the exact number of words, neither a minimum nor a maximum.
    struct Shape {
        const char* name;
        size_t args;
    };
    static const Shape kShapes[] = {{"info", 0}, {"get", 1}, {"set", 2}, {"raw", 1}, {"scan", 0}, {"wedge", 0},
                                     {"profile", 2}, {"serve", 0}, {"bridge", 0}};
    for (const Shape& shape : kShapes) {
        if (options.command != shape.name)
            continue;
        if (options.args.size() != shape.args)
            return Complain(options.command + " takes " + std::to_string(shape.args) + " argument(s) (see --help)");
        // Must follow the count test, because both functions index args without looking at its
        // size.
        return CheckFlagsFit(options) && CheckCommandWords(options);
    }
    return Complain(
        "a command is needed: info, get, set, settings, raw, scan, wedge, profile, serve or bridge (see --help)");
}

}  // namespace

// On false a message has been given, and *options may be partly filled in. main then leaves with
// kExitUsage without using it.
bool ParseOptions(int argc, char** argv, Options* options)
{
    ovtools::CommandLine line("ovscan", kSynopsis, kDescription, kFooter);
    Define(line, options);
    try {
        // Runs the callbacks registered by Define, which fill in *options. Their UsageError for a
        // bad value ends the parse at that point.
        line.Parse(argc, argv);
    } catch (const ovtools::UsageError& error) {
        return Complain(error.what());
    }
    options->command = line.Command();
    options->args = line.Arguments();
    // Needs the command and flags stored above, since they decide whether a port is looked for at
    // all.
    if (!NeedsNoPort(*options) && !FindPort(options))
        return false;
    return CheckCommand(*options);
}

std::string HelpText()
{
    // Define needs an Options for its callbacks to point to. Nothing is parsed here, so none of
    // them runs and it keeps its defaults.
    Options unused;
    ovtools::CommandLine line("ovscan", kSynopsis, kDescription, kFooter);
    Define(line, &unused);
    return line.Help() + "\n" + kBridgeHelp;
}

// Accepts an existing regular file that can be read and written, or a new name in a folder where a
// file can be made. It creates nothing itself.
bool CheckRegistry(const std::string& path)
{
    namespace fs = std::filesystem;
    // Taking an error code keeps the file system calls from throwing. If the status cannot be
    // found out, the file counts as not existing and the folder checks decide.
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (fs::exists(status)) {
        // status follows symbolic links, so a link to a regular file is accepted.
        if (!fs::is_regular_file(status))
            return Complain("--registry " + path + " is not a file (a directory or a device)");
        if (access(path.c_str(), R_OK | W_OK) != 0)
            return Complain("--registry " + path + " cannot be read and written: " + std::strerror(errno));
        return true;
    }
    fs::path folder = fs::path(path).parent_path();
    // A bare name such as lib.reg has an empty parent path, which stands for the current folder.
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, error))
        return Complain("--registry " + path + ": the folder " + folder.string() + " does not exist");
    // Making a file in a folder takes both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return Complain("--registry " + path + ": the folder " + folder.string() + " is not writable");
    return true;
}

}  // namespace ovscan
