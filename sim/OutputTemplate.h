// A prefix or suffix the engine puts around every barcode, as set by PREBK2
// or SUFBK2: "99" (all symbologies) and then hex pairs, where "5C80" stands
// for the barcode's Code ID byte, "5C81" for its three-character AIM
// identifier and every other pair for that byte itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovsim {

class OutputTemplate {
public:
    // Replaces the template by the one the value gives; false (and the
    // template unchanged) when the value is not "99" followed by hex pairs.
    bool Parse(const std::string& value);
    void Clear() { m_parts.clear(); }
    bool Empty() const { return m_parts.empty(); }

    // Appends the template filled in for one barcode.
    void AppendTo(std::vector<uint8_t>* out, uint8_t codeId, const std::string& aim) const;

private:
    enum class PartKind { Byte, CodeId, Aim };
    struct Part {
        PartKind kind;
        uint8_t byte;  // the literal byte of a Byte part
    };

    std::vector<Part> m_parts;  // in output order
};

}  // namespace ovsim
