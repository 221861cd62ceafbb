/*
 * Keeps a constant table that ties each symbology number to the Code ID byte and AIM character of
 * its frames, and answers from it in two ways. FindSymbologyCodes scans for one number and copies
 * out its two codes, while EngineSymbologies hands out the table itself for callers that walk the
 * rows. The table is never written, so neither call needs a lock.
 */
#include "SymbologyCodes.h"

namespace ovsim {
namespace {

// By symbology family. Two-dimensional and postal codes are listed although a
// linear engine never reads them, so that tests can send their frames too.
const SymbologyCodes kSymbologies[] = {
    // linear
    {6, 'a', 'F', "Codabar"},
    {12, 'b', 'A', "Code 39"},
    {115, '<', 'X', "Code 32"},
    {41, 'T', 'L', "TLC39"},
    {22, 'e', 'I', "Interleaved 2 of 5"},
    {125, 'Y', 'X', "NEC 2 of 5"},
    {127, 'f', 'R', "Straight 2 of 5 IATA"},
    {128, 'f', 'S', "Straight 2 of 5 Industrial"},
    {30, 'm', 'X', "Matrix 2 of 5"},
    {14, 'i', 'G', "Code 93"},
    {8, 'h', 'H', "Code 11"},
    {9, 'j', 'C', "Code 128"},
    {13, 'l', 'T', "Code 49"},
    {40, 't', 'B', "Telepen"},
    {29, 'g', 'M', "MSI"},
    {34, 'n', 'P', "Plessey"},
    {43, 'c', 'E', "UPC-A"},
    {44, 'E', 'E', "UPC-E"},
    {45, 'E', 'X', "UPC-E1"},
    {20, 'd', 'E', "EAN-13"},
    {19, 'D', 'E', "EAN-8"},
    {120, 'y', 'e', "GS1 DataBar"},
    {76, '{', 'e', "GS1 DataBar Limited"},
    {77, '}', 'e', "GS1 DataBar Expanded"},
    {113, 'V', 'O', "Codablock A"},
    {114, 'q', 'O', "Codablock F"},
    {31, 'O', 'o', "OCR"},
    // two-dimensional
    {32, 'r', 'L', "PDF417"},
    {28, 'R', 'L', "MicroPDF417"},
    {37, 's', 'Q', "QR Code"},
    {17, 'w', 'd', "Data Matrix"},
    {26, 'x', 'U', "MaxiCode"},
    {2, 'z', 'z', "Aztec Code"},
    {56, 'H', 'X', "Han Xin"},
    // postal
    {1, 'A', 'X', "Australian Post"},
    {112, 'B', 'X', "British Post"},
    {4, 'C', 'X', "Canadian Post"},
    {5, 'Q', 'X', "China Post"},
    {25, '?', 'X', "Korea Post"},
    {124, 'K', 'X', "KIX"},
    {33, 'L', 'X', "Planet Code"},
    {36, 'P', 'X', "Postnet"},
    {126, 'N', 'X', "Postal 4i"},
    {24, 'J', 'X', "InfoMail"},
    {122, ',', 'X', "InfoMail"},
    {123, 'M', 'X', "InfoMail"},
};

const int kSymbologyCount = static_cast<int>(sizeof kSymbologies / sizeof kSymbologies[0]);

}  // namespace

// The first row with the number wins, so numbers must stay unique; AIM characters and names repeat
// and cannot serve as keys. Number 9, for example, gives 'j' and 'C'. For an unknown number both
// outputs keep what they held.
bool FindSymbologyCodes(int symbologyId, uint8_t* codeId, char* aimCode)
{
    for (const SymbologyCodes& row : kSymbologies) {
        if (row.symbologyId == symbologyId) {
            *codeId = row.codeId;
            *aimCode = row.aimCode;
            return true;
        }
    }
    return false;
}

// The pointer refers to static storage: it stays valid for the whole run and must not be freed.
const SymbologyCodes* EngineSymbologies(int* count)
{
    *count = kSymbologyCount;
    return kSymbologies;
}

}  // namespace ovsim
