// The commands of the sim host's control channel, run on the simulated
// engine. One command per line, one reply line per command: "OK", "OK" and
// its values, or "ERR" and the reason. Bytes travel as hexadecimal text, an
// empty byte string as "-".
//
//   RESET [initialised] [nodot] [delay=MS]   a fresh engine behind the same COM2 link
//   FRAMES                   -> OK <count> <frame>...    frames received since RESET or CLEARLOG
//   WAITFRAMES <count> <ms>  -> OK 1 | OK 0              whether that many arrived in time
//   CLEARLOG
//   BARCODE <symbology> <data>                           queued for the next scan
//   RAWBARCODE <code id> <aim> <data>
//   TRIGGER                                              scan now, as the trigger line would
//   SENDRAW <bytes>                                      one write, returns once written
//   VALUE <command>          -> OK <value>
//   SETVALUE <command> <value>
//   VERSION <text>
//   SILENT 0|1   REPLYDELAY <ms>   REPLYSTATUS <byte>   SPLIT <pieces> <pause ms>
//   REPLYTEXT <command> <text>|NONE                      NONE: no answer to that command
//   RESETFAULTS
//   COUNTS                   -> OK <barcodes sent> <no-reads sent> <queued> <discarded bytes>
//   PTY                      -> OK <path of the slave side>
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "SimEngine.h"

namespace ovwine {

std::string ToHex(const std::string& bytes);
// false for text that is not hexadecimal pairs (or "-").
bool FromHex(const std::string& hex, std::string* bytes);

class SimCommands {
public:
    explicit SimCommands(std::string devicesDir);
    ~SimCommands();

    // Starts the first engine; false with the reason in *error.
    bool Start(std::string* error);
    void Stop();
    // Runs one command line and gives its reply line (without the newline).
    std::string Execute(const std::string& line);

private:
    std::string Reset(std::istringstream& args);
    std::string Frames();
    std::string WaitFrames(std::istringstream& args);
    std::string QueueBarcode(std::istringstream& args);
    std::string QueueRawBarcode(std::istringstream& args);
    std::string SendRaw(std::istringstream& args);
    std::string Value(std::istringstream& args);
    std::string SetValue(std::istringstream& args);
    std::string Version(std::istringstream& args);
    std::string Fault(const std::string& name, std::istringstream& args);
    std::string ReplyText(std::istringstream& args);
    std::string Counts();
    bool StartEngine(const ovsim::SimOptions& options, std::string* error);

    const std::string m_devicesDir;          // where the engine's COM2 link lives
    std::unique_ptr<ovsim::Simulator> m_sim;  // the engine in use
};

}  // namespace ovwine
