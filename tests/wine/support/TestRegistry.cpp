#include "TestRegistry.h"

namespace ovwine {

const wchar_t kSettingsKey[] = L"SOFTWARE\\Orvanta\\OV_BarcodeAPI";
const wchar_t kIdentKey[] = L"Ident";

void DeleteScannerKeys()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kIdentKey);
}

void SetDeviceName(const std::wstring& name)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kIdentKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The size is in bytes and includes the terminating null: a two-character name is stored as (2
    // + 1) * 2 = 6 bytes.
    RegSetValueExW(key, L"OrigName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

bool ReadSetting(const wchar_t* name, DWORD* type, std::vector<BYTE>* data)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; the second fetches the bytes, and
    // the vector is then cut to the size it reported.
    bool found = RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        data->assign(size, 0);
        found = RegQueryValueExW(key, name, nullptr, type, data->data(), &size) == ERROR_SUCCESS;
        data->resize(size);
    }
    RegCloseKey(key);
    return found;
}

bool ReadSettingNumber(const wchar_t* name, DWORD* value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    // The size check guards the four-byte read below; *value is left untouched on failure.
    if (!ReadSetting(name, &type, &data) || type != REG_DWORD || data.size() != sizeof(DWORD))
        return false;
    *value = *reinterpret_cast<const DWORD*>(data.data());
    return true;
}

void WriteSettingNumber(const wchar_t* name, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

void WriteSettingText(const wchar_t* name, const std::wstring& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

}  // namespace ovwine
