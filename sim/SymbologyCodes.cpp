#include "SymbologyCodes.h"

// Brings in the platform's types as well; kept to this file.
#include "delivery/SymbologyTable.h"

namespace ovsim {

bool FindSymbologyCodes(int symbologyId, uint8_t* codeId, char* aimCode)
{
    int count = 0;
    const SymbologyRow* rows = GetSymbologyRows(&count);
    for (int i = 0; i < count; ++i) {
        if (rows[i].nSymbologyId == symbologyId) {
            *codeId = static_cast<uint8_t>(rows[i].chCodeId);
            *aimCode = rows[i].chAimCode;
            return true;
        }
    }
    return false;
}

}  // namespace ovsim
