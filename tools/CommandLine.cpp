#include "CommandLine.h"

#include <algorithm>
#include <memory>

namespace ovtools {
namespace {

// Where an entry's description starts, as "  --port PATH          the engine's port".
const size_t kDescriptionColumn = 23;

// One entry: the term at two spaces, its description at the column, each
// further line of the description under the first.
std::string Entry(const std::string& term, const std::string& description)
{
    std::string out = "  " + term;
    if (out.size() + 2 > kDescriptionColumn)
        out += "\n" + std::string(kDescriptionColumn, ' ');
    else
        out += std::string(kDescriptionColumn - out.size(), ' ');
    for (char c : description) {
        out += c;
        if (c == '\n')
            out += std::string(kDescriptionColumn, ' ');
    }
    return out + "\n";
}

// "-v, --verbose", "--port PATH": the short names and the first long one.
std::string OptionTerm(const CLI::Option& option)
{
    std::string term;
    for (const std::string& name : option.get_snames())
        term += (term.empty() ? "-" : ", -") + name;
    if (!option.get_lnames().empty())
        term += (term.empty() ? "--" : ", --") + option.get_lnames().front();
    if (option.get_items_expected_max() > 0)
        term += " " + option.get_type_name();
    return term;
}

// The help in the tools' own layout, from what the App holds.
class UsageFormatter : public CLI::FormatterBase {
public:
    explicit UsageFormatter(std::string synopsis) : m_synopsis(std::move(synopsis)) {}

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        std::string out = "usage: " + app->get_name() + " " + m_synopsis + "\n\n" + app->get_description() + "\n";
        const std::vector<const CLI::App*> commands = app->get_subcommands([](const CLI::App*) { return true; });
        if (!commands.empty()) {
            out += "\nCommands:\n";
            for (const CLI::App* command : commands) {
                const std::vector<const CLI::Option*> words = command->get_options(
                    [](const CLI::Option* option) { return option->get_positional(); });
                std::string term = command->get_name();
                if (!words.empty() && !words.front()->get_type_name().empty())
                    term += " " + words.front()->get_type_name();
                out += Entry(term, command->get_description());
            }
        }
        std::vector<std::string> groups;
        const std::vector<const CLI::Option*> options = app->get_options();
        for (const CLI::Option* option : options) {
            if (!option->get_group().empty() && std::find(groups.begin(), groups.end(), option->get_group()) == groups.end())
                groups.push_back(option->get_group());
        }
        for (const std::string& group : groups) {
            out += "\n" + group + ":\n";
            for (const CLI::Option* option : options) {
                if (option->get_group() == group)
                    out += Entry(OptionTerm(*option), option->get_description());
            }
        }
        return out + "\n" + app->get_footer();
    }

private:
    std::string m_synopsis;  // what follows "usage: TOOL"
};

}  // namespace

CommandLine::CommandLine(const std::string& tool, const std::string& synopsis, const std::string& description,
                         const std::string& footer)
    : m_app(description, tool)
{
    m_app.set_help_flag("");  // -h, --help is the tool's own flag, listed where the tool puts it
    m_app.allow_extras();     // unknown words are said in the tool's words, after the parse
    m_app.require_subcommand(0, 1);  // a second command word is an argument of the first
    m_app.footer(footer);
    m_app.formatter(std::make_shared<UsageFormatter>(synopsis));
}

void CommandLine::Group(const std::string& heading)
{
    m_group = heading;
}

void CommandLine::AddValue(const std::string& names, const std::string& valueName, const std::string& description,
                           const std::string& missing, std::function<void(const std::string&)> take)
{
    CLI::Option* option = m_app.add_option_function<std::string>(names, take, description);
    option->type_name(valueName)->group(m_group)->trigger_on_parse()->multi_option_policy(
        CLI::MultiOptionPolicy::TakeLast);
    m_missing[option->get_name()] = missing;
}

void CommandLine::AddFlag(const std::string& names, const std::string& description, std::function<void()> set)
{
    m_app.add_flag_callback(names, set, description)->group(m_group)->trigger_on_parse();
}

void CommandLine::AddCommand(const std::string& name, const std::string& argsName, const std::string& description)
{
    CLI::App* command = m_app.add_subcommand(name, description);
    command->fallthrough();  // the tool's options after the command word too
    command->add_option("words", m_words[name], "")
        ->expected(0, CLI::detail::expected_max_vector_size)
        ->type_name(argsName);
}

void CommandLine::Parse(int argc, char** argv)
{
    // After "--" every word is the command's own, "-5" too; the parser sees
    // only what comes before it.
    int head = 1;
    while (head < argc && std::string(argv[head]) != "--")
        ++head;
    const std::vector<std::string> tail(argv + std::min(head + 1, argc), argv + argc);
    try {
        m_app.parse(head, argv);
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // CLI11 names the option first: "--count: 1 required TEXT missing".
        const std::string what = mismatch.what();
        const std::string name = what.substr(0, what.find(':'));
        auto missing = m_missing.find(name);
        throw UsageError(missing != m_missing.end() ? name + " needs a value" + missing->second
                                                    : what + " (see --help)");
    } catch (const CLI::ParseError& error) {
        throw UsageError(std::string(error.what()) + " (see --help)");
    }
    const std::vector<std::string> unknown = m_app.remaining(true);
    if (!unknown.empty()) {
        const std::string& word = unknown.front();
        const bool option = word.size() > 1 && word[0] == '-';
        throw UsageError(std::string(option || m_words.empty() ? "unknown option " : "unknown command ") + word +
                         " (see --help)");
    }
    for (const CLI::App* command : m_app.get_subcommands()) {
        m_command = command->get_name();
        m_arguments = m_words[m_command];
    }
    if (head == argc)
        return;
    if (m_command.empty() && !m_words.empty()) {
        // "-- set AOSMPT -5": the command word may follow the "--" too.
        if (tail.empty())
            throw UsageError("a command is needed after -- (see --help)");
        if (m_words.find(tail.front()) == m_words.end())
            throw UsageError("unknown command " + tail.front() + " (see --help)");
        m_command = tail.front();
        m_arguments.assign(tail.begin() + 1, tail.end());
        return;
    }
    if (m_words.empty() && !tail.empty())
        throw UsageError("unknown word " + tail.front() + " (see --help)");
    m_arguments.insert(m_arguments.end(), tail.begin(), tail.end());
}

std::string CommandLine::Help() const
{
    return m_app.help();
}

}  // namespace ovtools
