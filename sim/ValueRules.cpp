#include "ValueRules.h"

#include <cstdlib>

namespace ovsim {
namespace {

struct Rule {
    long low;       // smallest number taken
    long high;      // largest number taken
    bool text;      // free printable text of up to high characters instead of a number
};

bool EndsWith(const std::string& text, const char* tail)
{
    std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

Rule RuleFor(const std::string& command)
{
    if (command == "ISBUL1" || command == "ISBUL2" || command == "ISBUR1" || command == "ISBUR2")
        return Rule{0, 20, true};       // ISBT 128 user tables
    if (command == "AOSMPT")
        return Rule{0, 300000, false};  // scan time-out, ms; 0 scans until the trigger is released
    if (command == "DLYCCT" || command == "DLYADD" || command == "SDRTIM")
        return Rule{0, 9999, false};    // delays, ms
    if (command == "PWRMOD" || command == "TRGMOD" || command == "PAP232")
        return Rule{0, 3, false};       // modes
    if (EndsWith(command, "MIN") || EndsWith(command, "MAX"))
        return Rule{0, 80, false};      // barcode lengths, characters
    if (EndsWith(command, "VOT"))
        return Rule{0, 9, false};       // reads that must agree
    if (EndsWith(command, "ENA") || command == "UPEEN0" || command == "SHOTGN" || command == "SHWNRD" ||
        command == "232ACK" || command == "MNUSAV")
        return Rule{0, 1, false};       // switches
    return Rule{0, 9, false};           // the options of a symbology
}

bool IsWholeNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

bool ValueRules::Accepts(const std::string& command, const std::string& value)
{
    const Rule rule = RuleFor(command);
    if (rule.text) {
        if (static_cast<long>(value.size()) > rule.high)
            return false;
        for (unsigned char c : value) {
            if (c < 0x20 || c > 0x7E)
                return false;
        }
        return true;
    }
    if (!IsWholeNumber(value))
        return false;
    long number = std::strtol(value.c_str(), nullptr, 10);
    return number >= rule.low && number <= rule.high;
}

}  // namespace ovsim
