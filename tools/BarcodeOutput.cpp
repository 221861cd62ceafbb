#include "BarcodeOutput.h"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "LineBytes.h"
#include "Symbologies.h"
#include "Utf16Text.h"

namespace ovtools {
namespace {

// Code ID byte and AIM identifier ahead of the data in a barcode frame.
const size_t kIdentifierBytes = 4;

// UTF-8 of the text, a lone surrogate as U+FFFD.
std::string Utf8(const OVWCHAR* text)
{
    std::string out;
    ovsupport::ForEachCodePoint(text, [&](char32_t c) { ovsupport::AppendUtf8(c, &out); });
    return out;
}

// JSON leaves DEL and the C1 controls as they are; a line that a terminal
// shows must not carry them, so they are escaped as the others are. In the
// UTF-8 of a serialised line they can only be characters of a string.
std::string WithoutRawControls(const std::string& json)
{
    std::string out;
    for (size_t i = 0; i < json.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(json[i]);
        const unsigned char next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        unsigned control = 0x100;
        if (byte == 0x7F)
            control = byte;
        else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F)
            control = next;
        if (control == 0x100) {
            out += json[i];
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04X", control);
        out += hex;
        i += control == 0x7F ? 0 : 1;
    }
    return out;
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: a negative char would index outside kDigits.
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// UTC with milliseconds, e.g. 2026-12-23T18:04:05.123Z.
std::string IsoTime(std::chrono::system_clock::time_point time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc;
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// The data of a frame: what lies between the identifiers and ETX.
std::string FrameData(const std::string& frame)
{
    if (frame.size() < kIdentifierBytes + 1 || static_cast<uint8_t>(frame.back()) != ovsupport::kEtx)
        return frame;
    return frame.substr(kIdentifierBytes, frame.size() - kIdentifierBytes - 1);
}

}  // namespace

bool FrameCarries(const std::string& frame, const OVWCHAR* text)
{
    const std::string data = FrameData(frame);
    // A UTF-8 code page turns several bytes into one character.
    if (data == Utf8(text))
        return true;
    // A single-byte code page gives each byte a unit; ASCII stays as it is.
    size_t i = 0;
    for (; i < data.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(data[i]);
        if (text[i] == 0 || (byte < 0x80 && text[i] != byte))
            return false;
    }
    return text[i] == 0;
}

std::string EscapedText(const OVWCHAR* text)
{
    std::string out;
    ovsupport::ForEachCodePoint(text, [&](char32_t c) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        } else if (c >= 0x80 && c < 0xA0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            out += hex;
        } else {
            ovsupport::AppendUtf8(c, &out);
        }
    });
    return out;
}

std::string FormatBarcode(const ScannedBarcode& barcode, OutputFormat format)
{
    const std::string name = ReportedName(barcode.symbology);
    switch (format) {
    case OutputFormat::Json: {
        // In the order people read it: when, what, the text, the bytes.
        nlohmann::ordered_json line;
        line["time"] = IsoTime(barcode.time);
        line["symbology"] = barcode.symbology;
        line["name"] = name;
        line["text"] = Utf8(barcode.text);
        line["raw"] = Hex(barcode.frame);
        return WithoutRawControls(line.dump()) + "\n";
    }
    case OutputFormat::Raw:
        return FrameData(barcode.frame) + "\n";
    case OutputFormat::Text:
        break;
    }
    return name + " (" + std::to_string(barcode.symbology) + "): " + EscapedText(barcode.text) + "\n";
}

}  // namespace ovtools
