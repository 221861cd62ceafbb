// Checks of command-line words for the command-line tools.
#pragma once

#include <string>

namespace ovtools {

// A number in [low, high], the whole word and nothing else; false otherwise.
bool ParseNumber(const std::string& text, double low, double high, double* value);
// A whole decimal number in [low, high], the whole word and nothing else.
bool ParseInt(const std::string& text, int low, int high, int* value);

// The ASCII letters in upper case, everything else as it is.
std::string Upper(std::string text);

// Printable ASCII without spaces: what a menu value or command text may hold.
bool IsCommandText(const std::string& text);

}  // namespace ovtools
