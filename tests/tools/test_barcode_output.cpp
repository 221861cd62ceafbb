// ovscan's JSON lines, read back by a JSON parser: every text comes back as
// it was delivered, and no line carries a raw control character that a
// terminal would act on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "BarcodeOutput.h"

namespace {

TEST(BarcodeOutput, JsonLinesGiveBackEveryTextAndCarryNoRawControls)
{
    struct Case {
        const char* what;
        std::u16string text;  // as the library delivers it
        std::string utf8;     // what the line's "text" must read back as
    };
    const Case cases[] = {
        {"plain", u"OV-0042", "OV-0042"},
        {"quote and backslash", u"a\"b\\c", "a\"b\\c"},
        {"C0 controls", u"\x01\t\n\r\x1B", "\x01\t\n\r\x1B"},
        {"DEL", u"q\x7F", "q\x7F"},
        {"C1 controls", u"\u0080\u0085\u009F", "\xC2\x80\xC2\x85\xC2\x9F"},
        {"Latin-1 beside C1", u"\u00A0\u00E9\u0085", "\xC2\xA0\xC3\xA9\xC2\x85"},
        {"euro and a surrogate pair", u"\u20AC\U0001F600", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a lone surrogate", std::u16string(1, u'\xD800') + u"x", "\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        const ovtools::ScannedBarcode barcode{{}, 9, reinterpret_cast<const OVWCHAR*>(c.text.c_str()), "j]C0"};
        const std::string line = ovtools::FormatBarcode(barcode, ovtools::OutputFormat::Json);
        ASSERT_FALSE(line.empty()) << c.what;
        EXPECT_EQ(line.back(), '\n') << c.what;
        const std::string object = line.substr(0, line.size() - 1);
        for (size_t i = 0; i < object.size(); ++i) {
            const unsigned char byte = static_cast<unsigned char>(object[i]);
            const unsigned char next = i + 1 < object.size() ? static_cast<unsigned char>(object[i + 1]) : 0;
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F || (byte == 0xC2 && next >= 0x80 && next <= 0x9F))
                << c.what << ": raw control at " << i << " of " << object;
        }
        const nlohmann::json parsed = nlohmann::json::parse(object, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << c.what << ": " << object;
        EXPECT_EQ(parsed.at("text").get<std::string>(), c.utf8) << c.what;
        EXPECT_EQ(parsed.at("symbology").get<int>(), 9) << c.what;
        EXPECT_EQ(parsed.at("name").get<std::string>(), "Code 128") << c.what;
        EXPECT_EQ(parsed.at("raw").get<std::string>(), "6a5d4330") << c.what;
    }
}

}  // namespace
