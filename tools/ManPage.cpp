#include "ManPage.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "ovscanner_version.h"

namespace ovtools {
namespace {

// Text that roff takes literally: backslashes doubled, a leading dot or quote guarded.
std::string Roff(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Only the start of the text is guarded, since roff reads a dot or quote as a request only at
    // the start of a line; callers therefore pass one line at a time.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first);
}

// "  TERM   description": the term and where the description starts; false for other lines.
bool SplitEntry(const std::string& line, std::string* term, std::string* description)
{
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ')
        return false;
    // Single spaces stay in the term: "  -o FILE   Write there" splits into "-o FILE" and "Write
    // there". Without a double space the whole rest is the term.
    size_t gap = line.find("  ", 2);
    if (gap == std::string::npos) {
        *term = line.substr(2);
        description->clear();
        return true;
    }
    *term = line.substr(2, gap - 2);
    *description = Trim(line.substr(gap));
    return true;
}

}  // namespace

std::string ManPage(const std::string& name, const std::string& summary, const std::string& help)
{
    std::string upper;
    for (char c : name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::ostringstream page;
    page << ".TH " << upper << " 1 \"\" \"" << name << " " << OVSCANNER_VERSION << "\" \"User Commands\"\n";
    page << ".SH NAME\n" << Roff(name) << " \\- " << Roff(summary) << "\n";

    std::istringstream lines(help);
    std::string line;
    std::string section;
    bool inParagraph = false;
    while (std::getline(lines, line)) {
        if (line.compare(0, 7, "usage: ") == 0) {
            page << ".SH SYNOPSIS\n" << Roff(line.substr(7)) << "\n.SH DESCRIPTION\n";
            section = "DESCRIPTION";
            continue;
        }
        if (line.empty()) {
            inParagraph = false;
            continue;
        }
        if (line[0] != ' ' && line.back() == ':') {
            section = line.substr(0, line.size() - 1);
            std::string heading;
            for (char c : section)
                heading += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            page << ".SH " << Roff(heading) << "\n";
            inParagraph = false;
            continue;
        }
        if (section == "Examples" || section == "Settings") {  // laid out by the tool, line by line
            page << ".nf\n" << Roff(Trim(line)) << "\n.fi\n";
            continue;
        }
        std::string term, description;
        if (line[0] == ' ' && line.size() > 3 && line.compare(0, 4, "    ") == 0) {
            page << Roff(Trim(line)) << "\n";  // continues the entry or paragraph above
            continue;
        }
        if (SplitEntry(line, &term, &description)) {
            page << ".TP\n.B " << Roff(term) << "\n" << Roff(description) << "\n";
            continue;
        }
        if (!inParagraph)
            page << ".PP\n";
        inParagraph = true;
        page << Roff(Trim(line)) << "\n";
    }
    return page.str();
}

}  // namespace ovtools
