// Without a usable scanner every export but open answers -1 and does nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ovscanner.h"

namespace {

// Calls a table of exports while no scanner object exists and checks that each returns -1 and
// leaves its outputs alone. The lambdas capture nothing and share the file-level output variables,
// so the loop puts marker values back before each call and compares them after it. The prefix
// read-backs stay out of the table and have a test of their own, because they write a zero even
// when they fail.
struct GuardCase {
    const char* name;
    std::function<int()> call;
};

int g_out = 77;
char g_ch = 'x';
OVWCHAR g_text[1024];

// Getters are handed addresses of the shared variables, so a stray write lands where the test
// looks. GetDelay and GetSetupCode39 may repeat one address because no value is expected through
// it.
std::vector<GuardCase> GuardedExports()
{
    return {
        {"SetWindow", [] { return OVScannerSetWindow(nullptr); }},
        {"ScanStart", [] { return OVScannerScanStart(nullptr); }},
        {"ScanStop", [] { return OVScannerScanStop(); }},
        {"SetDefault", [] { return OVScannerSetDefault(); }},
        {"SetCommand", [] { return OVScannerSetCommand(9); }},
        {"SetCommandString", [] { return OVScannerSetCommandString(u"SHOTGN?", g_text); }},
        {"SetReceiveType", [] { return OVScannerSetReceiveType(1); }},
        {"GetReceiveType", [] { return OVScannerGetReceiveType(&g_out); }},
        {"SetTimeOut", [] { return OVScannerSetTimeOut(3000); }},
        {"GetTimeOut", [] { return OVScannerGetTimeOut(&g_out); }},
        {"SetSoundType", [] { return OVScannerSetSoundType(1, 1); }},
        {"GetSoundType", [] { return OVScannerGetSoundType(1, &g_out); }},
        {"SetSoundPath", [] { return OVScannerSetSoundPath(1, u"a.wav"); }},
        {"GetSoundPath", [] { return OVScannerGetSoundPath(1, g_text); }},
        {"SetPrefix1", [] { return OVScannerSetPrefix1('a'); }},
        {"SetPrefix2", [] { return OVScannerSetPrefix2('a'); }},
        {"SetSuffix1", [] { return OVScannerSetSuffix1('a'); }},
        {"SetSuffix2", [] { return OVScannerSetSuffix2('a'); }},
        {"GetSuffix1", [] { return OVScannerGetSuffix1(&g_ch); }},
        {"GetSuffix2", [] { return OVScannerGetSuffix2(&g_ch); }},
        {"SetDelay", [] { return OVScannerSetDelay(1, 0); }},
        {"GetDelay", [] { return OVScannerGetDelay(&g_out, &g_out); }},
        {"SetMultiScan", [] { return OVScannerSetMultiScan(1); }},
        {"GetMultiScan", [] { return OVScannerGetMultiScan(&g_out); }},
        {"SetALLSymboleEnable", [] { return OVScannerSetALLSymboleEnable(1); }},
        {"SetSymboleEnable", [] { return OVScannerSetSymboleEnable(12, 1); }},
        {"GetSymboleEnable", [] { return OVScannerGetSymboleEnable(12, &g_out); }},
        {"GetVersion", [] { return OVScannerGetVersion(g_text); }},
        {"SetSetupCode39", [] { return OVScannerSetSetupCode39(1, 0, 1, 2, 4, 48); }},
        {"GetSetupCode39", [] { return OVScannerGetSetupCode39(&g_out, &g_out, &g_out, &g_out, &g_out, &g_out); }},
        {"SetSetupISBT128", [] { return OVScannerSetSetupISBT128(0, 0, u"a", u"b", u"c", u"d", 0, 0, 0, 0); }},
        {"GetSetupChinaPost", [] { return OVScannerGetSetupChinaPost(&g_out, &g_out, &g_out); }},
    };
}

TEST(Guard, EveryExportButOpenAnswersMinusOneWithoutAScanner)
{
    // Close answers 1 when there is no object, which also confirms the state the loop depends on.
    EXPECT_EQ(OVScannerClose(0), 1);
    for (const GuardCase& c : GuardedExports()) {
        // Reset for each case, so a stray write is blamed on the export that made it.
        g_out = 77;
        g_ch = 'x';
        // One character is enough to notice a text copied to the start of the buffer: even an
        // empty one would replace 'z' with its terminator.
        g_text[0] = u'z';
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_EQ(g_out, 77) << c.name << " wrote an output";
        EXPECT_EQ(g_ch, 'x') << c.name << " wrote an output";
        EXPECT_EQ(g_text[0], u'z') << c.name << " wrote an output";
    }
}

TEST(Guard, PrefixReadBacksClearTheirOutputFirst)
{
    // Non-zero start values, so a zero afterwards proves that the failing call wrote it.
    char prefix1 = 'x', prefix2 = 'y';
    EXPECT_EQ(OVScannerGetPrefix1(&prefix1), -1);
    EXPECT_EQ(OVScannerGetPrefix2(&prefix2), -1);
    EXPECT_EQ(prefix1, 0);
    EXPECT_EQ(prefix2, 0);
    EXPECT_EQ(OVScannerGetPrefix1(nullptr), -1);
}

}  // namespace
