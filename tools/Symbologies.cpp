/*
 * Wraps the library's catalogue calls for the tools and turns what a person types into a reported
 * symbology number. The tables are walked by index from 0 until a call returns something other
 * than 1, so no row count is kept here.
 */
#include "Symbologies.h"

#include <cctype>
#include <cstdlib>

#include "ovcatalog.h"

namespace ovtools {
namespace {

// Lower-case letters and digits only, so that names match however they are written.
std::string Folded(const std::string& text)
{
    std::string folded;
    // As a plain char, a byte above 127 could reach isalnum as a negative value, which is
    // undefined.
    for (unsigned char c : text) {
        if (std::isalnum(c))
            folded += static_cast<char>(std::tolower(c));
    }
    return folded;
}

bool IsNumber(const std::string& text)
{
    // Four digits at most keep atoi from overflowing; longer text is looked up as a name.
    if (text.empty() || text.size() > 4)
        return false;
    for (unsigned char c : text) {
        if (!std::isdigit(c))
            return false;
    }
    return true;
}

}  // namespace

const std::vector<EnableEntry>& EnableEntries()
{
    static const std::vector<EnableEntry> entries = [] {
        std::vector<EnableEntry> all;
        OVCatalogEnable enable;
        for (int i = 0; OVCatalogGetEnable(i, &enable) == 1; ++i)
            all.push_back(EnableEntry{enable.number, enable.name, enable.command});
        return all;
    }();
    return entries;
}

std::string ReportedName(int symbologyId)
{
    return OVCatalogSymbologyName(symbologyId);
}

int ParseReportedSymbology(const std::string& text)
{
    const bool number = IsNumber(text);
    const int wanted = number ? std::atoi(text.c_str()) : -1;
    // "EAN-13" and "ean 13" both fold to "ean13". Text such as "--" folds to nothing and must
    // match no row, hence the check for an empty name below.
    const std::string name = Folded(text);
    OVCatalogSymbology row;
    for (int i = 0; OVCatalogGetSymbology(i, &row) == 1; ++i) {
        if (number ? row.symbologyId == wanted : !name.empty() && Folded(row.name) == name)
            return row.symbologyId;
    }
    return -1;
}

std::string ReportedNames()
{
    std::string names;
    OVCatalogSymbology row;
    for (int i = 0; OVCatalogGetSymbology(i, &row) == 1; ++i) {
        if (row.symbologyId == 0)
            continue;  // "unknown" is what the library says when no row matches
        names += (names.empty() ? "" : ", ") + Folded(row.name) + " (" + std::to_string(row.symbologyId) + ")";
    }
    return names;
}

bool IsMenuCommand(const std::string& command)
{
    OVCatalogSetting setting;
    return OVCatalogFindSetting(command.c_str(), &setting) == 1;
}

}  // namespace ovtools
