// A second program on the scanner's registry file, as a settings tool would
// be one: stores numbers under the scanner's key through the platform's own
// registry calls (the file named by OVSCANNER_REGISTRY, under the writers'
// lock), while a test holds the scanner open in its own process.
//
//   settings_tool NAME=HEX [NAME=HEX ...]
//
// Exits 0 when every value was stored, 1 (saying which) otherwise.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/Platform.h"
#include "settings/ScannerSettings.h"

int main(int argc, char** argv)
{
    HKEY hKey = NULL;
    DWORD dwDisposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, NULL, 0, 0, NULL, &hKey, &dwDisposition) !=
        ERROR_SUCCESS) {
        fprintf(stderr, "settings_tool: the key cannot be created\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const char* equals = strchr(argv[i], '=');
        char* end = nullptr;
        DWORD dwValue = equals != nullptr ? static_cast<DWORD>(strtoul(equals + 1, &end, 16)) : 0;
        if (equals == nullptr || equals == argv[i] || end == equals + 1 || *end != 0) {
            fprintf(stderr, "settings_tool: %s is not NAME=HEX\n", argv[i]);
            status = 1;
            continue;
        }
        const std::u16string name(static_cast<const char*>(argv[i]), equals);
        if (RegSetValueExW(hKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), 4) !=
            ERROR_SUCCESS) {
            fprintf(stderr, "settings_tool: %s not stored\n", argv[i]);
            status = 1;
        }
    }
    RegCloseKey(hKey);
    return status;
}
