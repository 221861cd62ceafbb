/*
 * Splits a prefix or suffix value once into a list of parts, so that filling it in for a barcode
 * is a single pass. Parse builds the list aside and stores it only when the whole value decodes,
 * and AppendTo just reads it.
 */
#include "OutputTemplate.h"

#include "FrameText.h"

namespace ovsim {
namespace {

const char kAllSymbologies[] = "99";
const uint8_t kEscape = 0x5C;     // introduces a placeholder
const uint8_t kCodeIdMark = 0x80; // after the escape: the Code ID byte
const uint8_t kAimMark = 0x81;    // after the escape: the AIM identifier

}  // namespace

bool OutputTemplate::Parse(const std::string& value)
{
    if (value.compare(0, 2, kAllSymbologies) != 0)
        return false;
    std::vector<uint8_t> bytes;
    if (!DecodeHexPairs(value.substr(2), &bytes))
        return false;
    std::vector<Part> parts;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bool escaped = bytes[i] == kEscape && i + 1 < bytes.size();
        // Only 80 or 81 after the escape makes a placeholder, and ++i then skips the mark. Any
        // other 5C, also one in last place, stays a literal: 995C805C81 gives CodeId, Aim, while
        // 995C41 gives the bytes 5C and 41.
        if (escaped && bytes[i + 1] == kCodeIdMark) {
            parts.push_back(Part{PartKind::CodeId, 0});
            ++i;
        } else if (escaped && bytes[i + 1] == kAimMark) {
            parts.push_back(Part{PartKind::Aim, 0});
            ++i;
        } else {
            parts.push_back(Part{PartKind::Byte, bytes[i]});
        }
    }
    m_parts = parts;
    return true;
}

void OutputTemplate::AppendTo(std::vector<uint8_t>* out, uint8_t codeId, const std::string& aim) const
{
    for (const Part& part : m_parts) {
        switch (part.kind) {
        case PartKind::Byte:
            out->push_back(part.byte);
            break;
        case PartKind::CodeId:
            out->push_back(codeId);
            break;
        case PartKind::Aim:
            out->insert(out->end(), aim.begin(), aim.end());
            break;
        }
    }
}

}  // namespace ovsim
