// The numbers the symbology-enable exports take, each with the setting that
// switches its symbology in the engine. A table of its own: for five
// symbologies the number differs from the one reported with a barcode.
#ifndef OV_SYMBOLOGY_ENABLES_H
#define OV_SYMBOLOGY_ENABLES_H

struct SymbologyEnableRow {
    int nNumber;          // what the application passes
    int nSettingId;       // the symbology's enable setting
    int nReportedId;      // the number a barcode of it is reported with; 0 when none is
    const char* pszName;  // for people
};

// The table, in the order of its numbers; *pnCount receives the number of rows.
const SymbologyEnableRow* GetSymbologyEnableRows(int* pnCount);

// The enable setting of a number, or 0 when the table does not have it.
int FindEnableSetting(int nNumber);

#endif // OV_SYMBOLOGY_ENABLES_H
