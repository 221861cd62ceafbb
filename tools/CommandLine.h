// The command lines of ovscan and ovscan-sim, through CLI11. The help text a
// tool prints is made from the very definitions its words are parsed with,
// laid out as a classic usage text ("usage:", the commands, each group of
// options, examples and exit codes), and its manual page is made from that
// text (ManPage.h). Every mistake is said in one sentence of the tool's own.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace ovtools {

// A mistake on the command line, with the sentence that says it.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandLine {
public:
    // synopsis follows "usage: TOOL"; description comes after it, footer
    // after the options (examples, exit codes).
    CommandLine(const std::string& tool, const std::string& synopsis, const std::string& description,
                const std::string& footer);

    // Options added from now on are listed under this heading ("Options" at first).
    void Group(const std::string& heading);

    // An option with one value (valueName in the help), taken where it stands
    // on the line, so that the first mistake is the one said: take throws
    // UsageError for a value the tool does not take. missing is said when no
    // value follows. Given twice, the later value wins.
    void AddValue(const std::string& names, const std::string& valueName, const std::string& description,
                  const std::string& missing, std::function<void(const std::string&)> take);

    // An option without a value.
    void AddFlag(const std::string& names, const std::string& description, std::function<void()> set);

    // A command with the words that follow it (argsName in the help: "CMD
    // VALUE"). The options stay the tool's, before or after the command.
    void AddCommand(const std::string& name, const std::string& argsName, const std::string& description);

    // Parses the line; a mistake throws UsageError.
    void Parse(int argc, char** argv);

    // After Parse: the command given ("" when none) and the words that followed it.
    const std::string& Command() const { return m_command; }
    const std::vector<std::string>& Arguments() const { return m_arguments; }

    // The help text.
    std::string Help() const;

private:
    CLI::App m_app;                               // the definitions and the parser
    std::string m_group = "Options";              // the heading of the next option
    std::map<std::string, std::string> m_missing; // an option's name, what is said without its value
    std::map<std::string, std::vector<std::string>> m_words;  // each command's words, as parsed
    std::string m_command;                        // the command given
    std::vector<std::string> m_arguments;         // its words
};

}  // namespace ovtools
