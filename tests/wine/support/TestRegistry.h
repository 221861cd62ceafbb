// The real registry under HKEY_LOCAL_MACHINE, as the library keeps it: its
// settings key and the device identification it reads.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace ovwine {

extern const wchar_t kSettingsKey[];  // SOFTWARE\Orvanta\OV_BarcodeAPI
extern const wchar_t kIdentKey[];     // Ident

// Removes both keys with everything in them.
void DeleteScannerKeys();
// HKLM\Ident "OrigName", which gives the device's model class.
void SetDeviceName(const std::wstring& name);

// A value of the settings key: its type and bytes; false when it is missing.
bool ReadSetting(const wchar_t* name, DWORD* type, std::vector<BYTE>* data);
// A REG_DWORD of the settings key; false when it is missing or of another type.
bool ReadSettingNumber(const wchar_t* name, DWORD* value);
void WriteSettingNumber(const wchar_t* name, DWORD value);
// A REG_SZ of the settings key, with its NUL.
void WriteSettingText(const wchar_t* name, const std::wstring& text);

}  // namespace ovwine
