#include "Text.h"

#include "FrameText.h"

namespace ovwine {

// The simulated engine's own spelling, so that frames compare alike on both sides.
std::string Printable(const std::string& bytes)
{
    return ovsim::Printable(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string SettingFrame(const std::string& text)
{
    return ovsim::Printable(ovsim::SettingFrame(text, ""));
}

}  // namespace ovwine
