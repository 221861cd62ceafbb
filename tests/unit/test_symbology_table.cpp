// The symbology of a barcode from its Code ID and AIM code character.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "delivery/SymbologyTable.h"

namespace {

// Checks how GetSymbologyId maps a four-byte header to a number, using a table kept here
// independently of the one under test. Bytes 0 and 2 form the lookup pair, and a pair without a
// row gives 0. The same rows then serve to compare the exposed table entry by entry, so a new
// symbology has to be added here too, at the same position.
struct ExpectedRow {
    unsigned char codeId;
    unsigned char aimCode;
    int id;
};

// The numbering as reported with decoded data, written out row by row.
const ExpectedRow kExpectedRows[] = {
    {',', 'X', 122}, {'<', 'X', 115}, {'?', 'X', 25},  {'A', 'X', 1},   {'B', 'X', 112}, {'C', 'X', 4},
    {'D', 'E', 19},  {'E', 'E', 44},  {'E', 'X', 45},  {'H', 'X', 56},  {'J', 'X', 24},  {'K', 'X', 124},
    {'L', 'X', 33},  {'M', 'X', 123}, {'N', 'X', 126}, {'O', 'o', 31},  {'P', 'X', 36},  {'Q', 'X', 5},
    {'R', 'L', 28},  {'T', 'L', 41},  {'V', 'O', 113}, {'Y', 'X', 125}, {'a', 'F', 6},   {'b', 'A', 12},
    {'c', 'E', 43},  {'d', 'E', 20},  {'e', 'I', 22},  {'f', 'R', 127}, {'f', 'S', 128}, {'g', 'M', 29},
    {'h', 'H', 8},   {'i', 'G', 14},  {'j', 'C', 9},   {'l', 'T', 13},  {'m', 'X', 30},  {'n', 'P', 34},
    {'q', 'O', 114}, {'r', 'L', 32},  {'s', 'Q', 37},  {'t', 'B', 40},  {'w', 'd', 17},  {'x', 'U', 26},
    {'y', 'e', 120}, {'z', 'z', 2},   {'{', 'e', 76},  {'}', 'e', 77},
};

// Takes unsigned characters so that values from 0x80 up, such as 0x9C, reach the header unchanged.
int Lookup(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3)
{
    const BYTE header[4] = {b0, b1, b2, b3};
    return GetSymbologyId(header);
}

TEST(SymbologyTable, EveryPairOfCodeIdAndAimCodeGivesExactlyTheNumberOfItsRow)
{
    // All 65536 combinations of bytes 0 and 2: only the listed pairs are
    // identified, case and all, and nothing else is.
    for (int b0 = 0; b0 < 256; ++b0) {
        for (int b2 = 0; b2 < 256; ++b2) {
            // Stays 0 unless a row matches both bytes. 'E' with 'X' ends as 45, 'E' with 'A' stays
            // 0 although 'E' has rows.
            int expected = 0;
            for (const ExpectedRow& row : kExpectedRows) {
                if (row.codeId == b0 && row.aimCode == b2)
                    expected = row.id;
            }
            // ASSERT ends the test at the first wrong pair; otherwise one bad rule could report
            // thousands of them.
            ASSERT_EQ(expected, Lookup(b0, ']', b2, '0')) << "Code ID 0x" << std::hex << b0 << " AIM 0x" << b2;
        }
    }
}

TEST(SymbologyTable, EdgeCases)
{
    struct Case {
        const char* what;
        unsigned char header[4];
        int id;
    };
    // Named cases make a failure easier to read than a pair from the sweep, and they also vary
    // bytes 1 and 3, which the sweep keeps fixed.
    const Case cases[] = {
        {"UPC-E", {'E', ']', 'E', '0'}, 44},
        {"UPC-E1", {'E', ']', 'X', '0'}, 45},
        {"E with a third AIM code", {'E', ']', 'A', '0'}, 0},
        {"IATA", {'f', ']', 'R', '0'}, 127},
        {"Industrial", {'f', ']', 'S', '1'}, 128},
        {"modifier ignored", {'b', ']', 'A', 0xFF}, 12},
        {"byte 1 ignored", {'b', 0x00, 'A', '3'}, 12},
        {"row's Code ID, other row's AIM", {'a', ']', 'A', '0'}, 0},
        {"Code ID outside the table", {'Z', ']', 'X', '0'}, 0},
        {"no-read Code ID", {0x9C, ']', 'A', '0'}, 0},
        {"upper-case row", {'A', ']', 'X', '0'}, 1},
        {"lower-case row", {'a', ']', 'F', '0'}, 6},
        {"all zero", {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.id, GetSymbologyId(c.header)) << c.what;
}

TEST(SymbologyTable, RowsAreExposedInTheirOrderWithANameEach)
{
    int count = 0;
    const SymbologyRow* rows = GetSymbologyRows(&count);
    ASSERT_NE(nullptr, rows);
    // Must stop the test on a mismatch, because the loop uses count to index kExpectedRows, which
    // has 46 entries.
    ASSERT_EQ(46, count);
    std::set<char> codeIds;
    for (int i = 0; i < count; ++i) {
        // Order counts here, not just content. Both sides are compared as unsigned, since plain
        // char may be signed.
        EXPECT_EQ(kExpectedRows[i].codeId, static_cast<unsigned char>(rows[i].chCodeId)) << "row " << i;
        EXPECT_EQ(kExpectedRows[i].aimCode, static_cast<unsigned char>(rows[i].chAimCode)) << "row " << i;
        EXPECT_EQ(kExpectedRows[i].id, rows[i].nSymbologyId) << "row " << i;
        ASSERT_NE(nullptr, rows[i].pszName);
        EXPECT_GT(std::strlen(rows[i].pszName), 0u);
        codeIds.insert(rows[i].chCodeId);
    }
    // Two fewer than the rows: 'E' and 'f' each appear twice and are told apart by their AIM
    // character.
    EXPECT_EQ(44u, codeIds.size());
}

TEST(SymbologyTable, NamesForPeople)
{
    // The lookup here goes by number, not by header, and an unlisted number gives the text
    // "unknown" instead of a null pointer, even for -1.
    EXPECT_STREQ("Code 39", GetSymbologyName(12));
    EXPECT_STREQ("Straight 2 of 5 Industrial", GetSymbologyName(128));
    // Three rows share one name.
    EXPECT_STREQ("InfoMail", GetSymbologyName(24));
    EXPECT_STREQ("InfoMail", GetSymbologyName(122));
    EXPECT_STREQ("InfoMail", GetSymbologyName(123));
    EXPECT_STREQ("unknown", GetSymbologyName(0));
    // Numbers of the enable table that are never reported have no name here.
    EXPECT_STREQ("unknown", GetSymbologyName(52));
    EXPECT_STREQ("unknown", GetSymbologyName(-1));
}

}  // namespace
