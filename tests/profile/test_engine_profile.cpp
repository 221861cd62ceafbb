// Engine profiles through the scanner library against the simulated engine:
// what a save holds, that an apply writes exactly what differs and reads it
// back, and how it tells refusals, values that do not read back and an
// engine that stops answering. The checks of a profile document need no engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineProfile.h"
#include "ScannerFixture.h"

namespace {

using ovprofile::Json;
using ovprofile::Outcome;

// These must stay arrays: MenuTexts takes their lengths with sizeof, which counts the terminator
// too. A pointer would compile and give the wrong length.
const char kFrameStart[] = "<SYN>M<CR>";
const char kFrameEnd[] = ".<CR><LF>";

// The helpers read the engine's frame log, so what they return covers the time since the last
// ClearLog and changes with each further call to the library.
class EngineProfile : public ovtest::OpenScannerFixture {
protected:
    void SetUp() override
    {
        // Has to precede the base SetUp, which brings up the engine with these options. The tests
        // that expect a NAK for C39MIN 999 depend on it.
        simOptions.strictValues = true;  // NAK for a value out of range, as a real engine
        OpenScannerFixture::SetUp();
    }

    // The menu text of every frame the library sent since the log was cleared.
    std::vector<std::string> MenuTexts() const
    {
        std::vector<std::string> texts;
        for (const std::string& frame : SentFrames()) {
            // The start is 10 characters and the end 9 once the terminators are taken off, so a
            // frame needs at least 19. A frame for C39MIN4 has 26 characters, and 26 - 10 - 9
            // leaves the 7 of the menu text.
            if (frame.rfind(kFrameStart, 0) != 0 || frame.size() < sizeof kFrameStart + sizeof kFrameEnd - 2)
                continue;
            texts.push_back(frame.substr(sizeof kFrameStart - 1,
                                         frame.size() - (sizeof kFrameStart - 1) - (sizeof kFrameEnd - 1)));
        }
        return texts;
    }

    // The frames that wrote a value: neither a query nor the version text.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const std::string& text : MenuTexts()) {
            // REVINF asks for the version text without a question mark, so it has to be left out
            // by name; C39MIN? goes by its last character and C39MIN4 stays.
            if (text.back() != '?' && text != "REVINF")
                writes.push_back(text);
        }
        return writes;
    }

    // A failed save is recorded but does not stop the calling test, which goes on with whatever
    // the profile then holds.
    ovprofile::Profile SaveNow()
    {
        ovprofile::Profile profile;
        std::string error;
        EXPECT_TRUE(ovprofile::Save(&profile, nullptr, &error)) << error;
        return profile;
    }

    // Points into the report passed in, so the result is good only while that report lives and its
    // entries are left alone. Gives nullptr for a setting without an entry, which callers must
    // check.
    static const ovprofile::SettingResult* Entry(const ovprofile::Report& report, const std::string& name)
    {
        for (const ovprofile::SettingResult& entry : report.entries) {
            if (entry.name == name)
                return &entry;
        }
        return nullptr;
    }
};

TEST_F(EngineProfile, ASavedProfileHoldsEverySettingAndAppliesWithoutAWrite)
{
    ovprofile::Profile saved = SaveNow();
    EXPECT_EQ(saved.engineVersion, "Simulated linear engine 1.0");
    // Comparing with the catalogue's own list keeps this right when settings are added to it.
    ASSERT_EQ(saved.engine.size(), ovprofile::EngineSettingNames().size());
    ASSERT_EQ(saved.library.size(), ovprofile::LibrarySettingNames().size());
    EXPECT_TRUE(saved.notSaved.empty());
    // The engine's values as the simulated engine holds them, typed as the catalogue says.
    for (const ovprofile::ProfileValue& value : saved.engine) {
        // The engine holds text while the profile holds typed JSON. A string is compared by its
        // content, since dump() would add quotes; the number 4 dumps as "4", as the engine has it.
        const std::string held = sim->Value(value.name);
        EXPECT_EQ(value.value.is_string() ? value.value.get<std::string>() : value.value.dump(), held) << value.name;
    }
    EXPECT_TRUE(Writes().empty());

    // Through its document and back, it is the same profile.
    ovprofile::Profile read;
    std::vector<std::string> errors;
    // The streamed errors[0] is evaluated only when the assertion fails, so an empty list does no
    // harm on success.
    ASSERT_TRUE(ovprofile::ParseProfile(ovprofile::ToJson(saved).dump(2), &read, &errors)) << errors[0];
    EXPECT_EQ(ovprofile::ToJson(read), ovprofile::ToJson(saved));

    sim->ClearLog();
    std::vector<std::pair<int, int>> progress;
    ovprofile::Report report = ovprofile::Apply(read, {}, [&](int done, int total) {
        progress.emplace_back(done, total);
    });
    EXPECT_TRUE(report.Ok()) << ovprofile::FormatReport(report);
    // Counting the unchanged entries against both lists shows that each setting was looked at, and
    // not merely that nothing was written.
    EXPECT_EQ(report.Count(Outcome::Unchanged), static_cast<int>(saved.engine.size() + saved.library.size()));
    EXPECT_TRUE(Writes().empty()) << Writes()[0];
    // One step for the version text and one for each setting, counted up to the total.
    const int total = static_cast<int>(1 + saved.engine.size() + saved.library.size());
    ASSERT_EQ(progress.size(), static_cast<size_t>(total));
    // The calls must run (1, total), (2, total) up to (total, total), without a gap or a repeat.
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress[i], std::make_pair(static_cast<int>(i) + 1, total));
}

TEST_F(EngineProfile, ApplyWritesExactlyWhatDiffersAndReadsEachBack)
{
    ovprofile::Profile saved = SaveNow();
    // The engine drifts from the profile: two settings and every symbology
    // switch at once; the library's receive type too.
    ASSERT_TRUE(sim->SetValue("C39MIN", "7"));
    ASSERT_TRUE(sim->SetValue("AOSMPT", "4500"));
    // Also switches off the single symbologies, C39ENA among them, which is why C39ENA is checked
    // at the end although it is not written by name.
    ASSERT_TRUE(sim->SetValue("ALLENA", "0"));
    ASSERT_EQ(OVScannerSetReceiveType(2), 1);
    // The drift has to be in place before the log is cleared, so that the log holds the traffic of
    // the apply alone.
    sim->ClearLog();

    ovprofile::Report report = ovprofile::Apply(saved, {}, nullptr);
    EXPECT_TRUE(report.Ok()) << ovprofile::FormatReport(report);
    // The switch of all symbologies goes first and sets the others back on,
    // which are then read as it left them: nothing more to write for them.
    EXPECT_EQ(Writes(), (std::vector<std::string>{"ALLENA1", "AOSMPT3000", "C39MIN4"}));
    // Three engine settings and receive_type, which never shows up among the frames because it
    // belongs to the library. The symbologies that ALLENA brought back do not count as set.
    EXPECT_EQ(report.Count(Outcome::Set), 4);
    for (const char* name : {"AOSMPT", "ALLENA", "C39MIN", "receive_type"}) {
        const ovprofile::SettingResult* entry = Entry(report, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->outcome, Outcome::Set) << name;
        EXPECT_EQ(entry->after, entry->wanted) << name;
        EXPECT_NE(entry->before, entry->wanted) << name;
    }
    EXPECT_EQ(Entry(report, "C39MIN")->before, Json(7));
    // Each write is followed by its read-back.
    const std::vector<std::string> texts = MenuTexts();
    // The first six characters are the command, so C39MIN4 must be followed directly by C39MIN?.
    // The assertion keeps the step to the next text from going past the end when a write is the
    // last one.
    for (const std::string& write : Writes()) {
        auto at = std::find(texts.begin(), texts.end(), write);
        ASSERT_NE(at + 1, texts.end());
        EXPECT_EQ(*(at + 1), write.substr(0, 6) + "?");
    }
    EXPECT_EQ(sim->Value("C39MIN"), "4");
    EXPECT_EQ(sim->Value("C39ENA"), "1");
    int receiveType = -1;
    OVScannerGetReceiveType(&receiveType);
    EXPECT_EQ(receiveType, 0);
}

TEST_F(EngineProfile, EachOutcomeOfASettingIsToldWithWhatTheEngineSaid)
{
    // A value the engine does not take (a document would not get here; a
    // program that builds a profile may), one it acknowledges but keeps
    // otherwise, and ones that already hold.
    sim->SetCommandReply("C39MAX", std::string("C39MAX80"));
    ovprofile::Profile profile;
    // C39MIN 999 is refused by the strict engine, C39VOT 0 is what it already holds, and C39ENA 0
    // is a real change. None of the failures ends the run, so all five entries are expected.
    profile.engine = {{"C39MIN", Json(999)}, {"C39MAX", Json(50)}, {"C39VOT", Json(0)}, {"C39ENA", Json(0)}};
    profile.library = {{"prefix1", Json(65)}};
    ovprofile::Report report = ovprofile::Apply(profile, {}, nullptr);
    ASSERT_EQ(report.entries.size(), 5u) << ovprofile::FormatReport(report);
    EXPECT_FALSE(report.Ok());

    struct Expected {
        const char* name;
        Outcome outcome;
        const char* status;
        // An empty text here is found in anything, so those rows check the outcome and the status
        // only. The status is empty for prefix1 because no engine reply belongs to it.
        const char* inMessageOrRange;
    };
    const Expected expected[] = {
        {"C39MIN", Outcome::Refused, "NAK", "C39MIN takes 0 to 80 (a barcode length in characters)"},
        {"C39MAX", Outcome::NotReadBack, "ACK", "the engine did not take C39MAX 50 (it reads 80)"},
        {"C39VOT", Outcome::Unchanged, "ACK", ""},
        {"C39ENA", Outcome::Set, "ACK", ""},
        {"prefix1", Outcome::Set, "", ""},
    };
    for (const Expected& e : expected) {
        const ovprofile::SettingResult* entry = Entry(report, e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->outcome, e.outcome) << e.name;
        EXPECT_EQ(entry->status, e.status) << e.name;
        // The separator between message and range keeps the expected text from matching across the
        // two.
        EXPECT_NE((entry->message + "|" + entry->range).find(e.inMessageOrRange), std::string::npos)
            << e.name << ": " << entry->message;
    }
    EXPECT_EQ(sim->Value("C39MIN"), "4");
    char prefix = 0;
    OVScannerGetPrefix1(&prefix);
    // 65 is the character code of 'A'; the profile carries the prefix as a number and the library
    // hands it out as a char.
    EXPECT_EQ(prefix, 'A');

    // The table as JSON carries the same.
    const Json table = ovprofile::ToJson(report);
    EXPECT_FALSE(table["ok"].get<bool>());
    EXPECT_EQ(table["counts"]["refused"], 1);
    EXPECT_EQ(table["counts"]["not_read_back"], 1);
    // Entries keep the order of the profile, so index 0 is C39MIN.
    EXPECT_EQ(table["entries"][0]["result"], "refused");
    EXPECT_EQ(table["entries"][0]["range"], "C39MIN takes 0 to 80 (a barcode length in characters)");
}

TEST_F(EngineProfile, ADryRunComparesAndWritesNothing)
{
    ovprofile::Profile profile;
    // C39MIN stands at 4 and the key delay at mode 3, so both differ from the profile; SHOTGN is
    // the one that already matches.
    profile.engine = {{"C39MIN", Json(9)}, {"SHOTGN", Json(0)}};
    profile.library = {{"key_delay", Json{{"mode", 4}, {"ms", 250}}}};
    ovprofile::ApplyOptions options;
    options.dryRun = true;
    ovprofile::Report report = ovprofile::Apply(profile, options, nullptr);
    // A difference found in a dry run is no failure, so the report is still good with two settings
    // left to write.
    EXPECT_TRUE(report.Ok());
    EXPECT_EQ(report.Count(Outcome::WouldSet), 2) << ovprofile::FormatReport(report);
    EXPECT_EQ(report.Count(Outcome::Unchanged), 1);
    EXPECT_TRUE(Writes().empty()) << Writes()[0];
    int mode = -1, ms = -1;
    OVScannerGetDelay(&mode, &ms);
    EXPECT_EQ(mode, 3);
}

TEST_F(EngineProfile, AnotherEnginesVersionTextStopsUnlessForced)
{
    ovprofile::Profile profile;
    profile.engineVersion = "Another engine 2.0";
    profile.engine = {{"C39MIN", Json(9)}};
    // The version is compared before any setting in both modes, so a dry run does not get further
    // than a real one.
    for (bool dryRun : {false, true}) {
        ovprofile::ApplyOptions options;
        options.dryRun = dryRun;
        ovprofile::Report report = ovprofile::Apply(profile, options, nullptr);
        EXPECT_TRUE(report.stopped);
        EXPECT_TRUE(report.entries.empty());
        // Stops the test before the warning is indexed, which an empty list would not allow.
        ASSERT_EQ(report.warnings.size(), 1u);
        EXPECT_NE(report.warnings[0].find("\"Another engine 2.0\""), std::string::npos) << report.warnings[0];
        EXPECT_NE(report.warnings[0].find("\"Simulated linear engine 1.0\""), std::string::npos);
    }
    // One version request for each of the two runs and nothing else: not even a query for C39MIN
    // was sent.
    EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"REVINF", "REVINF"}));

    ovprofile::ApplyOptions forced;
    // Forcing keeps the warning and drops only the stop. The profiles built by hand in other tests
    // leave engineVersion unset and are not stopped for it.
    forced.force = true;
    ovprofile::Report report = ovprofile::Apply(profile, forced, nullptr);
    EXPECT_FALSE(report.stopped);
    EXPECT_EQ(report.warnings.size(), 1u);
    EXPECT_EQ(report.Count(Outcome::Set), 1);
    EXPECT_EQ(sim->Value("C39MIN"), "9");
}

TEST_F(EngineProfile, AnEngineThatStopsAnsweringEndsTheApplyThere)
{
    ovprofile::Profile profile;
    // The order matters: C39ENA is answered, C39MIN is not, and C39MAX stands behind it to show
    // that nothing more is tried. The setting without an answer keeps its entry, so two are
    // expected rather than one.
    profile.engine = {{"C39ENA", Json(1)}, {"C39MIN", Json(9)}, {"C39MAX", Json(60)}};
    sim->SetCommandReply("C39MIN", std::nullopt);  // silent for that command alone
    ovprofile::Report report = ovprofile::Apply(profile, {}, nullptr);
    EXPECT_TRUE(report.stopped);
    EXPECT_NE(report.stopReason.find("C39MIN"), std::string::npos) << report.stopReason;
    ASSERT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(report.entries[1].outcome, Outcome::NoAnswer);
    EXPECT_EQ(sim->Value("C39MAX"), "80");  // never reached

    // A save has no partial result to offer here: it returns false and gives its reason in the
    // error text.
    sim->SetSilent(true);
    ovprofile::Profile saved;
    std::string error;
    EXPECT_FALSE(ovprofile::Save(&saved, nullptr, &error));
    EXPECT_NE(error.find("does not answer"), std::string::npos) << error;
}

TEST_F(EngineProfile, OneSettingIsQueriedOrSetWithItsRangeOnARefusal)
{
    struct Case {
        const char* name;
        const char* value;  // nullptr: a query
        Outcome outcome;
        const char* after;  // the value read, as JSON
        const char* message;
    };
    // The rows run in order against the same engine, and later ones rely on earlier ones: the
    // query reads the 12 set just before it, and the refused 999 must leave that 12 in place.
    // Names are taken in lower case here, which a profile document does not allow. For key_delay
    // the text is mode and milliseconds, so "4,250" is accepted while "1,5" contradicts the 100 ms
    // that mode 1 stands for.
    const Case cases[] = {
        {"c39min", "12", Outcome::Set, "12", ""},
        {"C39MIN", nullptr, Outcome::Read, "12", ""},
        {"C39MIN", "999", Outcome::Refused, "null",
         "the engine refused C39MIN 999 (NAK): C39MIN takes 0 to 80 (a barcode length in characters)"},
        {"XYZABC", "1", Outcome::Refused, "null", "the engine does not know XYZABC 1 (ENQ)"},
        {"REVINF", nullptr, Outcome::Read, "\"Simulated linear engine 1.0\"", ""},
        {"receive_type", "1", Outcome::Set, "1", ""},
        {"receive_type", "7", Outcome::Refused, "null", "receive_type: 7 is out of range: receive_type takes 0 to 2"},
        {"key_delay", "4,250", Outcome::Set, "{\"mode\":4,\"ms\":250}", ""},
        {"key_delay", "1,5", Outcome::Refused, "null", "mode 1 gives 100 ms, not 5"},
        {"good_read_wave", "/sounds/été.wav", Outcome::Set, "\"/sounds/été.wav\"", ""},
    };
    for (const Case& c : cases) {
        // A null value picks Query and anything else Set, so a Case covers both calls with the
        // same checks.
        ovprofile::SettingResult r = c.value == nullptr ? ovprofile::Query(c.name) : ovprofile::Set(c.name, c.value);
        EXPECT_EQ(r.outcome, c.outcome) << c.name << " " << r.message;
        // Compared in dumped form, so text carries its quotes and a setting that was refused, with
        // no value read, shows as null.
        EXPECT_EQ(r.after.dump(), c.after) << c.name;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
    }
    EXPECT_EQ(sim->Value("C39MIN"), "12");
    EXPECT_EQ(ovprofile::ToJson(ovprofile::Set("C39MIN", "999"))["range"],
              "C39MIN takes 0 to 80 (a barcode length in characters)");
}

// ------------------------------------------------------------------ documents

TEST(ProfileDocument, EachProblemNamesItsEntry)
{
    struct Case {
        const char* document;
        const char* error;  // in one of the errors
    };
    // Wrong types are refused and never converted: "4" is not read as 4, 4.5 is not rounded and
    // true does not count as 1. Numbers are tried on both sides of the range, with -1 and 999
    // against 0 to 80. The ISBUL1 text has 21 characters, which a profile refuses although the
    // setter export sends up to 256.
    const Case cases[] = {
        {"{\"format\": 2, \"engine\": {}}", "format: version 2 is newer than this reader's (1)"},
        {"{\"engine\": {\"C39MIN\": 4}}", "format: missing"},
        {"{\"format\": \"1\", \"engine\": {}}", "format: a whole number is needed, not the string \"1\""},
        {"{\"format\": 1, \"engine\": {\"XYZABC\": 1}}", "engine.XYZABC: unknown setting"},
        {"{\"format\": 1, \"engine\": {\"c39min\": 4}}", "engine.c39min: unknown setting (menu commands are upper case: C39MIN)"},
        {"{\"format\": 1, \"engine\": {\"MNUSAV\": 1}}", "engine.MNUSAV: a command that acts at once"},
        {"{\"format\": 1, \"engine\": {\"PREBK2\": \"x\"}}", "engine.PREBK2: the library sets it at every open"},
        {"{\"format\": 1, \"engine\": {\"C39MIN\": 999}}",
         "engine.C39MIN: 999 is out of range: C39MIN takes 0 to 80 (a barcode length in characters)"},
        {"{\"format\": 1, \"engine\": {\"C39MIN\": -1}}", "engine.C39MIN: -1 is out of range"},
        {"{\"format\": 1, \"engine\": {\"C39MIN\": \"4\"}}", "engine.C39MIN: takes a whole number, 0 to 80"},
        {"{\"format\": 1, \"engine\": {\"C39MIN\": 4.5}}", "engine.C39MIN: takes a whole number, 0 to 80 (a barcode "
                                                           "length in characters), not the number 4.5"},
        {"{\"format\": 1, \"engine\": {\"ISBUL1\": 7}}", "engine.ISBUL1: takes text"},
        {"{\"format\": 1, \"engine\": {\"ISBUL1\": \"ABCDEFGHIJKLMNOPQRSTU\"}}", "engine.ISBUL1: \"ABCDEFGHIJKLMNOPQRSTU\" is out of range"},
        {"{\"format\": 1, \"library\": {\"receive_type\": 3}}", "library.receive_type: 3 is out of range"},
        {"{\"format\": 1, \"library\": {\"prefix1\": true}}", "library.prefix1: takes a whole number, 0 to 255"},
        {"{\"format\": 1, \"library\": {\"key_delay\": 4}}", "library.key_delay: takes {\"mode\""},
        {"{\"format\": 1, \"library\": {\"key_delay\": {\"mode\": 9, \"ms\": 1}}}", "library.key_delay: mode 9 is out of range"},
        {"{\"format\": 1, \"library\": {\"colour\": 1}}", "library.colour: unknown library setting"},
        {"{\"format\": 1, \"library\": {\"C39MIN\": 4}}", "library.C39MIN: a menu command of the engine"},
        {"{\"format\": 1, \"engine\": {\"receive_type\": 0}}", "engine.receive_type: a library setting"},
        {"{\"format\": 1, \"engine\": [1]}", "engine: an object of settings and their values is needed, not an array"},
        {"{\"format\": 1, \"engine_version\": 7, \"engine\": {}}", "engine_version: text is needed, not the number 7"},
        {"{\"format\": 1, \"engines\": {}}", "engines: unknown entry"},
        {"{\"format\": 1}", "the profile holds no setting"},
        {"[1, 2]", "a profile is a JSON object"},
        {"{\"format\": 1, \"engine\": {\"C39MIN\": 4,", "the document ends too soon"},
        {"", "the document ends too soon"},
        {"format = 1", "not a JSON document: parse error at line 1, column 2"},
    };
    for (const Case& c : cases) {
        // Made anew for each document, so an error from an earlier one cannot satisfy a later
        // check.
        ovprofile::Profile profile;
        std::vector<std::string> errors;
        EXPECT_FALSE(ovprofile::ParseProfile(c.document, &profile, &errors)) << c.document;
        std::string all;
        // The errors are joined with line breaks because a document may give more than one, and
        // the expected text has to occur within one of them.
        for (const std::string& e : errors)
            all += e + "\n";
        EXPECT_NE(all.find(c.error), std::string::npos) << c.document << "\n" << all;
    }
}

TEST(ProfileDocument, EveryBadEntryIsToldAndAGoodOneKeepsTheTableOrder)
{
    ovprofile::Profile profile;
    std::vector<std::string> errors;
    EXPECT_FALSE(ovprofile::ParseProfile(
        R"({"format": 1, "engine": {"C39MIN": 999, "XYZABC": 1}, "library": {"receive_type": "0"}})", &profile,
        &errors));
    // One each for the value out of range, the unknown command and the text given where
    // receive_type needs a number: parsing goes on after a bad entry and into the next section.
    EXPECT_EQ(errors.size(), 3u);

    // The profile is used again without being reset, so the exact sizes below also show that
    // nothing of the refused document is left in it.
    errors.clear();
    ASSERT_TRUE(ovprofile::ParseProfile(
        R"({"format": 1, "engine_version": "E 1", "engine": {"C39MIN": 5, "ALLENA": 0, "ISBUL1": "AB"},
            "library": {"no_read_wave": "/x.wav", "receive_type": 1}})",
        &profile, &errors))
        << errors[0];
    EXPECT_EQ(profile.engineVersion, "E 1");
    // Written in the order of the setting table, the switch of all symbologies first.
    ASSERT_EQ(profile.engine.size(), 3u);
    // The document names C39MIN before ALLENA, so this order comes from the table. It matters for
    // an apply: ALLENA changes the other switches and would undo them if it came later.
    EXPECT_EQ(profile.engine[0].name, "ALLENA");
    EXPECT_EQ(profile.engine[1].name, "C39MIN");
    EXPECT_EQ(profile.engine[2].value, Json("AB"));
    ASSERT_EQ(profile.library.size(), 2u);
    // The document has no_read_wave first, so the library section is sorted by its table as well.
    EXPECT_EQ(profile.library[0].name, "receive_type");
}

}  // namespace
