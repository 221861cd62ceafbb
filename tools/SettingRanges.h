// The values the engine's menu gives each of its settings, for ovscan to say
// why the engine refused a value: a switch takes 0 or 1, a length or a time
// its range, an ISBT 128 user table printable text. Read from the library's
// catalogue (ovcatalog.h); the simulated engine holds itself to the same
// ranges, and tests/tools/test_setting_ranges.cpp keeps the two in step.
#pragma once

#include <string>

namespace ovtools {

// What one setting takes.
struct SettingRange {
    enum Kind {
        Number,   // a whole number from low to high
        Text,     // printable ASCII text of up to high characters
        NoValue   // a command that does something once and takes nothing after it
    };
    Kind kind = Number;
    long low = 0;             // Number: the smallest taken
    long high = 0;            // Number: the largest taken; Text: the most characters
    const char* what = "";    // what the value is, for people
};

// The range of a six-letter menu command of the library's table; false for
// one the catalogue does not describe (the version text, the prefix and
// suffix templates) and for a command the table lacks.
bool FindSettingRange(const std::string& command, SettingRange* range);

// True when the engine's menu does not give this value to the setting.
bool IsOutsideRange(const SettingRange& range, const std::string& value);

// "0 to 80 (a barcode length in characters)", "0 or 1 (off or on)", "no
// value (it acts at once)", and the like.
std::string DescribeValues(const SettingRange& range);

// "C39MIN takes 0 to 80 (a barcode length in characters)", and the like.
std::string DescribeRange(const std::string& command, const SettingRange& range);

// For the text of a menu frame that the engine refused ("C39MIN999"): the
// sentence of DescribeRange when its value is outside the setting's range,
// else empty (a value inside it, a query, a command the catalogue leaves alone).
std::string RangeOfRefusedValue(const std::string& frameText);

// Every setting of the catalogue a line, in the order of the SettingIds,
// under a heading: "  21   AOSMPT  reading  scan time-out  0 to 300000 (...)",
// the columns as wide as their longest entry; "-" for a setting the
// catalogue gives no name, its meaning alone where it gives no range.
std::string SettingsTable();

}  // namespace ovtools
