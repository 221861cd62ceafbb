/*
 * Keeps the menu values as text in one map and answers frames from it. Apply splits a frame into
 * command and rest, answers queries at once, and passes actions to RunAction and new values to
 * StoreSetting, which SetValue uses as well. The prefix and suffix live twice, as text in the map
 * for queries and as parsed templates for Barcode and NoRead, so both copies have to change
 * together. RestoreFactory fills the map, and must have run before a command is recognised; the
 * constructor sees to that.
 */
#include "EngineSettings.h"

#include "MenuCommands.h"
#include "ValueRules.h"

namespace ovsim {
namespace {

const char kDefaultVersionText[] = "Simulated linear engine 1.0";
const std::string kPrefixCommand = "PREBK2";
const std::string kSuffixCommand = "SUFBK2";
const std::string kAllEnableCommand = "ALLENA";
const uint8_t kNoReadMessage[] = {0x9C, ']', 'A', '0', 'N', 'R'};

// Commands that do something once instead of storing a value.
bool IsAction(const std::string& command)
{
    return command == "PRECA2" || command == "SUFCA2" || command == "DEFALT" || command == "MNUSAV" ||
           command == "AOSDEF";
}

bool EndsWith(const std::string& text, const char* tail)
{
    std::string t(tail);
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

// The per-symbology on/off switches that ALLENA sets together.
bool IsEnableSwitch(const std::string& command)
{
    // ALLENA ends in ENA itself and has to be excluded; UPEEN0 lacks that ending and has to be
    // named.
    return (EndsWith(command, "ENA") && command != kAllEnableCommand) || command == "UPEEN0";
}

std::string FactoryValue(const std::string& command)
{
    if (IsAction(command) || command == kPrefixCommand || command == kSuffixCommand || command == "REVINF")
        return "";
    if (IsEnableSwitch(command) || command == kAllEnableCommand)
        return "1";
    if (command == "AOSMPT")
        return "3000";  // scan time-out, ms
    if (EndsWith(command, "MIN"))
        return "4";  // shortest barcode decoded, characters
    if (EndsWith(command, "MAX"))
        return "80";  // longest barcode decoded, characters
    return "0";
}

}  // namespace

EngineSettings::EngineSettings() : m_versionText(kDefaultVersionText)
{
    RestoreFactory();
}

void EngineSettings::RestoreFactory()
{
    m_values.clear();
    int count = 0;
    // Each listed command gets an entry even when its value is empty, because IsCommand takes
    // presence in the map as proof that the command exists.
    const char* const* commands = MenuCommands(&count);
    for (int i = 0; i < count; ++i)
        m_values[commands[i]] = FactoryValue(commands[i]);
    m_prefix.Clear();
    m_suffix.Clear();
}

MenuAnswer EngineSettings::Apply(const std::string& text)
{
    std::string command = text.substr(0, kMenuCommandLength);
    // Short text has to leave here, since the substr for the rest throws when its start lies
    // beyond the end. The whole text comes back as the command, and only a strict engine marks it
    // unknown.
    if (text.size() < kMenuCommandLength || !IsCommand(command))
        return MenuAnswer{text, text, true, m_strict};
    std::string rest = text.substr(kMenuCommandLength);
    // Tested before the query so that REVINF gives the version text whatever follows it, without
    // the command in front.
    if (command == "REVINF")
        return MenuAnswer{command, m_versionText, false};
    // With C39ENA stored as 1, "C39ENA?" answers "C39ENA1". Standing before the action test, this
    // lets "DEFALT?" answer without restoring anything.
    if (rest == "?")
        return MenuAnswer{command, command + Value(command), false};
    if (IsAction(command)) {
        if (!rest.empty())
            return MenuAnswer{command, text, true};
        return RunAction(command);
    }
    if (rest.empty())
        return MenuAnswer{command, command, false};  // a setting named alone changes nothing
    const bool shaped = command == kPrefixCommand || command == kSuffixCommand;  // checked by their own parser
    if (m_strict && !shaped && !ValueRules::Accepts(command, rest))
        return MenuAnswer{command, text, true};
    return MenuAnswer{command, text, !StoreSetting(command, rest)};
}

MenuAnswer EngineSettings::RunAction(const std::string& command)
{
    if (command == "PRECA2") {
        // The template and the stored text are cleared together, or a query would still report a
        // prefix that Barcode no longer adds.
        m_prefix.Clear();
        m_values[kPrefixCommand].clear();
    } else if (command == "SUFCA2") {
        m_suffix.Clear();
        m_values[kSuffixCommand].clear();
    } else if (command == "DEFALT") {
        RestoreFactory();
    }
    // MNUSAV and AOSDEF arrive here without touching any value; they are simply acknowledged.
    return MenuAnswer{command, command, false};
}

bool EngineSettings::StoreSetting(const std::string& command, const std::string& value)
{
    // Parsing comes before storing, so a refused value leaves the stored text as it was.
    if (command == kPrefixCommand && !m_prefix.Parse(value))
        return false;
    if (command == kSuffixCommand && !m_suffix.Parse(value))
        return false;
    if (command == kAllEnableCommand) {
        // Only mapped values change, never keys, so the loop stays valid. A later C39ENA0 switches
        // off that one symbology and leaves the value of ALLENA alone.
        for (auto& entry : m_values)
            if (IsEnableSwitch(entry.first))
                entry.second = value;
    }
    m_values[command] = value;
    return true;
}

bool EngineSettings::IsCommand(const std::string& command) const
{
    return m_values.count(command) != 0;
}

std::string EngineSettings::Value(const std::string& command) const
{
    auto found = m_values.find(command);
    return found == m_values.end() ? std::string() : found->second;
}

bool EngineSettings::SetValue(const std::string& command, const std::string& value)
{
    if (!IsCommand(command) || command == "REVINF")
        return false;
    if (IsAction(command)) {
        if (!value.empty())
            return false;
        RunAction(command);
        return true;
    }
    // An empty value goes on to StoreSetting here, whereas Apply takes a bare command as no
    // change.
    return StoreSetting(command, value);
}

std::vector<uint8_t> EngineSettings::Barcode(uint8_t codeId, const std::string& aim, const std::string& data) const
{
    std::vector<uint8_t> out;
    m_prefix.AppendTo(&out, codeId, aim);
    out.insert(out.end(), data.begin(), data.end());
    m_suffix.AppendTo(&out, codeId, aim);
    return out;
}

std::vector<uint8_t> EngineSettings::NoRead() const
{
    std::vector<uint8_t> out(kNoReadMessage, kNoReadMessage + sizeof kNoReadMessage);
    // Bytes 1 to 3, "]A0", serve as the AIM text and byte 0 as the code identifier, so the suffix
    // is built as for a barcode.
    std::string aim(kNoReadMessage + 1, kNoReadMessage + 4);
    m_suffix.AppendTo(&out, kNoReadMessage[0], aim);
    return out;
}

bool EngineSettings::NoReadEnabled() const
{
    return Value("SHWNRD") == "1";
}

}  // namespace ovsim
