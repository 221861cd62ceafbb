/*
 * Reads and writes one setting at a time, either as menu-command text sent to the engine or
 * through the library's own exports, and reports each attempt as a SettingResult. ReadSetting and
 * WriteSetting choose the route from the rule. On the engine route Transact carries the text,
 * JudgeFailure turns silence and refusals into results, and only then is the reply parsed, REVINF
 * excepted. A write on either route is followed by a read and a comparison, so an accepted write
 * can still end as NotReadBack.
 */
#include "SettingAccess.h"

#include "SettingRanges.h"
#include "Utf16Text.h"
#include "ovcatalog.h"
#include "ovplatform.h"
#include "ovscanner.h"

namespace ovprofile {
namespace detail {
namespace {

// Marks a reply buffer that the library has not written.
const OVWCHAR kUntouched = 0xFFFF;
const char kNoScanner[] = "no usable scanner (none is open, or the device is suspended)";

// One transaction of menu-command text as the library ran it.
struct Exchange {
    bool usable = true;      // the library had an open, awake scanner
    bool answered = false;   // a reply came in time
    int status = OVPLATFORM_REPLY_NONE;  // its status byte
    std::u16string reply;    // its text, without the status byte
};

// Sends the text and keeps three cases apart for JudgeFailure: the call itself failed (usable
// false), it ran but nothing came back (answered false), or a reply arrived with its status and
// text.
Exchange Transact(const std::string& text)
{
    Exchange exchange;
    // The status is fetched by a separate call after the command, so one left from an earlier
    // exchange must be gone first or it could pass for the answer to this one.
    OVPlatformClearReplyStatus();
    OVWCHAR buffer[OVSCANNER_REPLY_CHARS];
    // An empty reply would begin with 0, so a zero here could not tell it from a buffer that was
    // never written.
    buffer[0] = kUntouched;
    const std::u16string command = Utf16(text);
    if (OVScannerSetCommandString(command.c_str(), buffer) != 1) {
        exchange.usable = false;
        return exchange;
    }
    exchange.status = OVPlatformGetReplyStatus(nullptr, 0);
    if (buffer[0] == kUntouched || exchange.status == OVPLATFORM_REPLY_NONE)
        return exchange;
    // The string below is built from a bare pointer and stops at the first zero; this one keeps it
    // inside the array even when a reply fills it.
    buffer[OVSCANNER_REPLY_CHARS - 1] = 0;
    exchange.answered = true;
    exchange.reply = buffer;
    return exchange;
}

const char* StatusName(int status)
{
    switch (status) {
    case OVPLATFORM_REPLY_ACK: return "ACK";
    case OVPLATFORM_REPLY_NAK: return "NAK";
    case OVPLATFORM_REPLY_ENQ: return "ENQ";
    }
    return "none";
}

std::string Printable(const std::u16string& text)
{
    return ovsupport::PrintableUtf8(text.c_str());
}

// The range of a menu command for a refusal: the profile's words where it
// holds the setting, else the catalogue's; empty where neither gives one.
std::string RangeOf(const std::string& command, const SettingRule* rule)
{
    if (rule != nullptr)
        return DescribeRule(*rule);
    ovtools::SettingRange range;
    return ovtools::FindSettingRange(command, &range) ? ovtools::DescribeRange(command, range) : std::string();
}

// Fills in what an exchange without an ACK means; false when it was an ACK.
// shown is what the user asked for ("C39MIN 999", "C39MIN?"), frameText what went out.
bool JudgeFailure(const Exchange& exchange, const std::string& command, const SettingRule* rule,
                  const std::string& shown, const std::string& frameText, SettingResult* result)
{
    // Filled in before any test, so a successful exchange carries its "ACK" into the result too.
    result->status = StatusName(exchange.status);
    // Tested before answered, which is false here as well: otherwise a missing scanner would be
    // reported as an engine that stays silent.
    if (!exchange.usable) {
        result->outcome = Outcome::NoAnswer;
        result->message = kNoScanner;
        return true;
    }
    if (!exchange.answered) {
        result->outcome = Outcome::NoAnswer;
        result->message = "the engine does not answer " + shown;
        return true;
    }
    if (exchange.status == OVPLATFORM_REPLY_NAK) {
        result->outcome = Outcome::Refused;
        result->range = RangeOf(command, rule);
        // Where the value lies outside the setting's range, that is the reason given.
        result->outsideRange = !ovtools::RangeOfRefusedValue(frameText).empty();
        // The range is stored for every NAK but quoted only when the value lies outside it; a
        // value within the range was refused for some other reason.
        result->message = "the engine refused " + shown + " (NAK): " +
                          (result->outsideRange ? result->range : std::string("not a value it takes"));
        return true;
    }
    if (exchange.status == OVPLATFORM_REPLY_ENQ) {
        result->outcome = Outcome::Refused;
        result->range = RangeOf(command, rule);
        result->message = "the engine does not know " + shown + " (ENQ)";
        return true;
    }
    return false;
}

// Queries with the command and a question mark, then cuts the echoed command off the reply. For
// C39MIN it sends "C39MIN?"; a reply "C39MIN2" leaves "2", which a Number rule turns into the
// number 2.
SettingResult ReadEngine(const std::string& command, const SettingRule* rule)
{
    SettingResult result;
    result.name = command;
    // The version text is asked for without a query mark and comes without an echo.
    const bool freeText = command == "REVINF";
    const std::string sent = freeText ? command : command + "?";
    const Exchange exchange = Transact(sent);
    // Must stay ahead of JudgeFailure, which would make a refusal of a reply ending in NAK or ENQ.
    // Without an answer it falls through and becomes NoAnswer like any other query.
    if (freeText && exchange.answered) {
        // The version text is the whole reply, whatever status ends it.
        result.status = StatusName(exchange.status);
        result.outcome = Outcome::Read;
        result.after = Utf8(exchange.reply.c_str());
        return result;
    }
    if (JudgeFailure(exchange, command, rule, sent, sent, &result))
        return result;
    const std::u16string echo = Utf16(command);
    // A reply shorter than the echo compares as different, so the offset used further down cannot
    // go past the end of the text.
    if (exchange.reply.compare(0, echo.size(), echo) != 0) {
        result.outcome = Outcome::NotReadBack;
        result.message = "unexpected reply to " + sent + ": \"" + Printable(exchange.reply) + "\"";
        return result;
    }
    result.outcome = Outcome::Read;
    result.after = FromEngineText(rule, Utf8(exchange.reply.c_str() + echo.size()));
    return result;
}

// Sends the value directly behind the command and lets the engine judge it; CheckValue is not
// called on this route. The number 5 for C39MIN goes out as "C39MIN5", while messages show "C39MIN
// 5".
SettingResult WriteEngine(const std::string& command, const SettingRule* rule, const Json& value)
{
    const std::string text = ToEngineText(value);
    SettingResult result;
    result.name = command;
    // Takes the same way through text as the value read back, so the comparison at the end is not
    // upset by the JSON type alone, such as the string "5" against the number 5.
    result.wanted = FromEngineText(rule, text);
    const std::string frameText = command + text;
    const std::string shown = text.empty() ? command : command + " " + text;
    const Exchange exchange = Transact(frameText);
    if (JudgeFailure(exchange, command, rule, shown, frameText, &result))
        return result;
    OVCatalogSetting setting;
    // Reached only after the engine accepted the command. One that the catalogue does not list
    // goes on to the read-back.
    if (OVCatalogFindSetting(command.c_str(), &setting) == 1 && setting.valueKind == OVCATALOG_VALUE_NONE) {
        result.outcome = Outcome::Set;  // it acted; there is nothing to read back
        return result;
    }
    // An engine that acknowledges may still keep its old value; reading it back tells.
    SettingResult back = ReadEngine(command, rule);
    // The write itself was accepted, so a refused query must not look like a refused write: it
    // becomes NotReadBack, and only silence stays NoAnswer. The status kept is that of the write,
    // not of the query.
    if (back.outcome != Outcome::Read) {
        result.outcome = back.outcome == Outcome::NoAnswer ? Outcome::NoAnswer : Outcome::NotReadBack;
        result.message = "set " + shown + ", but reading it back: " + back.message;
        return result;
    }
    result.after = back.after;
    if (back.after != result.wanted) {
        result.outcome = Outcome::NotReadBack;
        result.message = "the engine did not take " + shown + " (it reads " + ToEngineText(back.after) + ")";
        return result;
    }
    result.outcome = Outcome::Set;
    return result;
}

// The library's own settings through its exports; false without a usable scanner.
bool GetLibrary(const std::string& name, Json* value)
{
    // Each export fills one of these forms, and the name later decides which is converted. A name
    // without a branch leaves ok false, so a new library setting needs a branch here and in
    // PutLibrary.
    int number = 0;
    int second = 0;
    char character = 0;
    OVWCHAR path[OVSCANNER_PATH_CHARS] = {0};
    bool ok = false;
    if (name == "receive_type")
        ok = OVScannerGetReceiveType(&number) == 1;
    else if (name == "prefix1")
        ok = OVScannerGetPrefix1(&character) == 1;
    else if (name == "prefix2")
        ok = OVScannerGetPrefix2(&character) == 1;
    else if (name == "suffix1")
        ok = OVScannerGetSuffix1(&character) == 1;
    else if (name == "suffix2")
        ok = OVScannerGetSuffix2(&character) == 1;
    else if (name == "key_delay")
        ok = OVScannerGetDelay(&number, &second) == 1;
    else if (name == "good_read_feedback")
        ok = OVScannerGetSoundType(OVSCANNER_SOUND_GOODREAD, &number) == 1;
    else if (name == "no_read_feedback")
        ok = OVScannerGetSoundType(OVSCANNER_SOUND_NOREAD, &number) == 1;
    else if (name == "good_read_wave")
        ok = OVScannerGetSoundPath(OVSCANNER_SOUND_GOODREAD, path) == 1;
    else if (name == "no_read_wave")
        ok = OVScannerGetSoundPath(OVSCANNER_SOUND_NOREAD, path) == 1;
    if (!ok)
        return false;
    path[OVSCANNER_PATH_CHARS - 1] = 0;
    // Plain char may be signed, so the byte is widened through unsigned char: 0xE9 becomes 233
    // rather than -23, the same number that was written.
    if (name.compare(0, 6, "prefix") == 0 || name.compare(0, 6, "suffix") == 0)
        *value = static_cast<int>(static_cast<unsigned char>(character));
    else if (name == "key_delay")
        *value = Json{{"mode", number}, {"ms", second}};
    else if (name == "good_read_wave" || name == "no_read_wave")
        *value = Utf8(path);
    else
        *value = number;
    return true;
}

// Relies on WriteLibrary having run CheckValue: nothing here tests that a key delay has both
// members or that the value is of the type its name needs.
bool PutLibrary(const std::string& name, const Json& value)
{
    if (name == "key_delay")
        return OVScannerSetDelay(value["mode"].get<int>(), value["ms"].get<int>()) == 1;
    if (name == "good_read_wave" || name == "no_read_wave") {
        const std::u16string path = Utf16(value.get<std::string>());
        const int kind = name == "good_read_wave" ? OVSCANNER_SOUND_GOODREAD : OVSCANNER_SOUND_NOREAD;
        return OVScannerSetSoundPath(kind, path.c_str()) == 1;
    }
    // Only whole-number settings are left at this point; the object and text forms have returned
    // above, and converting them here would throw.
    const int number = value.get<int>();
    if (name == "receive_type")
        return OVScannerSetReceiveType(number) == 1;
    if (name == "prefix1")
        return OVScannerSetPrefix1(number) == 1;
    if (name == "prefix2")
        return OVScannerSetPrefix2(number) == 1;
    if (name == "suffix1")
        return OVScannerSetSuffix1(number) == 1;
    if (name == "suffix2")
        return OVScannerSetSuffix2(number) == 1;
    if (name == "good_read_feedback")
        return OVScannerSetSoundType(OVSCANNER_SOUND_GOODREAD, number) == 1;
    if (name == "no_read_feedback")
        return OVScannerSetSoundType(OVSCANNER_SOUND_NOREAD, number) == 1;
    return false;
}

SettingResult ReadLibrary(const SettingRule& rule)
{
    SettingResult result;
    result.name = rule.name;
    Json value;
    if (!GetLibrary(rule.name, &value)) {
        result.outcome = Outcome::NoAnswer;
        result.message = kNoScanner;
        return result;
    }
    result.outcome = Outcome::Read;
    result.after = value;
    return result;
}

// Unlike WriteEngine it checks the value before sending and compares JSON directly, since
// GetLibrary builds the form a profile holds: a number, a string or an object with mode and ms.
SettingResult WriteLibrary(const SettingRule& rule, const Json& value)
{
    SettingResult result;
    result.name = rule.name;
    result.wanted = value;
    const std::string problem = CheckValue(rule, value);
    if (!problem.empty()) {
        // The library takes any number; what it would not keep is refused here.
        result.outcome = Outcome::Refused;
        result.range = DescribeRule(rule);
        result.outsideRange = true;
        result.message = rule.name + ": " + problem;
        return result;
    }
    if (!PutLibrary(rule.name, value)) {
        result.outcome = Outcome::NoAnswer;
        result.message = kNoScanner;
        return result;
    }
    SettingResult back = ReadLibrary(rule);
    result.after = back.after;
    // A scanner lost between the write and this read gives NoAnswer, although the write had gone
    // through.
    if (back.outcome != Outcome::Read) {
        result.outcome = back.outcome;
        result.message = back.message;
    } else if (back.after != value) {
        result.outcome = Outcome::NotReadBack;
        result.message = "the library did not keep " + rule.name + " " + ShowValue(value) + " (it reads " +
                         ShowValue(back.after) + ")";
    } else {
        result.outcome = Outcome::Set;
    }
    return result;
}

}  // namespace

// A null rule means a menu command, sent under the given name. On the library route the name in
// the rule is used instead.
SettingResult ReadSetting(const std::string& name, const SettingRule* rule)
{
    if (rule != nullptr && !rule->engine)
        return ReadLibrary(*rule);
    return ReadEngine(name, rule);
}

// Chooses as ReadSetting does, so a setting is written and read over the same route.
SettingResult WriteSetting(const std::string& name, const SettingRule* rule, const Json& value)
{
    if (rule != nullptr && !rule->engine)
        return WriteLibrary(*rule, value);
    return WriteEngine(name, rule, value);
}

// No length is passed, so the text must end in a zero unit.
std::string Utf8(const char16_t* text)
{
    std::string out;
    ovsupport::ForEachCodePoint(text, [&](char32_t c) { ovsupport::AppendUtf8(c, &out); });
    return out;
}

// Decodes by the lead byte alone, without checking that the bytes after it are continuation bytes.
std::u16string Utf16(const std::string& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The mask drops the length bits of the lead byte. For C3 A9 the length is 2 and the mask
        // 0x1F, giving 3; the loop then shifts in 0x29 and yields U+00E9.
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // The second condition keeps a sequence cut off by the end of the string from being read
        // beyond it.
        for (int k = 1; k < length && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // Beyond 16 bits a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace detail
}  // namespace ovprofile
