/*
 * Validates and converts single command-line words; the parsers write *value only on success.
 */
#include "Arguments.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace ovtools {

bool ParseNumber(const std::string& text, double low, double high, double* value)
{
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(text.c_str(), &end);
    // An empty word needs its own test, because *end is 0 there too. The negated range test also
    // rejects NaN, which fails every comparison.
    if (text.empty() || *end != 0 || errno != 0 || !(parsed >= low && parsed <= high))
        return false;
    *value = parsed;
    return true;
}

bool ParseInt(const std::string& text, int low, int high, int* value)
{
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text.c_str(), &end, 10);
    // The range is checked as a long, before the cast to int could change the value.
    if (text.empty() || *end != 0 || errno != 0 || parsed < low || parsed > high)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsCommandText(const std::string& text)
{
    // An empty text passes.
    for (unsigned char c : text) {
        if (c < 0x21 || c > 0x7E)
            return false;
    }
    return true;
}

}  // namespace ovtools
