#include "SymbologyTable.h"

#include "../common/CoreSizes.h"

// Code ID and AIM code character of every symbology the engine can report,
// with the number the application receives. The Code IDs 'E' and 'f' have two
// rows each, told apart by the AIM code character; the others have one.
static const SymbologyRow SYMBOLOGY_ROWS[] = {
    { ',', 'X', 122, "InfoMail" },
    { '<', 'X', 115, "Code 32" },
    { '?', 'X', 25, "Korea Post" },
    { 'A', 'X', 1, "Australian Post" },
    { 'B', 'X', 112, "British Post" },
    { 'C', 'X', 4, "Canadian Post" },
    { 'D', 'E', 19, "EAN-8" },
    { 'E', 'E', 44, "UPC-E" },
    { 'E', 'X', 45, "UPC-E1" },
    { 'H', 'X', 56, "Han Xin" },
    { 'J', 'X', 24, "InfoMail" },
    { 'K', 'X', 124, "KIX" },
    { 'L', 'X', 33, "Planet Code" },
    { 'M', 'X', 123, "InfoMail" },
    { 'N', 'X', 126, "Postal 4i" },
    { 'O', 'o', 31, "OCR" },
    { 'P', 'X', 36, "Postnet" },
    { 'Q', 'X', 5, "China Post" },
    { 'R', 'L', 28, "MicroPDF417" },
    { 'T', 'L', 41, "TLC39" },
    { 'V', 'O', 113, "Codablock A" },
    { 'Y', 'X', 125, "NEC 2 of 5" },
    { 'a', 'F', 6, "Codabar" },
    { 'b', 'A', 12, "Code 39" },
    { 'c', 'E', 43, "UPC-A" },
    { 'd', 'E', 20, "EAN-13" },
    { 'e', 'I', 22, "Interleaved 2 of 5" },
    { 'f', 'R', 127, "Straight 2 of 5 IATA" },
    { 'f', 'S', 128, "Straight 2 of 5 Industrial" },
    { 'g', 'M', 29, "MSI" },
    { 'h', 'H', 8, "Code 11" },
    { 'i', 'G', 14, "Code 93" },
    { 'j', 'C', 9, "Code 128" },
    { 'l', 'T', 13, "Code 49" },
    { 'm', 'X', 30, "Matrix 2 of 5" },
    { 'n', 'P', 34, "Plessey" },
    { 'q', 'O', 114, "Codablock F" },
    { 'r', 'L', 32, "PDF417" },
    { 's', 'Q', 37, "QR Code" },
    { 't', 'B', 40, "Telepen" },
    { 'w', 'd', 17, "Data Matrix" },
    { 'x', 'U', 26, "MaxiCode" },
    { 'y', 'e', 120, "GS1 DataBar" },
    { 'z', 'z', 2, "Aztec Code" },
    { '{', 'e', 76, "GS1 DataBar Limited" },
    { '}', 'e', 77, "GS1 DataBar Expanded" }
};

static const int SYMBOLOGY_ROW_COUNT = CountOf(SYMBOLOGY_ROWS);

// Header bytes 1 (']') and 3 (the AIM modifier) say nothing about the
// symbology and are not looked at. Bytes compare exactly: case matters.
int GetSymbologyId(const BYTE* pHeader)
{
    for (int i = 0; i < SYMBOLOGY_ROW_COUNT; ++i) {
        const SymbologyRow& row = SYMBOLOGY_ROWS[i];
        if ((BYTE)row.chCodeId == pHeader[0] && (BYTE)row.chAimCode == pHeader[2])
            return row.nSymbologyId;
    }
    return 0;
}

const SymbologyRow* GetSymbologyRows(int* pnCount)
{
    *pnCount = SYMBOLOGY_ROW_COUNT;
    return SYMBOLOGY_ROWS;
}

const char* GetSymbologyName(int nSymbologyId)
{
    if (nSymbologyId != 0) {
        for (int i = 0; i < SYMBOLOGY_ROW_COUNT; ++i) {
            if (SYMBOLOGY_ROWS[i].nSymbologyId == nSymbologyId)
                return SYMBOLOGY_ROWS[i].pszName;
        }
    }
    return "unknown";
}
