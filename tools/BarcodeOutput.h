// How ovscan prints a barcode: text for people, one JSON object a line for
// programs, or the bytes as the engine sent them.
#pragma once

#include <chrono>
#include <string>

#include "ovscanner.h"

namespace ovtools {

enum class OutputFormat { Text, Json, Raw };

struct ScannedBarcode {
    std::chrono::system_clock::time_point time;  // when the library handed it over
    int symbology;                               // the number the library reported
    const OVWCHAR* text;                         // as the library handed it over
    std::string frame;                           // the engine's frame as it came (identifiers, data, ETX); may be empty
};

// Text as UTF-8 with every character that is not printable as \xNN (\u00NN
// for C1 controls) and the backslash as \\, so that two different texts never
// print the same.
std::string EscapedText(const OVWCHAR* text);

// Whether a frame seen on the line is the one the library handed over as
// text: the same data as UTF-8, or byte for unit (bytes above 0x7F may have
// been widened to any unit by a single-byte code page).
bool FrameCarries(const std::string& frame, const OVWCHAR* text);

// One line, newline included.
std::string FormatBarcode(const ScannedBarcode& barcode, OutputFormat format);

}  // namespace ovtools
