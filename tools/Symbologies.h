// Symbology names and numbers for the command-line tools, from the library's
// catalogue of its own tables (ovcatalog.h): the numbers reported with each barcode, and the numbers that
// switch a symbology on and off in the engine.
#pragma once

#include <string>
#include <vector>

namespace ovtools {

// One symbology as the enable exports know it.
struct EnableEntry {
    int number;           // what OVScannerSetSymboleEnable and OVScannerGetSymboleEnable take
    const char* name;     // for people
    const char* command;  // the engine's enable switch
};

// The symbologies the engine can switch, in the order of their numbers.
const std::vector<EnableEntry>& EnableEntries();

// The name of a number reported with a barcode; "unknown" when it has none.
std::string ReportedName(int symbologyId);

// A reported symbology given as its number ("9") or its name in any case,
// with or without spaces and dashes ("Code 128", "code128", "EAN-13").
// -1 when no row of the table has it.
int ParseReportedSymbology(const std::string& text);

// Every reported symbology as "code128 (9)", comma-separated: what a person may write.
std::string ReportedNames();

// True when the library's setting table has this six-letter menu command.
bool IsMenuCommand(const std::string& command);

}  // namespace ovtools
