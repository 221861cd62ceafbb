/*
 * Maps the number an application passes for a symbology to the engine setting that switches it,
 * through one constant table that both functions read. The lookup is a linear search on nNumber,
 * so numbers must stay unique: the first match wins.
 */
#include "SymbologyEnables.h"

#include "../common/CoreSizes.h"

// The columns are independent: number 52 finds setting 73, while its barcodes are reported as 30.
static const SymbologyEnableRow SYMBOLOGY_ENABLES[] = {
    { 5, 181, 5, "China Post" },
    { 6, 34, 6, "Codabar" },
    { 8, 78, 8, "Code 11" },
    { 9, 84, 9, "Code 128" },
    { 12, 41, 12, "Code 39" },
    { 14, 61, 14, "Code 93" },
    { 16, 119, 0, "Coupon code" },
    { 19, 153, 19, "EAN-8" },
    { 20, 133, 20, "EAN-13" },
    { 22, 49, 22, "Interleaved 2 of 5" },
    { 29, 160, 29, "MSI" },
    { 34, 165, 34, "Plessey" },
    { 40, 105, 40, "Telepen" },
    { 43, 110, 43, "UPC-A" },
    { 52, 73, 30, "Matrix 2 of 5" },
    { 53, 123, 44, "UPC-E" },
    { 55, 100, 0, "GS1-128" },
    { 65, 89, 0, "ISBT 128" },
    { 115, 48, 115, "Code 32" },
    { 121, 170, 120, "GS1 DataBar" },
    { 125, 56, 125, "NEC 2 of 5" },
    { 127, 69, 127, "Straight 2 of 5 IATA" },
    { 128, 65, 128, "Straight 2 of 5 Industrial" },
    { 129, 174, 77, "GS1 DataBar Expanded" },
    { 130, 172, 76, "GS1 DataBar Limited" }
};

const SymbologyEnableRow* GetSymbologyEnableRows(int* pnCount)
{
    *pnCount = CountOf(SYMBOLOGY_ENABLES);
    return SYMBOLOGY_ENABLES;
}

int FindEnableSetting(int nNumber)
{
    for (int i = 0; i < CountOf(SYMBOLOGY_ENABLES); ++i) {
        if (SYMBOLOGY_ENABLES[i].nNumber == nNumber)
            return SYMBOLOGY_ENABLES[i].nSettingId;
    }
    // 0 can stand for "not found" because no row has it as its setting.
    return 0;
}
