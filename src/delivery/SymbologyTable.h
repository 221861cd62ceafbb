// Identifies the symbology of a barcode from the engine's Code ID and the
// AIM code character at the start of its frame.
#ifndef OV_SYMBOLOGY_TABLE_H
#define OV_SYMBOLOGY_TABLE_H

#include "../platform/Platform.h"

struct SymbologyRow {
    char chCodeId;       // frame byte 0
    char chAimCode;      // frame byte 2
    int nSymbologyId;    // number reported to the application
    const char* pszName; // for people
};

// The SymbologyId of a 4-byte frame header (Code ID, ']', AIM code, modifier),
// or 0 when no row matches bytes 0 and 2.
int GetSymbologyId(const BYTE* pHeader);

// The table, in its order; *pnCount receives the number of rows.
const SymbologyRow* GetSymbologyRows(int* pnCount);

// A name for a SymbologyId, "unknown" for 0 and numbers not in the table.
const char* GetSymbologyName(int nSymbologyId);

#endif // OV_SYMBOLOGY_TABLE_H
