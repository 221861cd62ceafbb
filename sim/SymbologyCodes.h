// The Code ID and AIM code character the engine sends for a SymbologyId, read
// from the library's own symbology table.
#pragma once

#include <cstdint>

namespace ovsim {

// False when the table has no row for the number.
bool FindSymbologyCodes(int symbologyId, uint8_t* codeId, char* aimCode);

}  // namespace ovsim
