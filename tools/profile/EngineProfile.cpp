/*
 * Carries settings between profiles and the running engine and library, one at a time or as a
 * whole. Each read and write goes through detail::ReadSetting and detail::WriteSetting, and the
 * outcome they return decides whether a run goes on. Save and Apply first read the engine's
 * version text, then walk the engine settings before the library's; an engine that stops answering
 * ends either of them. Apply compares before it writes, and Diff is an Apply that writes nothing.
 * Query and Set take one name from a user and resolve it through RuleOf.
 */
#include "EngineProfile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ProfileSettings.h"
#include "SettingAccess.h"

namespace ovprofile {

using detail::FindRule;
using detail::SettingRule;

namespace {

std::vector<std::string> NamesOf(const std::vector<SettingRule>& rules)
{
    std::vector<std::string> names;
    for (const SettingRule& rule : rules)
        names.push_back(rule.name);
    return names;
}

// An empty callback is allowed and means that nobody is told.
void Tell(const Progress& progress, int done, int total)
{
    if (progress)
        progress(done, total);
}

// What a name is, as Query and Set take it: a library setting as
// spelled, else a menu command in any case.
const SettingRule* RuleOf(const std::string& name, std::string* canonical)
{
    // Library names must match exactly. Otherwise the name is put in capitals and looked up as a
    // menu command, so allena finds ALLENA. canonical is filled in even when null is returned,
    // because the callers still pass that name on.
    const SettingRule* rule = FindRule(name);
    if (rule != nullptr && !rule->engine) {
        *canonical = name;
        return rule;
    }
    std::string upper = name;
    // Taken as unsigned char because toupper is undefined for negative values, which a plain char
    // may hold.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    *canonical = upper;
    rule = FindRule(upper);
    // A library setting found only through the capitals does not count, as those names are
    // case-sensitive.
    return rule != nullptr && rule->engine ? rule : nullptr;
}

// A library setting's value from text: a number, "MODE,MS" for the key delay, a path as it is.
bool LibraryValueFromText(const SettingRule& rule, const std::string& text, Json* value)
{
    // Accepts a text only if strtol uses all of it: 12 and -5 pass, 12x and an empty text do not.
    // The limit of ten characters keeps the number well inside a 64-bit long.
    auto whole = [](const std::string& t, long* n) {
        if (t.empty() || t.size() > 10)
            return false;
        char* end = nullptr;
        *n = std::strtol(t.c_str(), &end, 10);
        return *end == 0;
    };
    long number = 0;
    switch (rule.type) {
    case detail::ValueType::Path:
    case detail::ValueType::Text:
        *value = text;
        return true;
    case detail::ValueType::Number:
        if (!whole(text, &number))
            return false;
        *value = number;
        return true;
    case detail::ValueType::Delay: {
        // 4,50 gives mode 4 and 50 ms. A lone 4 has no comma and is refused, and so is 4,5,6,
        // whose second part is not a whole number.
        const size_t comma = text.find(',');
        long ms = 0;
        if (comma == std::string::npos || !whole(text.substr(0, comma), &number) ||
            !whole(text.substr(comma + 1), &ms))
            return false;
        *value = Json{{"mode", number}, {"ms", ms}};
        return true;
    }
    }
    return false;
}

// One setting of an apply: read, compare, and write what differs. False
// when the engine stopped answering, which ends the apply.
bool ApplyOne(const ProfileValue& wanted, bool dryRun, Report* report)
{
    const SettingRule* rule = FindRule(wanted.name);
    SettingResult now = detail::ReadSetting(wanted.name, rule);
    // Starts as a copy of the read, so a setting that could not be read keeps that outcome and its
    // message in the report.
    SettingResult entry = now;
    entry.wanted = wanted.value;
    // The value read belongs in before; after stays empty unless the setting is unchanged or gets
    // written.
    entry.after = Json();
    if (now.outcome == Outcome::Read) {
        entry.before = now.after;
        // Compares JSON values, type included: the text "1" and the number 1 differ, and the
        // setting would be written.
        if (now.after == wanted.value) {
            entry.outcome = Outcome::Unchanged;
            entry.after = now.after;
        } else if (dryRun) {
            entry.outcome = Outcome::WouldSet;
        } else {
            // The result of the write replaces the whole entry, so the earlier value has to be put
            // back in.
            entry = detail::WriteSetting(wanted.name, rule, wanted.value);
            entry.before = now.after;
        }
    }
    report->entries.push_back(entry);
    // A refused value or one not read back is recorded and the apply goes on; only silence ends
    // it.
    return entry.outcome != Outcome::NoAnswer;
}

}  // namespace

const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Read: return "read";
    case Outcome::Set: return "set";
    case Outcome::Unchanged: return "unchanged";
    case Outcome::WouldSet: return "would_set";
    case Outcome::Refused: return "refused";
    case Outcome::NotReadBack: return "not_read_back";
    case Outcome::NoAnswer: return "no_answer";
    }
    // Reached only by a value outside the enumeration.
    return "no_answer";
}

int Report::Count(Outcome outcome) const
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [outcome](const SettingResult& e) { return e.outcome == outcome; }));
}

// Unchanged and WouldSet do not count against it, so a dry run that finds differences is still Ok.
bool Report::Ok() const
{
    return !stopped && Count(Outcome::Refused) == 0 && Count(Outcome::NotReadBack) == 0 &&
           Count(Outcome::NoAnswer) == 0;
}

const std::vector<std::string>& LibrarySettingNames()
{
    // Built on the first call and kept, so the reference stays valid for later callers.
    static const std::vector<std::string> names = NamesOf(detail::LibraryRules());
    return names;
}

const std::vector<std::string>& EngineSettingNames()
{
    static const std::vector<std::string> names = NamesOf(detail::EngineRules());
    return names;
}

bool Save(Profile* profile, const Progress& progress, std::string* error, const StopCheck& stop)
{
    const std::vector<SettingRule>& engine = detail::EngineRules();
    const std::vector<SettingRule>& library = detail::LibraryRules();
    // The 1 is the version text, which counts as a step of the progress.
    const int total = 1 + static_cast<int>(engine.size() + library.size());
    int done = 0;
    // Filled on the side and copied over at the end: after a failure or a stop the caller's
    // profile is as it was.
    Profile saved;
    SettingResult version = detail::ReadSetting("REVINF", nullptr);
    if (version.outcome != Outcome::Read) {
        *error = "cannot read the engine's version text: " + version.message;
        return false;
    }
    saved.engineVersion = version.after.get<std::string>();
    Tell(progress, ++done, total);
    for (const std::vector<SettingRule>* list : {&engine, &library}) {
        for (const SettingRule& rule : *list) {
            if (stop && stop()) {
                *error = "stopped on request before " + rule.name;
                return false;
            }
            SettingResult read = detail::ReadSetting(rule.name, &rule);
            if (read.outcome == Outcome::NoAnswer) {
                *error = "stopped at " + rule.name + ": " + read.message;
                return false;
            }
            // Any other failure is noted in notSaved with its message and the save goes on, so a
            // true result can still leave settings out.
            if (read.outcome == Outcome::Read)
                (rule.engine ? saved.engine : saved.library).push_back({rule.name, read.after});
            else
                saved.notSaved.push_back({rule.name, read.message});
            Tell(progress, ++done, total);
        }
    }
    // The caller sets savedBy beforehand; it is carried over before the assignment replaces the
    // profile.
    saved.savedBy = profile->savedBy;
    *profile = saved;
    return true;
}

Report Apply(const Profile& wanted, const ApplyOptions& options, const Progress& progress)
{
    Report report;
    report.dryRun = options.dryRun;
    const int total = 1 + static_cast<int>(wanted.engine.size() + wanted.library.size());
    int done = 0;
    SettingResult version = detail::ReadSetting("REVINF", nullptr);
    if (version.outcome != Outcome::Read) {
        report.stopped = true;
        report.stopReason = "cannot read the engine's version text: " + version.message;
        return report;
    }
    report.engineVersion = version.after.get<std::string>();
    Tell(progress, ++done, total);
    // A profile without a version text skips the comparison. With force the warning stays in the
    // report but the apply goes on.
    if (!wanted.engineVersion.empty() && wanted.engineVersion != report.engineVersion) {
        report.warnings.push_back("the profile was saved from an engine whose version text is \"" +
                                  wanted.engineVersion + "\"; this engine's is \"" + report.engineVersion + "\"");
        if (!options.force) {
            report.stopped = true;
            report.stopReason = "the engine's version text is not the profile's; nothing was " +
                                std::string(options.dryRun ? "compared" : "written") + " (force to go on)";
            return report;
        }
    }
    // In the order of the setting table: a switch of every symbology at
    // once (ALLENA) comes before the switches it sets, which are then read
    // as it left them.
    for (const std::vector<ProfileValue>* list : {&wanted.engine, &wanted.library}) {
        for (const ProfileValue& value : *list) {
            // Asked between settings, never in the middle of one; the entries made so far stay in
            // the report.
            if (options.stop && options.stop()) {
                report.stopped = true;
                report.stopReason = "stopped on request before " + value.name;
                return report;
            }
            // The setting that got no answer is already in the entries at this point.
            if (!ApplyOne(value, options.dryRun, &report)) {
                report.stopped = true;
                report.stopReason = "the engine stopped answering at " + value.name;
                return report;
            }
            Tell(progress, ++done, total);
        }
    }
    return report;
}

Report Diff(const Profile& wanted, const Progress& progress)
{
    ApplyOptions options;
    options.dryRun = true;
    // A different engine version then gives a warning and not a stop, so the comparison is still
    // made.
    options.force = true;
    return Apply(wanted, options, progress);
}

SettingResult Query(const std::string& name)
{
    std::string canonical;
    const SettingRule* rule = RuleOf(name, &canonical);
    return detail::ReadSetting(canonical, rule);
}

SettingResult Set(const std::string& name, const std::string& value)
{
    std::string canonical;
    const SettingRule* rule = RuleOf(name, &canonical);
    // A name without a rule also goes this way, so a menu command that the table lacks can still
    // be set.
    if (rule == nullptr || rule->engine)
        return detail::WriteSetting(canonical, rule, Json(value));  // sent as typed; the engine judges it
    Json typed;
    // Text that does not fit the type is refused here, before anything is written, with the range
    // in the message.
    if (!LibraryValueFromText(*rule, value, &typed)) {
        SettingResult result;
        result.name = canonical;
        result.wanted = value;
        result.outcome = Outcome::Refused;
        result.range = detail::DescribeRule(*rule);
        result.outsideRange = true;
        result.message = canonical + ": \"" + value + "\" is not a value it takes: " + result.range +
                         (rule->type == detail::ValueType::Delay ? ", given as MODE,MS" : "");
        return result;
    }
    return detail::WriteSetting(canonical, rule, typed);
}

}  // namespace ovprofile
