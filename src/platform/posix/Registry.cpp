// The registry calls over one .reg text file (its text: RegFile.h). Every open
// reads the file afresh and keeps a snapshot of the key's values; every change
// reads it again, edits it and replaces it whole (temporary file, fsync,
// rename), so that a reader in this or another process never sees half a file.
#include "PlatformInternal.h"

#include "RegFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <unordered_set>
#include <vector>

// An open key: where it is, and the values it had when it was opened.
struct OVRegistryKey {
    std::string root;                     // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
    std::vector<std::u16string> path;     // key names below the root, as stored
    std::vector<ovplatform::regfile::Value> values;  // the snapshot
};

namespace ovplatform {
namespace {

const size_t kMaxFileBytes = 1024 * 1024;  // a larger file reads as empty and is never rewritten

using regfile::FileState;
using regfile::FindSection;
using regfile::kCurrentUser;
using regfile::kLocalMachine;
using regfile::IsPathPrefix;
using regfile::SameName;
using regfile::Section;
using regfile::SplitPath;
using regfile::StorableName;
using regfile::StoreValue;
using regfile::Value;
using RegistryFile = regfile::Contents;

struct RegistryState {
    std::mutex mutex;                           // serialises every registry call of this process
    std::unordered_set<OVRegistryKey*> openKeys;  // keys opened and not yet closed
};

RegistryState& State()
{
    static RegistryState* state = new RegistryState;  // never destroyed: threads may outlive main
    return *state;
}

// ---------------------------------------------------------------- the file's place

std::string RegistryPath()
{
    const char* explicitPath = getenv("OVSCANNER_REGISTRY");
    if (explicitPath != nullptr && explicitPath[0] != 0)
        return explicitPath;
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/ovscanner/registry.reg";
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != 0)
        return std::string(home) + "/.config/ovscanner/registry.reg";
    return std::string();
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeDirectories(const std::string& directory)
{
    struct stat info;
    if (stat(directory.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    std::string parent = DirectoryOf(directory);
    if (parent != directory && !MakeDirectories(parent))
        return false;
    return mkdir(directory.c_str(), 0755) == 0 || errno == EEXIST;
}

// ---------------------------------------------------------------- reading

// The file's bytes; false when it cannot be read in full within the bound.
bool ReadBounded(const std::string& path, std::string* pBytes, bool* pMissing)
{
    *pMissing = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *pMissing = errno == ENOENT;
        return false;
    }
    struct stat info;
    bool bOk = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= kMaxFileBytes;
    while (bOk) {
        char chunk[16384];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bOk = n == 0;
            break;
        }
        pBytes->append(chunk, static_cast<size_t>(n));
        bOk = pBytes->size() <= kMaxFileBytes;  // the file grew while being read
    }
    close(fd);
    return bOk;
}

RegistryFile ReadRegistry(const std::string& path)
{
    RegistryFile file;
    std::string bytes;
    bool bMissing = false;
    if (path.empty() || !ReadBounded(path, &bytes, &bMissing)) {
        file.state = bMissing || path.empty() ? FileState::Missing : FileState::Foreign;
        return file;
    }
    return regfile::Parse(bytes);
}

// ---------------------------------------------------------------- writing

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file in one step; ERROR_SUCCESS or why it could not.
LONG WriteRegistry(const std::string& path, const RegistryFile& file)
{
    if (path.empty() || file.state == FileState::Foreign)
        return ERROR_ACCESS_DENIED;
    std::string text = regfile::Serialize(file);
    if (text.size() > kMaxFileBytes)
        return ERROR_OUTOFMEMORY;  // it would no longer read back
    std::string directory = DirectoryOf(path);
    if (!MakeDirectories(directory))
        return ERROR_ACCESS_DENIED;
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string temporary = directory + "/." + base + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0)
        return ERROR_ACCESS_DENIED;
    struct stat info;
    fchmod(fd, stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644);
    bool bOk = WriteAll(fd, text) && fsync(fd) == 0;
    bOk = close(fd) == 0 && bOk;
    if (!bOk || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return ERROR_ACCESS_DENIED;
    }
    int fdDirectory = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory >= 0) {
        fsync(fdDirectory);  // the rename itself survives a crash
        close(fdDirectory);
    }
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- keys

bool IsRootKey(HKEY hKey)
{
    return hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER;
}

// Where hKey\pszSubKey lies; ERROR_SUCCESS or the reason it cannot be named.
LONG ResolveKey(HKEY hKey, LPCWSTR pszSubKey, std::string* pRoot, std::vector<std::u16string>* pPath)
{
    pPath->clear();
    if (hKey == HKEY_LOCAL_MACHINE) {
        *pRoot = kLocalMachine;
    } else if (hKey == HKEY_CURRENT_USER) {
        *pRoot = kCurrentUser;
    } else if (State().openKeys.count(hKey) != 0) {
        *pRoot = hKey->root;
        *pPath = hKey->path;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    return SplitPath(pszSubKey, pPath) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// A key exists when it has a section of its own or below it; a root always does.
bool KeyExists(const RegistryFile& file, const std::string& root, const std::vector<std::u16string>& path)
{
    if (path.empty())
        return true;
    for (const Section& section : file.sections) {
        if (section.root == root && IsPathPrefix(path, section.path))
            return true;
    }
    return false;
}

HKEY NewKey(RegistryFile* pFile, const std::string& root, const std::vector<std::u16string>& path)
{
    HKEY hKey = new OVRegistryKey;
    hKey->root = root;
    hKey->path = path;
    if (const Section* pSection = FindSection(pFile, root, path)) {
        hKey->path = pSection->path;  // the stored spelling
        hKey->values = pSection->values;
    }
    State().openKeys.insert(hKey);
    return hKey;
}

// The values of a key as the file has them now; for a root key, which has no
// snapshot of its own.
std::vector<Value>* SnapshotOf(HKEY hKey, std::vector<Value>* pScratch)
{
    if (!IsRootKey(hKey))
        return &hKey->values;
    std::string root = hKey == HKEY_LOCAL_MACHINE ? kLocalMachine : kCurrentUser;
    RegistryFile file = ReadRegistry(RegistryPath());
    if (const Section* pSection = FindSection(&file, root, std::vector<std::u16string>()))
        *pScratch = pSection->values;
    return pScratch;
}

}  // namespace
}  // namespace ovplatform

using namespace ovplatform;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD, DWORD, PHKEY phkResult)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> lock(State().mutex);
    std::string root;
    std::vector<std::u16string> path;
    LONG result = ResolveKey(hKey, pszSubKey, &root, &path);
    if (result != ERROR_SUCCESS)
        return result;
    RegistryFile file = ReadRegistry(RegistryPath());
    if (!KeyExists(file, root, path))
        return ERROR_FILE_NOT_FOUND;
    *phkResult = NewKey(&file, root, path);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR pszSubKey, DWORD, LPWSTR, DWORD,
                        DWORD, LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD pdwDisposition)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::lock_guard<std::mutex> lock(State().mutex);
    std::string root;
    std::vector<std::u16string> path;
    LONG result = ResolveKey(hKey, pszSubKey, &root, &path);
    if (result != ERROR_SUCCESS)
        return result;
    std::string filePath = RegistryPath();
    RegistryFile file = ReadRegistry(filePath);
    DWORD dwDisposition = REG_OPENED_EXISTING_KEY;
    if (!KeyExists(file, root, path)) {
        Section section;
        section.root = root;
        section.path = path;
        file.sections.push_back(section);
        result = WriteRegistry(filePath, file);
        if (result != ERROR_SUCCESS)
            return result;
        dwDisposition = REG_CREATED_NEW_KEY;
    }
    if (pdwDisposition != nullptr)
        *pdwDisposition = dwDisposition;
    *phkResult = NewKey(&file, root, path);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR pszValueName, LPDWORD, LPDWORD pdwType, LPBYTE pData,
                         LPDWORD pcbData)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!IsRootKey(hKey) && State().openKeys.count(hKey) == 0)
        return ERROR_INVALID_HANDLE;
    if (pData != nullptr && pcbData == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::u16string name = pszValueName != nullptr ? std::u16string(pszValueName) : std::u16string();
    std::vector<Value> scratch;
    const std::vector<Value>* pValues = SnapshotOf(hKey, &scratch);
    for (const Value& value : *pValues) {
        if (!SameName(value.name, name))
            continue;
        if (pdwType != nullptr)
            *pdwType = value.dwType;
        const DWORD cbValue = static_cast<DWORD>(value.data.size());
        if (pData != nullptr && *pcbData < cbValue) {
            *pcbData = cbValue;
            return ERROR_MORE_DATA;
        }
        if (pData != nullptr && cbValue > 0)
            memcpy(pData, value.data.data(), cbValue);
        if (pcbData != nullptr)
            *pcbData = cbValue;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR pszValueName, DWORD, DWORD dwType, const BYTE* pData,
                       DWORD cbData)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    std::string root;
    std::vector<std::u16string> path;
    LONG result = ResolveKey(hKey, nullptr, &root, &path);
    if (result != ERROR_SUCCESS)
        return result;
    if (pData == nullptr && cbData > 0)
        return ERROR_INVALID_PARAMETER;
    Value value;
    value.name = pszValueName != nullptr ? std::u16string(pszValueName) : std::u16string();
    value.dwType = dwType;
    if (cbData > 0)
        value.data.assign(pData, pData + cbData);
    if (!StorableName(value.name) || cbData > kMaxFileBytes)
        return ERROR_INVALID_PARAMETER;
    std::string filePath = RegistryPath();
    RegistryFile file = ReadRegistry(filePath);
    Section* pSection = FindSection(&file, root, path);
    if (pSection == nullptr) {
        // The key went from the file meanwhile: it comes back with this value.
        Section section;
        section.root = root;
        section.path = path;
        file.sections.push_back(section);
        pSection = &file.sections.back();
    }
    StoreValue(&pSection->values, value);
    result = WriteRegistry(filePath, file);
    if (result != ERROR_SUCCESS)
        return result;
    if (!IsRootKey(hKey))
        StoreValue(&hKey->values, value);
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey)
{
    if (IsRootKey(hKey))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(State().mutex);
    if (State().openKeys.erase(hKey) == 0)
        return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}
