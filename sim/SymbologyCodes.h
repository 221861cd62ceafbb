// The Code ID and AIM code character the engine sends for each symbology it
// reports, with the number an application receives for it.
#pragma once

#include <cstdint>

namespace ovsim {

struct SymbologyCodes {
    int symbologyId;    // the number an application receives
    uint8_t codeId;     // first byte of the barcode frame
    char aimCode;       // third byte: the AIM code character after ']'
    const char* name;   // for people
};

// False when the engine reports no symbology of that number.
bool FindSymbologyCodes(int symbologyId, uint8_t* codeId, char* aimCode);

// Every symbology the engine reports; *count receives how many there are.
const SymbologyCodes* EngineSymbologies(int* count);

}  // namespace ovsim
