// The profile document, the table as JSON and as text, and the checks of a
// document read from a file or a message.
#include <algorithm>

#include "EngineProfile.h"
#include "ProfileSettings.h"

namespace ovprofile {

using detail::SettingRule;

namespace {

// ToJson of a profile writes these keys and ProfileFromJson refuses any other. A key added to the
// one must be added here too, or a saved document would not read back.
const char* const kTopLevelKeys[] = {"format", "saved_by", "engine_version", "engine", "library", "not_saved"};

// The ordered JSON type keeps insertion order, so a section lists its settings in the order of the
// vector. A name that came twice would keep its first place and take the later value.
Json ValuesObject(const std::vector<ProfileValue>& values)
{
    // Starting from an object rather than a null makes an empty list come out as {}. ReadSection
    // would reject a null.
    Json object = Json::object();
    for (const ProfileValue& value : values)
        object[value.name] = value.value;
    return object;
}

// The parser's own words without its "[json.exception...] " prefix.
std::string ParserWords(const std::string& what)
{
    const size_t bracket = what.find("] ");
    return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

// Reads one section of settings, checking each name and value.
void ReadSection(const Json& document, const char* section, bool engine, std::vector<ProfileValue>* values,
                 std::vector<std::string>* errors)
{
    // A missing section is no error here, since a profile may hold only one of the two.
    // ProfileFromJson complains when both are missing.
    if (!document.contains(section))
        return;
    const Json& object = document[section];
    const std::string where = section;
    if (!object.is_object()) {
        errors->push_back(where + ": an object of settings and their values is needed, not " +
                          detail::DescribeJsonType(object));
        return;
    }
    // In the order of the setting table, whatever the document's order: that is the order they are written.
    const std::vector<SettingRule>& rules = engine ? detail::EngineRules() : detail::LibraryRules();
    // Two passes: this one walks the document, so that each unknown name and bad value gets its
    // own message; the next walks the rules, to collect the values in table order.
    for (auto item = object.begin(); item != object.end(); ++item) {
        const SettingRule* rule = detail::FindRule(item.key());
        // FindRule searches both tables, so a library name in the engine section does find a rule.
        // The engine flag is what turns it away, and WhyNotASetting then names the right section.
        if (rule == nullptr || rule->engine != engine) {
            errors->push_back(where + "." + item.key() + ": " + detail::WhyNotASetting(item.key(), engine));
            continue;
        }
        const std::string problem = detail::CheckValue(*rule, item.value());
        if (!problem.empty())
            errors->push_back(where + "." + item.key() + ": " + problem);
    }
    // Values that failed their check are collected as well. That does no harm, because
    // ProfileFromJson drops the whole result once a message has been added.
    for (const SettingRule& rule : rules) {
        if (object.contains(rule.name))
            values->push_back({rule.name, object[rule.name]});
    }
}

// An absent key leaves *text as it was, so a document without engine_version gives an empty
// version text, which the header defines as not checked on apply.
bool ReadText(const Json& document, const char* key, std::string* text, std::vector<std::string>* errors)
{
    if (!document.contains(key))
        return true;
    if (!document[key].is_string()) {
        errors->push_back(std::string(key) + ": text is needed, not " + detail::DescribeJsonType(document[key]));
        return false;
    }
    *text = document[key].get<std::string>();
    return true;
}

// Outcomes whose OutcomeName has an underscore get plain words here, and a refusal also shows the
// engine's answer, as in "refused (NAK)". The rest use the JSON name as it stands.
std::string ResultWords(const SettingResult& entry)
{
    switch (entry.outcome) {
    case Outcome::Refused: return "refused (" + entry.status + ")";
    case Outcome::WouldSet: return "would set";
    case Outcome::NotReadBack: return "not read back";
    case Outcome::NoAnswer: return "no answer";
    default: return OutcomeName(entry.outcome);
    }
}

// The note of a row: the range of a refused value, else the message.
std::string Note(const SettingResult& entry)
{
    // A refused library setting has an empty status, so its message is shown instead of a range.
    if (entry.outcome == Outcome::Refused && !entry.range.empty() && entry.status != "")
        return entry.range;
    return entry.message;
}

// The column gap is always two spaces. With a width of 7, "C39MIN" (6) gets 7 - 6 + 2 = 3 spaces
// and "SETTING" (7) gets 2, so both end at 9.
std::string Padded(const std::string& text, size_t width)
{
    return text.size() >= width ? text + "  " : text + std::string(width - text.size() + 2, ' ');
}

}  // namespace

std::string ShowValue(const Json& value)
{
    if (value.is_null())
        return "-";
    // The key delay is the one value kept as an object: {"mode": 3, "ms": 1} shows as "mode 3, 1
    // ms".
    if (value.is_object() && value.contains("mode") && value.contains("ms"))
        return "mode " + value["mode"].dump() + ", " + value["ms"].dump() + " ms";
    // dump keeps the quotes of a string, so the text "5" and the number 5 look different in the
    // table.
    return value.dump();
}

Json ToJson(const Profile& profile)
{
    Json document;
    document["format"] = profile.format;
    // saved_by and not_saved are left out when empty, while engine_version, engine and library are
    // written even then. Reading accepts both forms.
    if (!profile.savedBy.empty())
        document["saved_by"] = profile.savedBy;
    document["engine_version"] = profile.engineVersion;
    document["engine"] = ValuesObject(profile.engine);
    document["library"] = ValuesObject(profile.library);
    if (!profile.notSaved.empty())
        document["not_saved"] = ValuesObject(profile.notSaved);
    return document;
}

Json ToJson(const SettingResult& result)
{
    Json entry;
    entry["setting"] = result.name;
    entry["result"] = OutcomeName(result.outcome);
    // A null means the value was not asked for or not read. Its key is left out, so a reader must
    // test for the key rather than for null.
    if (!result.wanted.is_null())
        entry["wanted"] = result.wanted;
    if (!result.before.is_null())
        entry["before"] = result.before;
    if (!result.after.is_null())
        entry["after"] = result.after;
    if (!result.status.empty())
        entry["status"] = result.status;
    if (!result.range.empty())
        entry["range"] = result.range;
    if (!result.message.empty())
        entry["message"] = result.message;
    return entry;
}

Json ToJson(const Report& report)
{
    Json document;
    document["ok"] = report.Ok();
    document["dry_run"] = report.dryRun;
    document["engine_version"] = report.engineVersion;
    document["warnings"] = report.warnings;
    document["stopped"] = report.stopped;
    if (report.stopped)
        document["stop_reason"] = report.stopReason;
    // Each outcome an apply or dry run can end in is listed, zeros included, so a reader can rely
    // on the keys. Read belongs to Query and has no count.
    Json counts = Json::object();
    for (Outcome outcome : {Outcome::Set, Outcome::Unchanged, Outcome::WouldSet, Outcome::Refused,
                            Outcome::NotReadBack, Outcome::NoAnswer})
        counts[OutcomeName(outcome)] = report.Count(outcome);
    document["counts"] = counts;
    // Made an array at the start, so a report that stopped before its first setting gives [] and
    // not null.
    Json entries = Json::array();
    for (const SettingResult& entry : report.entries)
        entries.push_back(ToJson(entry));
    document["entries"] = entries;
    return document;
}

bool ParseProfile(const std::string& text, Profile* profile, std::vector<std::string>* errors)
{
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& error) {
        // This relies on the JSON library's own wording. If that wording changed, a truncated
        // document would still be refused, only without the hint that it was cut short.
        if (std::string(error.what()).find("unexpected end of input") != std::string::npos)
            errors->push_back("the document ends too soon (cut short?): " + ParserWords(error.what()));
        else
            errors->push_back("not a JSON document: " + ParserWords(error.what()));
        return false;
    }
    return ProfileFromJson(document, profile, errors);
}

bool ProfileFromJson(const Json& document, Profile* profile, std::vector<std::string>* errors)
{
    // The caller's list may already hold messages. Success is judged by whether it grew during
    // this call, not by whether it is empty.
    const size_t before = errors->size();
    if (!document.is_object()) {
        errors->push_back("a profile is a JSON object with format, engine_version, engine and library, not " +
                          detail::DescribeJsonType(document));
        return false;
    }
    // Everything is read into a local profile and copied out at the end, so a failed read leaves
    // *profile untouched. The checks below carry on after a problem, so one call reports as many
    // as it can.
    Profile read;
    if (!document.contains("format")) {
        errors->push_back("format: missing (a profile begins {\"format\": " + std::to_string(kFormatVersion) + ", ...)");
    } else if (!document["format"].is_number_integer()) {
        errors->push_back("format: a whole number is needed, not " + detail::DescribeJsonType(document["format"]));
    } else {
        // Compared as a long long before the cast to int, so a number such as 5000000000 is
        // reported as a newer version instead of being cut down to some other one.
        const long long format = document["format"].get<long long>();
        if (format > kFormatVersion)
            errors->push_back("format: version " + std::to_string(format) + " is newer than this reader's (" +
                              std::to_string(kFormatVersion) + "); a newer ovscanner reads it");
        else if (format < 1)
            errors->push_back("format: version " + std::to_string(format) + " does not exist (the first is 1)");
        else
            read.format = static_cast<int>(format);
    }
    // Unknown entries are errors rather than being skipped. Otherwise a misspelt "engin" beside a
    // good library section would go unnoticed and its settings would never be written.
    for (auto item = document.begin(); item != document.end(); ++item) {
        if (std::find(std::begin(kTopLevelKeys), std::end(kTopLevelKeys), item.key()) == std::end(kTopLevelKeys))
            errors->push_back(item.key() + ": unknown entry (a profile has format, saved_by, engine_version, engine, "
                                           "library and not_saved)");
    }
    ReadText(document, "engine_version", &read.engineVersion, errors);
    ReadText(document, "saved_by", &read.savedBy, errors);
    // One section is enough, and it may be an empty object.
    if (!document.contains("engine") && !document.contains("library"))
        errors->push_back("engine: missing, and library too: the profile holds no setting");
    ReadSection(document, "engine", true, &read.engine, errors);
    ReadSection(document, "library", false, &read.library, errors);
    if (document.contains("not_saved")) {
        const Json& notSaved = document["not_saved"];
        if (!notSaved.is_object()) {
            errors->push_back("not_saved: an object of settings and reasons is needed, not " +
                              detail::DescribeJsonType(notSaved));
        } else {
            // Names and reasons are taken as they stand, without a look at the rules: these
            // entries are information and are not among the values to write.
            for (auto item = notSaved.begin(); item != notSaved.end(); ++item)
                read.notSaved.push_back({item.key(), item.value()});
        }
    }
    if (errors->size() != before)
        return false;
    *profile = read;
    return true;
}

std::string FormatReport(const Report& report, bool everyRow)
{
    struct Row {
        std::string cells[5];
        std::string note;
    };
    // The titles are a row like the others, so the column widths below allow for them too.
    std::vector<Row> rows = {{{"SETTING", "RESULT", "BEFORE", "WANTED", "AFTER"}, "NOTE"}};
    for (const SettingResult& entry : report.entries) {
        if (!everyRow && entry.outcome == Outcome::Unchanged)
            continue;
        rows.push_back({{entry.name, ResultWords(entry), ShowValue(entry.before), ShowValue(entry.wanted),
                         ShowValue(entry.after)},
                        Note(entry)});
    }
    std::string text;
    // With only the title row left there is nothing to show, and the text begins with the warnings
    // or the counts.
    if (rows.size() > 1) {
        size_t widths[5] = {0, 0, 0, 0, 0};
        for (const Row& row : rows)
            for (size_t i = 0; i < 5; ++i)
                widths[i] = std::max(widths[i], row.cells[i].size());
        for (const Row& row : rows) {
            std::string line;
            for (size_t i = 0; i < 5; ++i)
                line += Padded(row.cells[i], widths[i]);
            line += row.note;
            // Drops the padding after the last filled cell when the note is empty.
            line.erase(line.find_last_not_of(' ') + 1);
            text += line + "\n";
        }
    }
    for (const std::string& warning : report.warnings)
        text += "warning: " + warning + "\n";
    if (report.stopped)
        text += "stopped: " + report.stopReason + "\n";
    std::string counts;
    const std::pair<Outcome, const char*> kinds[] = {
        {Outcome::Set, "set"}, {Outcome::WouldSet, "would be set"}, {Outcome::Unchanged, "unchanged"},
        {Outcome::Refused, "refused"}, {Outcome::NotReadBack, "not read back"}, {Outcome::NoAnswer, "no answer"}};
    for (const auto& kind : kinds) {
        const int n = report.Count(kind.first);
        // The count that matters for this kind of run is shown even at zero, and so is the
        // unchanged one. A dry run that finds 60 equal settings ends "0 would be set, 60
        // unchanged"; other outcomes appear only when they occurred.
        const bool always = report.dryRun ? kind.first == Outcome::WouldSet : kind.first == Outcome::Set;
        if (n != 0 || always || kind.first == Outcome::Unchanged)
            counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + kind.second;
    }
    text += counts + "\n";
    return text;
}

}  // namespace ovprofile
