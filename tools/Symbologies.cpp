/*
 * Translates between what people type and the library's tables. Names are compared after folding
 * on both sides, while menu commands must match exactly. Reported numbers come from the rows of
 * GetSymbologyRows; the numbers for switching symbologies stand in the list of EnableEntries,
 * which ParseReportedSymbology does not search.
 */
#include "Symbologies.h"

#include <cctype>
#include <cstdlib>

// Brings in the platform's types as well; kept to this file.
#include "delivery/SymbologyTable.h"
#include "link/SettingTable.h"

namespace ovtools {
namespace {

// Lower-case letters and digits only, so that names match however they are written.
std::string Folded(const std::string& text)
{
    // "Code 128", "code-128" and "CODE128" all become "code128"; text without a letter or digit
    // becomes empty.
    std::string folded;
    for (unsigned char c : text) {
        if (std::isalnum(c))
            folded += static_cast<char>(std::tolower(c));
    }
    return folded;
}

bool IsNumber(const std::string& text)
{
    // Four digits at most keep atoi in range. A longer run of digits, such as "12345", is then
    // looked up as a name.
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
    static const std::vector<EnableEntry> entries = {
        {5, "China Post", "CPCENA"},
        {6, "Codabar", "CBRENA"},
        {8, "Code 11", "C11ENA"},
        {9, "Code 128", "128ENA"},
        {12, "Code 39", "C39ENA"},
        {14, "Code 93", "C93ENA"},
        {16, "Coupon code", "CPNENA"},
        {19, "EAN-8", "EA8ENA"},
        {20, "EAN-13", "E13ENA"},
        {22, "Interleaved 2 of 5", "I25ENA"},
        {29, "MSI", "MSIENA"},
        {34, "Plessey", "PLSENA"},
        {40, "Telepen", "TELENA"},
        {43, "UPC-A", "UPBENA"},
        {52, "Matrix 2 of 5", "X25ENA"},
        {53, "UPC-E", "UPEEN0"},
        {55, "GS1-128", "GS1ENA"},
        {65, "ISBT 128", "ISBENA"},
        {115, "Code 32", "C39B32"},
        {121, "GS1 DataBar", "RSSENA"},
        {125, "NEC 2 of 5", "N25ENA"},
        {127, "Straight 2 of 5 IATA", "A25ENA"},
        {128, "Straight 2 of 5 Industrial", "R25ENA"},
        {129, "GS1 DataBar Expanded", "RSEENA"},
        {130, "GS1 DataBar Limited", "RSLENA"},
    };
    return entries;
}

std::string ReportedName(int symbologyId)
{
    return GetSymbologyName(symbologyId);
}

int ParseReportedSymbology(const std::string& text)
{
    int count = 0;
    const SymbologyRow* rows = GetSymbologyRows(&count);
    const bool number = IsNumber(text);
    const int wanted = number ? std::atoi(text.c_str()) : -1;
    const std::string name = Folded(text);
    for (int i = 0; i < count; ++i) {
        // The first matching row wins. The test for an empty name keeps input such as "--" from
        // matching a row whose name folds to nothing.
        if (number ? rows[i].nSymbologyId == wanted : !name.empty() && Folded(rows[i].pszName) == name)
            return rows[i].nSymbologyId;
    }
    return -1;
}

std::string ReportedNames()
{
    int count = 0;
    const SymbologyRow* rows = GetSymbologyRows(&count);
    std::string names;
    for (int i = 0; i < count; ++i) {
        if (rows[i].nSymbologyId == 0)
            continue;  // "unknown" is what the library says when no row matches
        // Folded names are listed because they need no quotes in a shell and are accepted back by
        // ParseReportedSymbology.
        names += (names.empty() ? "" : ", ") + Folded(rows[i].pszName) + " (" + std::to_string(rows[i].nSymbologyId) + ")";
    }
    return names;
}

bool IsMenuCommand(const std::string& command)
{
    for (int id = SETTING_ID_MIN; id <= SETTING_ID_MAX; ++id) {
        const char* known = GetMenuCommand(id);
        // A null entry must be skipped first, as comparing a std::string with a null pointer is
        // undefined.
        if (known != nullptr && command == known)
            return true;
    }
    return false;
}

}  // namespace ovtools
