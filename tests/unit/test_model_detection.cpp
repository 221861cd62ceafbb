// The ModelClass from the device name in the registry.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "hardware/ModelDetection.h"

namespace {

// Runs DetectModelClass against registry files that the tests write themselves. Each test gets a
// fresh temporary directory, and OVSCANNER_REGISTRY names a registry.reg in it that does not exist
// until the test writes it. TextValue and HexValue build one value line, WriteIdent puts it under
// the Ident key, and WriteRegistry adds the file header. The variable belongs to the whole
// process, so it must be set before the first detection and is removed afterwards.
class ModelDetectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ovsupport::MakeTempDir("ovscanner-model");
        ASSERT_FALSE(m_dir.empty());
        m_path = m_dir + "/registry.reg";
        setenv("OVSCANNER_REGISTRY", m_path.c_str(), 1);
    }

    void TearDown() override
    {
        ovsupport::RemoveTempDir(m_dir);
        unsetenv("OVSCANNER_REGISTRY");
    }

    void WriteRegistry(const std::string& body)
    {
        // Truncating lets one test write several registries in turn. The stream closes on return,
        // so the text is in the file before the detection reads it.
        std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
        file << "Windows Registry Editor Version 5.00\r\n\r\n" << body;
    }

    void WriteIdent(const std::string& valueLine)
    {
        WriteRegistry("[HKEY_LOCAL_MACHINE\\Ident]\r\n" + valueLine + "\r\n");
    }

    std::string m_dir;
    std::string m_path;
};

// "OrigName" as a text value.
std::string TextValue(const std::string& name)
{
    return "\"OrigName\"=\"" + name + "\"";
}

// "OrigName" as the raw UTF-16 bytes of a REG_SZ, with or without a terminator.
std::string HexValue(const std::string& name, bool bTerminated)
{
    std::string line = "\"OrigName\"=hex(1):";
    std::string units = name;
    char byte[8];
    bool bFirst = true;
    auto add = [&](unsigned value) {
        // The first byte has no comma before it: "DI8" with its terminator gives
        // 44,00,49,00,38,00,00,00. A comma, two digits and the closing zero take 4 of the 8 chars.
        snprintf(byte, sizeof(byte), bFirst ? "%02x" : ",%02x", value);
        line += byte;
        bFirst = false;
    };
    // Each character becomes a low byte and a zero high byte. Reading it as unsigned char keeps
    // values above 0x7F from growing past two hex digits.
    for (unsigned char c : units) {
        add(c);
        add(0);
    }
    if (bTerminated) {
        add(0);
        add(0);
    }
    return line;
}

TEST_F(ModelDetectionTest, DeviceNamesGiveTheirClass)
{
    const std::string longest29 = std::string(26, 'x') + "VI5";  // 58 bytes and the terminator: 60
    // 30 characters are 60 bytes, 62 with the terminator. The tag stands at the front so that -1
    // can only come from the length, not from a tag that was cut off.
    const std::string tooLong30 = "DA7" + std::string(27, 'x');
    const struct {
        std::string line;
        int expected;
    } cases[] = {
        {TextValue("ZI3"), 1},
        {TextValue("DA7"), 2},
        {TextValue("DO7000D"), 2},
        {TextValue("DI8"), 3},
        {TextValue("DU31"), 3},
        {TextValue("VI5"), 4},
        {TextValue("DU31-more"), 3},           // "DU31" holds "ZI3" but is tested first
        {TextValue("xxZI3yy"), 1},
        {TextValue("DO7000D ZI3"), 2},
        {TextValue("ZI3 DO7000D"), 2},         // the order of the tags decides, not the name
        {TextValue("VI5 then DI8"), 3},
        {TextValue("ab VI5 cd"), 4},
        {TextValue("vi5"), -1},                // case-sensitive
        {TextValue("zi3 da7 du31"), -1},
        {TextValue("Handheld"), -1},
        {TextValue(""), -1},
        {TextValue(longest29), 4},
        {TextValue(tooLong30), -1},            // longer than the 60-byte buffer
        {HexValue("DI8", true), 3},
        {HexValue(longest29, true), 4},
        {HexValue("DA7" + std::string(27, 'x'), false), -1},  // fills the buffer without a terminator
        {HexValue("DA7", false), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteIdent(c.line);
        EXPECT_EQ(DetectModelClass(), c.expected);
    }
}

TEST_F(ModelDetectionTest, MissingKeyValueOrFileGivesUnknown)
{
    EXPECT_EQ(DetectModelClass(), MODEL_CLASS_UNKNOWN);  // no file at all

    // Each registry from here on is wrong in one place only (the key, the value name, then the
    // root) and still holds "VI5", so a lookup that skips that part would answer 4.
    WriteRegistry("[HKEY_LOCAL_MACHINE\\Other]\r\n\"OrigName\"=\"VI5\"\r\n");
    EXPECT_EQ(DetectModelClass(), MODEL_CLASS_UNKNOWN);

    WriteIdent("\"Name\"=\"VI5\"");
    EXPECT_EQ(DetectModelClass(), MODEL_CLASS_UNKNOWN);

    WriteRegistry("[HKEY_CURRENT_USER\\Ident]\r\n\"OrigName\"=\"VI5\"\r\n");
    EXPECT_EQ(DetectModelClass(), MODEL_CLASS_UNKNOWN);
}

TEST_F(ModelDetectionTest, DetectionReadsTheRegistryAfresh)
{
    WriteIdent(TextValue("VI5"));
    EXPECT_EQ(DetectModelClass(), 4);
    // The second write happens in the same process, so a class remembered from the first call
    // would still give 4 here.
    WriteIdent(TextValue("ZI3"));
    EXPECT_EQ(DetectModelClass(), 1);
}

}  // namespace
