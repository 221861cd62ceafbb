// A manual page made from a tool's --help text, so that the two never
// disagree. The help text keeps to a few shapes: a "usage:" line, paragraphs,
// "Heading:" lines, "  TERM   description" entries with continuation lines
// indented to the description, and under "Examples:" and "Settings:" lines shown as they are.
#pragma once

#include <string>

namespace ovtools {

// The page in roff (man macros), section 1.
std::string ManPage(const std::string& name, const std::string& summary, const std::string& help);

}  // namespace ovtools
