#include "OutputTemplate.h"

namespace ovsim {
namespace {

const char kAllSymbologies[] = "99";
const uint8_t kEscape = 0x5C;     // introduces a placeholder
const uint8_t kCodeIdMark = 0x80; // after the escape: the Code ID byte
const uint8_t kAimMark = 0x81;    // after the escape: the AIM identifier

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool DecodeHexPairs(const std::string& hex, std::vector<uint8_t>* bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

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
