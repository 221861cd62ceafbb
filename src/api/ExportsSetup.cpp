// The 28 pairs of per-symbology setup exports: each pair's list of engine
// settings, in the order of its parameters (not the order of the numbers).
#include "SetupChain.h"

#include "../../include/ovscanner.h"

// Maps the per-symbology setup exports onto numbered engine settings. Each table belongs to one
// pair of exports. The setter packs its arguments into an array in table order and hands table,
// count and array to RunSetupSetter; the getter does the same with output pointers and
// RunSetupGetter. Position is the only link between a parameter and its setting, so a table, the
// arrays of both exports and the counts must change together. The functions keep no state and
// return what the runner returns.
static const SetupParam kConcatenationTimeout[] = { { 32, 0 } };
static const SetupParam kAddendaTimeout[] = { { 33, 0 } };
// Numbers skipped between the tables, such as 34, 41 and 49, are symbology switches in the table
// of ExportsConfig.cpp. No number stands in both places, so a setup call does not name the on/off
// setting of a symbology.
static const SetupParam kCodabar[] = { { 35, 0 }, { 36, 0 }, { 37, 0 }, { 38, 0 }, { 39, 0 }, { 40, 0 } };
// Setting 47 stands third because nC39ASC is the third parameter. Sorting the row by number would
// send nC39ASC to 44 and shift the three parameters after it.
static const SetupParam kCode39[] = { { 42, 0 }, { 43, 0 }, { 47, 0 }, { 44, 0 }, { 45, 0 }, { 46, 0 } };
static const SetupParam kInterleaved2of5[] = { { 50, 0 }, { 51, 0 }, { 52, 0 }, { 53, 0 }, { 54, 0 }, { 55, 0 } };
static const SetupParam kNEC2of5[] = { { 57, 0 }, { 58, 0 }, { 59, 0 }, { 60, 0 } };
static const SetupParam kCode93[] = { { 62, 0 }, { 63, 0 }, { 64, 0 } };
static const SetupParam kStraight2of5Industrial[] = { { 66, 0 }, { 67, 0 }, { 68, 0 } };
static const SetupParam kStraight2of5IATA[] = { { 70, 0 }, { 71, 0 }, { 72, 0 } };
// The first two are swapped against number order: nX25CK2 belongs to 75 and nX25VOT to 74.
static const SetupParam kMatrix2of5[] = { { 75, 0 }, { 74, 0 }, { 76, 0 }, { 77, 0 } };
static const SetupParam kCode11[] = { { 79, 0 }, { 80, 0 }, { 81, 0 }, { 82, 0 }, { 83, 0 } };
static const SetupParam kCode128[] = { { 85, 0 }, { 86, 0 }, { 87, 0 }, { 88, 0 } };
// The entries marked 1, settings 92 to 95, are those whose values are texts. They stand at indexes
// 2 to 5, where the ISBT128 exports fill their text arrays; the entries marked 0 take integers.
static const SetupParam kISBT128[] = { { 90, 0 }, { 91, 0 }, { 92, 1 }, { 93, 1 }, { 94, 1 }, { 95, 1 }, { 96, 0 }, { 97, 0 }, { 98, 0 }, { 99, 0 } };
static const SetupParam kGS1_128[] = { { 101, 0 }, { 102, 0 }, { 103, 0 }, { 104, 0 } };
static const SetupParam kTelepen[] = { { 106, 0 }, { 107, 0 }, { 108, 0 }, { 109, 0 } };
static const SetupParam kUPCA[] = { { 111, 0 }, { 112, 0 }, { 113, 0 }, { 114, 0 }, { 115, 0 }, { 116, 0 }, { 117, 0 }, { 118, 0 } };
static const SetupParam kCouponcode[] = { { 120, 0 }, { 121, 0 }, { 122, 0 } };
static const SetupParam kUPCE0[] = { { 124, 0 }, { 125, 0 }, { 126, 0 }, { 127, 0 }, { 128, 0 }, { 129, 0 }, { 130, 0 }, { 131, 0 }, { 132, 0 } };
// The longest table, 19 entries from 134 to 152 without a gap, so the setting of a parameter is
// 134 plus its index.
static const SetupParam kEAN13[] = { { 134, 0 }, { 135, 0 }, { 136, 0 }, { 137, 0 }, { 138, 0 }, { 139, 0 }, { 140, 0 }, { 141, 0 }, { 142, 0 }, { 143, 0 }, { 144, 0 }, { 145, 0 }, { 146, 0 }, { 147, 0 }, { 148, 0 }, { 149, 0 }, { 150, 0 }, { 151, 0 }, { 152, 0 } };
static const SetupParam kEAN8[] = { { 154, 0 }, { 155, 0 }, { 156, 0 }, { 157, 0 }, { 158, 0 }, { 159, 0 } };
static const SetupParam kMSI[] = { { 161, 0 }, { 162, 0 }, { 163, 0 }, { 164, 0 } };
static const SetupParam kPlesseyCode[] = { { 166, 0 }, { 167, 0 }, { 168, 0 }, { 169, 0 } };
static const SetupParam kGS1DatabarOmnidirectional[] = { { 171, 0 } };
static const SetupParam kGS1DatabarLimited[] = { { 173, 0 } };
// The three numbers here are consecutive, but the next table starts at 179, so numbers cannot be
// derived by counting on from one table to the next.
static const SetupParam kGS1DatabarExpanded[] = { { 175, 0 }, { 176, 0 }, { 177, 0 } };
static const SetupParam kTriopticCode[] = { { 179, 0 } };
static const SetupParam kGS1Emulation[] = { { 180, 0 } };
static const SetupParam kChinaPost[] = { { 182, 0 }, { 183, 0 }, { 184, 0 } };

OVSCANNER_API int OVScannerSetSetupConcatenationTimeout(int nDLYCCT)
{
    // A single value still goes in as an array, since the runner takes the same form for one
    // setting as for nineteen.
    const int anValues[] = { nDLYCCT };
    // The last argument is the array of text values. It is NULL wherever the table has no entry
    // marked 1, which holds for all tables but kISBT128.
    return RunSetupSetter(kConcatenationTimeout, 1, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupConcatenationTimeout(int* pnDLYCCT)
{
    // The const applies to the pointers in the array, not to the integers they point at, so
    // results can be written through them.
    int* const apnOut[] = { pnDLYCCT };
    return RunSetupGetter(kConcatenationTimeout, 1, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupAddendaTimeout(int nDLYADD)
{
    const int anValues[] = { nDLYADD };
    return RunSetupSetter(kAddendaTimeout, 1, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupAddendaTimeout(int* pnDLYADD)
{
    int* const apnOut[] = { pnDLYADD };
    return RunSetupGetter(kAddendaTimeout, 1, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupCodabar(int nCBRSSX, int nCBRCK2, int nCBRCCT, int nCBRVOT, int nCBRMIN, int nCBRMAX)
{
    // Index by index this gives nCBRSSX to 35, nCBRCK2 to 36, nCBRCCT to 37, nCBRVOT to 38,
    // nCBRMIN to 39 and nCBRMAX to 40.
    const int anValues[] = { nCBRSSX, nCBRCK2, nCBRCCT, nCBRVOT, nCBRMIN, nCBRMAX };
    return RunSetupSetter(kCodabar, 6, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupCodabar(int* pnCBRSSX, int* pnCBRCK2, int* pnCBRCCT, int* pnCBRVOT, int* pnCBRMIN, int* pnCBRMAX)
{
    // Must keep the order of the setter's array. Both are matched with the same table, so a
    // difference would read a value back under another parameter's name.
    int* const apnOut[] = { pnCBRSSX, pnCBRCK2, pnCBRCCT, pnCBRVOT, pnCBRMIN, pnCBRMAX };
    return RunSetupGetter(kCodabar, 6, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupCode39(int nC39SSX, int nC39CK2, int nC39ASC, int nC39VOT, int nC39MIN, int nC39MAX)
{
    // The array follows the parameter list, not the setting numbers: nC39ASC at index 2 meets 47,
    // and nC39VOT, nC39MIN and nC39MAX meet 44, 45 and 46.
    const int anValues[] = { nC39SSX, nC39CK2, nC39ASC, nC39VOT, nC39MIN, nC39MAX };
    return RunSetupSetter(kCode39, 6, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupCode39(int* pnC39SSX, int* pnC39CK2, int* pnC39ASC, int* pnC39VOT, int* pnC39MIN, int* pnC39MAX)
{
    int* const apnOut[] = { pnC39SSX, pnC39CK2, pnC39ASC, pnC39VOT, pnC39MIN, pnC39MAX };
    return RunSetupGetter(kCode39, 6, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupInterleaved2of5(int nI25FOL, int nI25NUL, int nI25CK2, int nI25VOT, int nI25MIN, int nI25MAX)
{
    const int anValues[] = { nI25FOL, nI25NUL, nI25CK2, nI25VOT, nI25MIN, nI25MAX };
    // The count is written by hand and has to equal the length of both the table and the array.
    // With 5 here nI25MAX, the sixth value, would be left out; with 7 the index would run past
    // both arrays.
    return RunSetupSetter(kInterleaved2of5, 6, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupInterleaved2of5(int* pnI25FOL, int* pnI25NUL, int* pnI25CK2, int* pnI25VOT, int* pnI25MIN, int* pnI25MAX)
{
    int* const apnOut[] = { pnI25FOL, pnI25NUL, pnI25CK2, pnI25VOT, pnI25MIN, pnI25MAX };
    return RunSetupGetter(kInterleaved2of5, 6, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupNEC2of5(int nN25CK2, int nN25VOT, int nN25MIN, int nN25MAX)
{
    // Four values for settings 57 to 60. All parameters are plain integers, so the compiler does
    // not notice two that have changed places.
    const int anValues[] = { nN25CK2, nN25VOT, nN25MIN, nN25MAX };
    return RunSetupSetter(kNEC2of5, 4, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupNEC2of5(int* pnN25CK2, int* pnN25VOT, int* pnN25MIN, int* pnN25MAX)
{
    int* const apnOut[] = { pnN25CK2, pnN25VOT, pnN25MIN, pnN25MAX };
    return RunSetupGetter(kNEC2of5, 4, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupCode93(int nC93VOT, int nC93MIN, int nC93MAX)
{
    // The minimum and maximum, settings 63 and 64, are passed on as given; no comparison between
    // them is made here.
    const int anValues[] = { nC93VOT, nC93MIN, nC93MAX };
    return RunSetupSetter(kCode93, 3, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupCode93(int* pnC93VOT, int* pnC93MIN, int* pnC93MAX)
{
    int* const apnOut[] = { pnC93VOT, pnC93MIN, pnC93MAX };
    return RunSetupGetter(kCode93, 3, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupStraight2of5Industrial(int nR25VOT, int nR25MIN, int nR25MAX)
{
    const int anValues[] = { nR25VOT, nR25MIN, nR25MAX };
    // This pair and the IATA pair below have the same shape, three integers each. Only the table
    // name separates settings 66 to 68 from 70 to 72, and a mix-up would compile.
    return RunSetupSetter(kStraight2of5Industrial, 3, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupStraight2of5Industrial(int* pnR25VOT, int* pnR25MIN, int* pnR25MAX)
{
    int* const apnOut[] = { pnR25VOT, pnR25MIN, pnR25MAX };
    return RunSetupGetter(kStraight2of5Industrial, 3, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupStraight2of5IATA(int nA25VOT, int nA25MIN, int nA25MAX)
{
    const int anValues[] = { nA25VOT, nA25MIN, nA25MAX };
    // Goes to settings 70, 71 and 72.
    return RunSetupSetter(kStraight2of5IATA, 3, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupStraight2of5IATA(int* pnA25VOT, int* pnA25MIN, int* pnA25MAX)
{
    int* const apnOut[] = { pnA25VOT, pnA25MIN, pnA25MAX };
    return RunSetupGetter(kStraight2of5IATA, 3, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupMatrix2of5(int nX25CK2, int nX25VOT, int nX25MIN, int nX25MAX)
{
    // nX25CK2 comes first as in the NEC pair, but here the first table entry is the higher number,
    // 75, and the second is 74.
    const int anValues[] = { nX25CK2, nX25VOT, nX25MIN, nX25MAX };
    return RunSetupSetter(kMatrix2of5, 4, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupMatrix2of5(int* pnX25CK2, int* pnX25VOT, int* pnX25MIN, int* pnX25MAX)
{
    int* const apnOut[] = { pnX25CK2, pnX25VOT, pnX25MIN, pnX25MAX };
    return RunSetupGetter(kMatrix2of5, 4, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupCode11(int nC11CK2First, int nC11CK2Second, int nC11VOT, int nC11MIN, int nC11MAX)
{
    // The two check parameters differ only in the end of their names. The first goes to 79 and the
    // second to 80, so their order matters.
    const int anValues[] = { nC11CK2First, nC11CK2Second, nC11VOT, nC11MIN, nC11MAX };
    return RunSetupSetter(kCode11, 5, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupCode11(int* pnC11CK2First, int* pnC11CK2Second, int* pnC11VOT, int* pnC11MIN, int* pnC11MAX)
{
    int* const apnOut[] = { pnC11CK2First, pnC11CK2Second, pnC11VOT, pnC11MIN, pnC11MAX };
    return RunSetupGetter(kCode11, 5, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupCode128(int n128GSE, int n128VOT, int n128MIN, int n128MAX)
{
    // Settings 85 to 88 in parameter order, with n128GSE first.
    const int anValues[] = { n128GSE, n128VOT, n128MIN, n128MAX };
    return RunSetupSetter(kCode128, 4, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupCode128(int* pn128GSE, int* pn128VOT, int* pn128MIN, int* pn128MAX)
{
    int* const apnOut[] = { pn128GSE, pn128VOT, pn128MIN, pn128MAX };
    return RunSetupGetter(kCode128, 4, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupISBT128(int nISBPCS, int nISBPCE, const WCHAR* pszISBUL1, const WCHAR* pszISBUL2, const WCHAR* pszISBUR1, const WCHAR* pszISBUR2, int nISBUCE, int nISBXM0, int nISBXM1, int nISBXM2)
{
    // The zeros hold the places of the four text parameters. They keep nISBUCE at index 6, where
    // the table has 96; without them it would land on 92.
    const int anValues[] = { nISBPCS, nISBPCE, 0, 0, 0, 0, nISBUCE, nISBXM0, nISBXM1, nISBXM2 };
    // The counterpart of the integer array: ten places as well, with pointers only at indexes 2 to
    // 5. pszISBUL1 at index 2 therefore meets setting 92, and pszISBUR2 at index 5 meets 95.
    const WCHAR* const apszValues[] = { NULL, NULL, pszISBUL1, pszISBUL2, pszISBUR1, pszISBUR2, NULL, NULL, NULL, NULL };
    return RunSetupSetter(kISBT128, 10, anValues, apszValues);
}

OVSCANNER_API int OVScannerGetSetupISBT128(int* pnISBPCS, int* pnISBPCE, WCHAR* pszISBUL1, WCHAR* pszISBUL2, WCHAR* pszISBUR1, WCHAR* pszISBUR2, int* pnISBUCE, int* pnISBXM0, int* pnISBXM1, int* pnISBXM2)
{
    // NULL marks the places whose result is a text; the text array below has its pointers exactly
    // there and NULL elsewhere. An index thus stands for the same setting in both arrays.
    int* const apnOut[] = { pnISBPCS, pnISBPCE, NULL, NULL, NULL, NULL, pnISBUCE, pnISBXM0, pnISBXM1, pnISBXM2 };
    WCHAR* const apszOut[] = { NULL, NULL, pszISBUL1, pszISBUL2, pszISBUR1, pszISBUR2, NULL, NULL, NULL, NULL };
    return RunSetupGetter(kISBT128, 10, apnOut, apszOut);
}

OVSCANNER_API int OVScannerSetSetupGS1_128(int nGS1EMU, int nGS1VOT, int nGS1MIN, int nGS1MAX)
{
    // nGS1EMU goes to setting 101. The separate GS1Emulation pair further down uses 180, so the
    // two exports do not set the same thing.
    const int anValues[] = { nGS1EMU, nGS1VOT, nGS1MIN, nGS1MAX };
    return RunSetupSetter(kGS1_128, 4, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupGS1_128(int* pnGS1EMU, int* pnGS1VOT, int* pnGS1MIN, int* pnGS1MAX)
{
    int* const apnOut[] = { pnGS1EMU, pnGS1VOT, pnGS1MIN, pnGS1MAX };
    return RunSetupGetter(kGS1_128, 4, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupTelepen(int nTELOLD, int nTELVOT, int nTELMIN, int nTELMAX)
{
    // Settings 106 to 109, with nTELOLD first.
    const int anValues[] = { nTELOLD, nTELVOT, nTELMIN, nTELMAX };
    return RunSetupSetter(kTelepen, 4, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupTelepen(int* pnTELOLD, int* pnTELVOT, int* pnTELMIN, int* pnTELMAX)
{
    int* const apnOut[] = { pnTELOLD, pnTELVOT, pnTELMIN, pnTELMAX };
    return RunSetupGetter(kTelepen, 4, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupUPCA(int nUPAENA, int nUPANSX, int nUPACKX, int nUPAAD2, int nUPAAD5, int nUPAARQ, int nUPAADS, int nUPAVOT)
{
    // nUPAENA goes to 111, which is not the switch that OVScannerSetSymboleEnable uses for number
    // 43; that one is 110.
    const int anValues[] = { nUPAENA, nUPANSX, nUPACKX, nUPAAD2, nUPAAD5, nUPAARQ, nUPAADS, nUPAVOT };
    return RunSetupSetter(kUPCA, 8, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupUPCA(int* pnUPAENA, int* pnUPANSX, int* pnUPACKX, int* pnUPAAD2, int* pnUPAAD5, int* pnUPAARQ, int* pnUPAADS, int* pnUPAVOT)
{
    int* const apnOut[] = { pnUPAENA, pnUPANSX, pnUPACKX, pnUPAAD2, pnUPAAD5, pnUPAARQ, pnUPAADS, pnUPAVOT };
    return RunSetupGetter(kUPCA, 8, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupCouponcode(int nCPNSTY, int nARQSY4, int nARQSY5)
{
    // nARQSY4 and nARQSY5 belong to this table, as 121 and 122, while the similarly named nARQSY2
    // is set through the EAN13 pair as 138.
    const int anValues[] = { nCPNSTY, nARQSY4, nARQSY5 };
    return RunSetupSetter(kCouponcode, 3, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupCouponcode(int* pnCPNSTY, int* pnARQSY4, int* pnARQSY5)
{
    int* const apnOut[] = { pnCPNSTY, pnARQSY4, pnARQSY5 };
    return RunSetupGetter(kCouponcode, 3, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupUPCE0(int nUPEEXP, int nUPEEXN, int nUPECKX, int nUPENSX, int nUPEAD2, int nUPEAD5, int nUPEARQ, int nUPEADS, int nUPEVOT)
{
    // The order differs from UPCA: here nUPECKX (126) comes before nUPENSX (127), whereas there
    // nUPANSX (112) comes before nUPACKX (113). Copying one argument list to the other would swap
    // the two.
    const int anValues[] = { nUPEEXP, nUPEEXN, nUPECKX, nUPENSX, nUPEAD2, nUPEAD5, nUPEARQ, nUPEADS, nUPEVOT };
    return RunSetupSetter(kUPCE0, 9, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupUPCE0(int* pnUPEEXP, int* pnUPEEXN, int* pnUPECKX, int* pnUPENSX, int* pnUPEAD2, int* pnUPEAD5, int* pnUPEARQ, int* pnUPEADS, int* pnUPEVOT)
{
    int* const apnOut[] = { pnUPEEXP, pnUPEEXN, pnUPECKX, pnUPENSX, pnUPEAD2, pnUPEAD5, pnUPEARQ, pnUPEADS, pnUPEVOT };
    return RunSetupGetter(kUPCE0, 9, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupEAN13(int nE13CKX, int nE13AD2, int nE13AD5, int nE13ARQ, int nARQSY2, int nARQ290, int nARQ378, int nARQ414, int nARQ434, int nARQ977, int nARQ978, int nARQ979, int nE13ADS, int nE13VOT, int nE13ISB, int nE13I13, int nE13IBR, int nE13ISS, int nE13ISR)
{
    // To check a place, count from zero: nARQSY2 has index 4 and meets 138, nARQ290 index 5 and
    // 139, nARQ979 index 11 and 145, and nE13ISR index 18 and 152, the last entry.
    const int anValues[] = { nE13CKX, nE13AD2, nE13AD5, nE13ARQ, nARQSY2, nARQ290, nARQ378, nARQ414, nARQ434, nARQ977, nARQ978, nARQ979, nE13ADS, nE13VOT, nE13ISB, nE13I13, nE13IBR, nE13ISS, nE13ISR };
    return RunSetupSetter(kEAN13, 19, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupEAN13(int* pnE13CKX, int* pnE13AD2, int* pnE13AD5, int* pnE13ARQ, int* pnARQSY2, int* pnARQ290, int* pnARQ378, int* pnARQ414, int* pnARQ434, int* pnARQ977, int* pnARQ978, int* pnARQ979, int* pnE13ADS, int* pnE13VOT, int* pnE13ISB, int* pnE13I13, int* pnE13IBR, int* pnE13ISS, int* pnE13ISR)
{
    // Nineteen pointers of one type in a row: a missing one would shift all later results by one
    // setting, and the count of 19 would then reach past the array.
    int* const apnOut[] = { pnE13CKX, pnE13AD2, pnE13AD5, pnE13ARQ, pnARQSY2, pnARQ290, pnARQ378, pnARQ414, pnARQ434, pnARQ977, pnARQ978, pnARQ979, pnE13ADS, pnE13VOT, pnE13ISB, pnE13I13, pnE13IBR, pnE13ISS, pnE13ISR };
    return RunSetupGetter(kEAN13, 19, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupEAN8(int nEA8CKX, int nEA8AD2, int nEA8AD5, int nEA8ARQ, int nEA8ADS, int nEA8VOT)
{
    // Settings 154 to 159. The order matches the start of the EAN13 list up to nEA8ARQ; then
    // nEA8ADS follows directly, without the nARQ values in between.
    const int anValues[] = { nEA8CKX, nEA8AD2, nEA8AD5, nEA8ARQ, nEA8ADS, nEA8VOT };
    return RunSetupSetter(kEAN8, 6, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupEAN8(int* pnEA8CKX, int* pnEA8AD2, int* pnEA8AD5, int* pnEA8ARQ, int* pnEA8ADS, int* pnEA8VOT)
{
    int* const apnOut[] = { pnEA8CKX, pnEA8AD2, pnEA8AD5, pnEA8ARQ, pnEA8ADS, pnEA8VOT };
    return RunSetupGetter(kEAN8, 6, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupMSI(int nMSICHK, int nMSIVOT, int nMSIMIN, int nMSIMAX)
{
    // Settings 161 to 164 in parameter order.
    const int anValues[] = { nMSICHK, nMSIVOT, nMSIMIN, nMSIMAX };
    return RunSetupSetter(kMSI, 4, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupMSI(int* pnMSICHK, int* pnMSIVOT, int* pnMSIMIN, int* pnMSIMAX)
{
    int* const apnOut[] = { pnMSICHK, pnMSIVOT, pnMSIMIN, pnMSIMAX };
    return RunSetupGetter(kMSI, 4, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupPlesseyCode(int nPLSCHK, int nPLSVOT, int nPLSMIN, int nPLSMAX)
{
    // The same four-value shape as MSI, but with settings 166 to 169; the table argument alone
    // tells the two apart.
    const int anValues[] = { nPLSCHK, nPLSVOT, nPLSMIN, nPLSMAX };
    return RunSetupSetter(kPlesseyCode, 4, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupPlesseyCode(int* pnPLSCHK, int* pnPLSVOT, int* pnPLSMIN, int* pnPLSMAX)
{
    int* const apnOut[] = { pnPLSCHK, pnPLSVOT, pnPLSMIN, pnPLSMAX };
    return RunSetupGetter(kPlesseyCode, 4, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupGS1DatabarOmnidirectional(int nRSSVOT)
{
    // This one and the Limited pair each carry a single value, 171 here and 173 there. The number
    // between them, 172, is a symbology switch in ExportsConfig.cpp.
    const int anValues[] = { nRSSVOT };
    return RunSetupSetter(kGS1DatabarOmnidirectional, 1, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupGS1DatabarOmnidirectional(int* pnRSSVOT)
{
    int* const apnOut[] = { pnRSSVOT };
    return RunSetupGetter(kGS1DatabarOmnidirectional, 1, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupGS1DatabarLimited(int nRSLVOT)
{
    const int anValues[] = { nRSLVOT };
    return RunSetupSetter(kGS1DatabarLimited, 1, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupGS1DatabarLimited(int* pnRSLVOT)
{
    int* const apnOut[] = { pnRSLVOT };
    return RunSetupGetter(kGS1DatabarLimited, 1, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupGS1DatabarExpanded(int nRSEVOT, int nRSEMIN, int nRSEMAX)
{
    // Unlike the other two Databar pairs this one has a minimum and a maximum too, as settings 176
    // and 177 after nRSEVOT at 175.
    const int anValues[] = { nRSEVOT, nRSEMIN, nRSEMAX };
    return RunSetupSetter(kGS1DatabarExpanded, 3, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupGS1DatabarExpanded(int* pnRSEVOT, int* pnRSEMIN, int* pnRSEMAX)
{
    int* const apnOut[] = { pnRSEVOT, pnRSEMIN, pnRSEMAX };
    return RunSetupGetter(kGS1DatabarExpanded, 3, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupTriopticCode(int nTRIVOT)
{
    // One value, setting 179.
    const int anValues[] = { nTRIVOT };
    return RunSetupSetter(kTriopticCode, 1, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupTriopticCode(int* pnTRIVOT)
{
    int* const apnOut[] = { pnTRIVOT };
    return RunSetupGetter(kTriopticCode, 1, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupGS1Emulation(int nEANEMU)
{
    // Setting 180 stands on its own; the next number, 181, is the switch of symbology number 5 and
    // is not reached from here.
    const int anValues[] = { nEANEMU };
    return RunSetupSetter(kGS1Emulation, 1, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupGS1Emulation(int* pnEANEMU)
{
    int* const apnOut[] = { pnEANEMU };
    return RunSetupGetter(kGS1Emulation, 1, apnOut, NULL);
}

OVSCANNER_API int OVScannerSetSetupChinaPost(int nCPCVOT, int nCPCMIN, int nCPCMAX)
{
    // Settings 182 to 184, the highest numbers in these tables.
    const int anValues[] = { nCPCVOT, nCPCMIN, nCPCMAX };
    return RunSetupSetter(kChinaPost, 3, anValues, NULL);
}

OVSCANNER_API int OVScannerGetSetupChinaPost(int* pnCPCVOT, int* pnCPCMIN, int* pnCPCMAX)
{
    // The same order as in the setter, so values written with one call come back under the same
    // names.
    int* const apnOut[] = { pnCPCVOT, pnCPCMIN, pnCPCMAX };
    return RunSetupGetter(kChinaPost, 3, apnOut, NULL);
}
