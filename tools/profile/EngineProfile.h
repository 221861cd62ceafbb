// Engine profiles: every setting an engine answers and the library's own
// settings, saved as a JSON document and applied to an engine with each
// written value read back; and the same for one setting at a time.
//
// Use from a tool that has an open scanner (OVScannerOpen returned 1), on
// one thread at a time (each call runs the library's transactions on the
// calling thread and reads their status there):
//
//   ovprofile::Profile saved;
//   std::string error;
//   if (!ovprofile::Save(&saved, progress, &error)) ...       // error says why
//   std::string text = ovprofile::ToJson(saved).dump(2);
//
//   ovprofile::Profile wanted;
//   std::vector<std::string> problems;                         // each names its entry
//   if (!ovprofile::ParseProfile(text, &wanted, &problems)) ...
//   ovprofile::ApplyOptions options;                           // dryRun, force
//   ovprofile::Report report = ovprofile::Apply(wanted, options, progress);
//   std::puts(ovprofile::FormatReport(report).c_str());      // or ToJson(report)
//   exit(report.Ok() ? 0 : 5);
//
//   ovprofile::SettingResult r = ovprofile::Set("C39MIN", "5");  // or Query("C39MIN")
//
// progress is called with (done, total) after each setting; it may be empty.
// Every engine transaction costs the 50 ms wake pulse and the reply, so a
// whole profile takes seconds (docs/ovscan.md gives the time).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovprofile {

// The format version this library writes; it reads this one and older.
constexpr int kFormatVersion = 1;

using Json = nlohmann::ordered_json;
using Progress = std::function<void(int done, int total)>;
// Asked between two settings; true ends a save or an apply there (Ctrl-C).
using StopCheck = std::function<bool()>;

// What happened to one setting.
enum class Outcome {
    Read,         // Query: the value was read
    Set,          // written, and read back as written
    Unchanged,    // the engine already had the value; nothing written
    WouldSet,     // dry run: differs, would be written
    Refused,      // the engine answered NAK or ENQ (to the write, or to the read)
    NotReadBack,  // written and acknowledged, but it reads otherwise (or the reply was not the setting's)
    NoAnswer      // no reply in time, or no usable scanner
};

// "read", "set", "unchanged", "would_set", "refused", "not_read_back", "no_answer".
const char* OutcomeName(Outcome outcome);

// One setting's result in a table, or of Query or Set.
struct SettingResult {
    std::string name;             // menu command ("C39MIN") or library setting ("receive_type")
    Outcome outcome = Outcome::NoAnswer;
    Json wanted;                  // the value asked for; null for Query
    Json before;                  // read before writing; null when not read
    Json after;                   // read back after writing, or read by Query; null when not read
    std::string status;           // how the engine answered the deciding transaction: ACK, NAK, ENQ, none;
                                  // empty for a library setting
    std::string range;            // "C39MIN takes 0 to 80 (a barcode length in characters)"; empty if unknown
    bool outsideRange = false;    // the value sent lies outside that range
    std::string message;          // one sentence for people, for every outcome but Read, Set and Unchanged
};

// One setting of a profile and its value: a JSON number or string (the key
// delay: an object {"mode": M, "ms": N}).
struct ProfileValue {
    std::string name;
    Json value;
};

// A saved profile, or one read from a document.
struct Profile {
    int format = kFormatVersion;
    std::string engineVersion;              // the engine's version text; empty: not checked on apply
    std::string savedBy;                    // the tool and its version; informational
    std::vector<ProfileValue> engine;       // menu command and value, in the order of the setting table
    std::vector<ProfileValue> library;      // library setting and value, in the order of LibrarySettingNames
    std::vector<ProfileValue> notSaved;     // settings the engine did not answer when saved, and why (text)
};

struct ApplyOptions {
    bool dryRun = false;  // compare only, write nothing
    bool force = false;   // go on when the engine's version text is not the profile's
    StopCheck stop;       // may be empty
};

// The table of an apply, a dry run or a diff.
struct Report {
    bool dryRun = false;
    std::string engineVersion;           // the engine's version text, as read
    std::vector<std::string> warnings;   // a version mismatch, and the like
    bool stopped = false;                // ended before the last setting
    std::string stopReason;              // why: the version text (without force), an engine that stopped answering
    std::vector<SettingResult> entries;  // every setting of the profile reached, in order

    int Count(Outcome outcome) const;
    // Nothing refused, nothing unread, nothing without an answer, not stopped.
    bool Ok() const;
};

// Reads every setting into *profile; false with *error when the engine does
// not answer (or no scanner is open). Settings it refuses to tell go to notSaved.
bool Save(Profile* profile, const Progress& progress, std::string* error, const StopCheck& stop = StopCheck());

// Reads the engine's current values, writes those that differ from the
// profile and reads each back. A profile whose version text is not the
// engine's gives a warning and stops before any setting, unless forced; a
// dry run stops alike, and otherwise only compares.
Report Apply(const Profile& wanted, const ApplyOptions& options, const Progress& progress);

// What differs between the profile and the engine: a forced dry run.
Report Diff(const Profile& wanted, const Progress& progress);

// One setting: a menu command (any case) or a library setting's name. The
// version text is REVINF. Query reads it; Set writes it (the engine judges
// the value, and a refusal carries the setting's range) and reads it back.
// Set takes the value as text: a number in decimal, the key delay as "MODE,MS".
SettingResult Query(const std::string& name);
SettingResult Set(const std::string& name, const std::string& value);

// The library settings a profile holds: receive_type, prefix1, prefix2,
// suffix1, suffix2, key_delay, good_read_feedback, no_read_feedback,
// good_read_wave, no_read_wave.
const std::vector<std::string>& LibrarySettingNames();

// The menu commands a profile holds, in the order of the setting table.
const std::vector<std::string>& EngineSettingNames();

// The document of a profile, a table and a single result.
Json ToJson(const Profile& profile);
Json ToJson(const Report& report);
Json ToJson(const SettingResult& result);

// Reads and checks a profile document; false with one sentence per problem,
// each naming its entry ("engine.C39MIN: 999 is out of range ..."): a newer
// format version, an unknown setting, a value out of range or of the wrong
// type, a document that is not JSON or ends too soon.
bool ParseProfile(const std::string& text, Profile* profile, std::vector<std::string>* errors);
bool ProfileFromJson(const Json& document, Profile* profile, std::vector<std::string>* errors);

// The table for people: every setting that is not unchanged, one a line
// (all of them with everyRow), the warnings, then a line of counts.
std::string FormatReport(const Report& report, bool everyRow = false);

// A value as the table shows it: 3000, "text", mode 3, 1 ms.
std::string ShowValue(const Json& value);

}  // namespace ovprofile
