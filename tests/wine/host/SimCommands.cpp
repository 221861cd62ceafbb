/*
 * Turns one text command into calls on the simulated engine and the outcome into one reply line.
 * Execute reads the command name and hands the same stream to a helper, which takes its arguments
 * from where the name ended. All helpers work on the single engine in m_sim, which StartEngine
 * replaces as a whole, so a RESET also discards the old engine's state. Helpers use m_sim without
 * checking it, because Execute has already turned away commands that arrive while there is no
 * engine.
 */
#include "SimCommands.h"

#include "FrameText.h"

#include <cstdio>
#include <vector>

namespace ovwine {
namespace {

// Arguments are split at white space, so an empty byte string needs a visible mark or it would
// vanish from the line.
const char kEmpty[] = "-";

std::string Ok(const std::string& values = "")
{
    return values.empty() ? "OK" : "OK " + values;
}

std::string Err(const std::string& reason)
{
    return "ERR " + reason;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The next argument as bytes; false when it is missing or not hexadecimal.
bool NextBytes(std::istringstream& args, std::string* bytes)
{
    std::string hex;
    // A missing argument fails at the extraction, and FromHex is then not called.
    return static_cast<bool>(args >> hex) && FromHex(hex, bytes);
}

}  // namespace

// Gives two upper-case digits per byte, so "A\r" becomes 410D.
std::string ToHex(const std::string& bytes)
{
    if (bytes.empty())
        return kEmpty;
    std::string hex;
    char pair[3];
    // Unsigned, because a negative char would be widened with its sign and a byte such as E9 would
    // print as FFFFFFE9.
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    return hex;
}

// *bytes is cleared first and filled only after the whole text has decoded, so a failure leaves it
// empty, not half filled.
bool FromHex(const std::string& hex, std::string* bytes)
{
    bytes->clear();
    if (hex == kEmpty)
        return true;
    std::vector<uint8_t> decoded;
    if (!ovsim::DecodeHexPairs(hex, &decoded))
        return false;
    bytes->assign(decoded.begin(), decoded.end());
    return true;
}

SimCommands::SimCommands(std::string devicesDir) : m_devicesDir(std::move(devicesDir)) {}

SimCommands::~SimCommands()
{
    Stop();
}

bool SimCommands::Start(std::string* error)
{
    return StartEngine(ovsim::SimOptions{}, error);
}

// Does nothing when no engine is held, so a restart, the host's shutdown and the destructor can
// each call it.
void SimCommands::Stop()
{
    if (m_sim)
        m_sim->Stop();
    m_sim.reset();
}

// The board lives in the Windows library's process, not here.
bool SimCommands::StartEngine(const ovsim::SimOptions& base, std::string* error)
{
    // The old engine goes first because both would use the same devices directory. If the new one
    // then fails to start, m_sim stays empty and only RESET is accepted.
    Stop();
    ovsim::SimOptions options = base;
    // These two are set after the copy, so they override whatever the caller's options say.
    options.devicesDir = m_devicesDir;
    options.installBoard = false;
    m_sim = std::make_unique<ovsim::Simulator>(options);
    if (m_sim->Start())
        return true;
    *error = m_sim->LastError();
    m_sim.reset();
    return false;
}

std::string SimCommands::Execute(const std::string& line)
{
    std::istringstream args(line);
    std::string name;
    args >> name;
    // Handled before the engine check, since it is the way back after a failed start.
    if (name == "RESET")
        return Reset(args);
    if (!m_sim)
        return Err("no engine");
    if (name == "FRAMES")
        return Frames();
    if (name == "WAITFRAMES")
        return WaitFrames(args);
    if (name == "CLEARLOG") {
        m_sim->ClearLog();
        return Ok();
    }
    if (name == "BARCODE")
        return QueueBarcode(args);
    if (name == "RAWBARCODE")
        return QueueRawBarcode(args);
    if (name == "TRIGGER") {
        m_sim->Trigger();
        return Ok();
    }
    if (name == "SENDRAW")
        return SendRaw(args);
    if (name == "VALUE")
        return Value(args);
    if (name == "SETVALUE")
        return SetValue(args);
    if (name == "VERSION")
        return Version(args);
    if (name == "REPLYTEXT")
        return ReplyText(args);
    if (name == "RESETFAULTS") {
        m_sim->ResetFaults();
        return Ok();
    }
    if (name == "COUNTS")
        return Counts();
    if (name == "PTY")
        return Ok(m_sim->PtyPath());
    if (name == "SILENT" || name == "REPLYDELAY" || name == "REPLYSTATUS" || name == "SPLIT")
        return Fault(name, args);
    return Err("unknown command " + name);
}

// Options are all read before the engine is touched, so an unknown one leaves the running engine
// and its log as they were.
std::string SimCommands::Reset(std::istringstream& args)
{
    ovsim::SimOptions options;
    std::string option;
    while (args >> option) {
        if (option == "initialised")
            options.initialised = true;
        else if (option == "nodot")
            options.trailingDot = false;
        else if (option.rfind("delay=", 0) == 0)
            options.replyDelayMs = std::atoi(option.c_str() + 6);
        else
            return Err("unknown option " + option);
    }
    std::string error;
    if (!StartEngine(options, &error))
        return Err(error);
    return Ok();
}

// The count comes first, so a client knows how many frames to expect; with none the reply is "OK
// 0".
std::string SimCommands::Frames()
{
    auto frames = m_sim->ReceivedFrames();
    std::string values = std::to_string(frames.size());
    for (const auto& frame : frames)
        values += " " + ToHex(std::string(frame.begin(), frame.end()));
    return Ok(values);
}

// Blocks the calling thread for up to the given time. Running out of time is a normal answer, "OK
// 0"; ERR is kept for bad arguments.
std::string SimCommands::WaitFrames(std::istringstream& args)
{
    size_t count = 0;
    int timeoutMs = 0;
    if (!(args >> count >> timeoutMs))
        return Err("usage: WAITFRAMES <count> <ms>");
    return Ok(m_sim->WaitForFrames(count, timeoutMs) ? "1" : "0");
}

// The symbology is a decimal number but the data is hexadecimal: "BARCODE 3 4142" queues the text
// AB for symbology 3.
std::string SimCommands::QueueBarcode(std::istringstream& args)
{
    int symbology = 0;
    std::string data;
    if (!(args >> symbology) || !NextBytes(args, &data))
        return Err("usage: BARCODE <symbology> <data>");
    return m_sim->QueueBarcode(symbology, data) ? Ok() : Err("no such symbology");
}

std::string SimCommands::QueueRawBarcode(std::istringstream& args)
{
    std::string codeId, aim, data;
    // The code id must decode to exactly one byte, so both "-" and 4142 are refused, while the
    // other two arguments may be empty.
    if (!NextBytes(args, &codeId) || codeId.size() != 1 || !NextBytes(args, &aim) || !NextBytes(args, &data))
        return Err("usage: RAWBARCODE <code id> <aim> <data>");
    m_sim->QueueRawBarcode(static_cast<uint8_t>(codeId[0]), aim, data);
    return Ok();
}

std::string SimCommands::SendRaw(std::istringstream& args)
{
    std::string bytes;
    if (!NextBytes(args, &bytes))
        return Err("usage: SENDRAW <bytes>");
    m_sim->SendRaw(Bytes(bytes));
    return Ok();
}

std::string SimCommands::Value(std::istringstream& args)
{
    std::string command;
    if (!(args >> command))
        return Err("usage: VALUE <command>");
    // The value travels as hexadecimal, so a stored "1" is answered as "OK 31" and an empty one as
    // "OK -".
    return Ok(ToHex(m_sim->Value(command)));
}

std::string SimCommands::SetValue(std::istringstream& args)
{
    std::string command, value;
    if (!(args >> command) || !NextBytes(args, &value))
        return Err("usage: SETVALUE <command> <value>");
    return m_sim->SetValue(command, value) ? Ok() : Err("refused");
}

std::string SimCommands::Version(std::istringstream& args)
{
    std::string text;
    if (!NextBytes(args, &text))
        return Err("usage: VERSION <text>");
    m_sim->SetVersionText(text);
    return Ok();
}

// Execute lets only four names through to here, which is why the last branch can take SPLIT
// without testing for it. A further fault needs a branch of its own before that one.
std::string SimCommands::Fault(const std::string& name, std::istringstream& args)
{
    int first = 0;
    if (!(args >> first))
        return Err("usage: " + name + " <number>...");
    if (name == "SILENT") {
        m_sim->SetSilent(first != 0);
    } else if (name == "REPLYDELAY") {
        m_sim->SetReplyDelayMs(first);
    } else if (name == "REPLYSTATUS") {
        m_sim->SetReplyStatus(static_cast<uint8_t>(first));
    } else {
        int pauseMs = 0;
        if (!(args >> pauseMs))
            return Err("usage: SPLIT <pieces> <pause ms>");
        m_sim->SetSplitWrites(first, pauseMs);
    }
    return Ok();
}

std::string SimCommands::ReplyText(std::istringstream& args)
{
    std::string command, hex, text;
    if (!(args >> command >> hex))
        return Err("usage: REPLYTEXT <command> <text>|NONE");
    // Tested before decoding. NONE cannot be mistaken for data, as N and O are not hexadecimal
    // digits. It means no answer at all, whereas "-" sets an empty text.
    if (hex == "NONE") {
        m_sim->SetCommandReply(command, std::nullopt);
        return Ok();
    }
    if (!FromHex(hex, &text))
        return Err("not hexadecimal: " + hex);
    m_sim->SetCommandReply(command, text);
    return Ok();
}

// The numbers come from four separate calls, not from one snapshot.
std::string SimCommands::Counts()
{
    return Ok(std::to_string(m_sim->BarcodesSent()) + " " + std::to_string(m_sim->NoReadsSent()) + " " +
              std::to_string(m_sim->QueuedBarcodes()) + " " + std::to_string(m_sim->DiscardedBytes()));
}

}  // namespace ovwine
