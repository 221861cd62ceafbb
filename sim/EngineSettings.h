// The engine's menu: the stored value of every six-letter command it knows,
// what each menu frame does to them and how it is answered, and the prefix
// and suffix that shape each barcode.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OutputTemplate.h"

namespace ovsim {

// How the engine answers one menu frame.
struct MenuAnswer {
    std::string command;  // the six-letter command addressed, or the whole text when it names none
    std::string text;     // the reply text, without the status byte
    bool refused;         // not taken: the status is NAK whatever else is asked for
    bool unknown = false; // names no command the engine knows, and the engine is strict: ENQ
};

class EngineSettings {
public:
    EngineSettings();  // factory values

    // Strict: set frames are held to ValueRules, and a frame that names no
    // command gets ENQ. Otherwise any value is stored, as the library's own
    // tests want for sending values by their form rather than their meaning.
    void SetStrict(bool strict) { m_strict = strict; }

    // Runs the text of one menu frame (the part between header and '.' CR LF).
    MenuAnswer Apply(const std::string& text);

    // Every command back to its factory value; no prefix, no suffix.
    void RestoreFactory();

    bool IsCommand(const std::string& command) const;
    // The stored value; "" for a command that has none or that does not exist.
    std::string Value(const std::string& command) const;
    // Changes a value as a lenient engine's set frame would (whatever the
    // strictness); false when even that refuses it.
    bool SetValue(const std::string& command, const std::string& value);

    void SetVersionText(const std::string& text) { m_versionText = text; }
    const std::string& VersionText() const { return m_versionText; }

    // What the engine sends for a decoded barcode: prefix, data, suffix.
    std::vector<uint8_t> Barcode(uint8_t codeId, const std::string& aim, const std::string& data) const;
    // What it sends when nothing was decoded: the no-read message and the suffix.
    std::vector<uint8_t> NoRead() const;
    // Whether the engine reports a no-read at all (SHWNRD 1).
    bool NoReadEnabled() const;

private:
    MenuAnswer RunAction(const std::string& command);
    bool StoreSetting(const std::string& command, const std::string& value);

    std::map<std::string, std::string> m_values;  // stored value text of every command
    OutputTemplate m_prefix;                       // put before the data (PREBK2)
    OutputTemplate m_suffix;                       // put after the data (SUFBK2)
    std::string m_versionText;                     // the REVINF reply
    bool m_strict = false;                         // see SetStrict
};

}  // namespace ovsim
