// The registry as one .reg text file. Every open reads the file afresh and
// keeps a snapshot of the key's values; every change reads it again, edits it
// and replaces it whole (temporary file, fsync, rename), so that a reader in
// this or another process never sees half a file.
#include "PlatformInternal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <unordered_set>
#include <vector>

// One value of a key.
struct OVRegistryValue {
    std::u16string name;      // "" for the default value
    DWORD dwType = REG_NONE;  // REG_ type
    std::vector<BYTE> data;   // the exact bytes
};

// An open key: where it is, and the values it had when it was opened.
struct OVRegistryKey {
    std::string root;                     // "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER"
    std::vector<std::u16string> path;     // key names below the root, as stored
    std::vector<OVRegistryValue> values;  // the snapshot
};

namespace ovplatform {
namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kLocalMachine[] = "HKEY_LOCAL_MACHINE";
const char kCurrentUser[] = "HKEY_CURRENT_USER";
const size_t kMaxFileBytes = 1024 * 1024;  // a larger file reads as empty and is never rewritten
const size_t kWrapColumn = 76;             // hex lists continue on the next line past this column

using Value = OVRegistryValue;

// One [key] section of the file.
struct Section {
    std::string root;                  // root key name
    std::vector<std::u16string> path;  // key names below it
    std::vector<Value> values;         // its values, in file order
};

// What reading the file found.
enum class FileState {
    Missing,  // no file (or an empty one): a fresh registry
    Parsed,   // a registry file, read in full
    Foreign   // not a registry file, too large or unreadable: read as empty, never replaced
};

struct RegistryFile {
    FileState state = FileState::Missing;  // how the file was found
    std::vector<Section> sections;         // its keys, in file order
};

struct RegistryState {
    std::mutex mutex;                           // serialises every registry call of this process
    std::unordered_set<OVRegistryKey*> openKeys;  // keys opened and not yet closed
};

RegistryState& State()
{
    static RegistryState* state = new RegistryState;  // never destroyed: threads may outlive main
    return *state;
}

// ---------------------------------------------------------------- names

char16_t AsciiUpper(char16_t c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c;
}

bool SameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    }
    return true;
}

// True when `prefix` names `path` itself or one of its ancestors.
bool IsPathPrefix(const std::vector<std::u16string>& prefix, const std::vector<std::u16string>& path)
{
    if (prefix.size() > path.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (!SameName(prefix[i], path[i]))
            return false;
    }
    return true;
}

// A name the file can hold: no control characters (they would break lines).
bool StorableName(const std::u16string& name)
{
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

// Splits "A\B\C" into its names; empty names (doubled or outer backslashes) are skipped.
bool SplitPath(const WCHAR* pszPath, std::vector<std::u16string>* pNames)
{
    std::u16string name;
    for (const WCHAR* p = pszPath; p != nullptr && *p != 0; ++p) {
        if (*p != '\\') {
            name.push_back(*p);
            continue;
        }
        if (!name.empty())
            pNames->push_back(name);
        name.clear();
    }
    if (!name.empty())
        pNames->push_back(name);
    for (const std::u16string& n : *pNames) {
        if (!StorableName(n))
            return false;
    }
    return true;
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

// Text of a file saved as UTF-16LE with its byte-order mark, as UTF-8.
std::string Utf8OfUtf16File(const std::string& bytes)
{
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return ToUtf8(text);
}

// Logical lines: line ends (\n or \r\n) removed, continuations joined.
std::vector<std::string> LogicalLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    bool bContinuing = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (bContinuing) {
            size_t first = line.find_first_not_of(" \t");
            line = first == std::string::npos ? std::string() : line.substr(first);
        }
        current += line;
        bContinuing = !current.empty() && current.back() == '\\';
        if (bContinuing)
            current.pop_back();
        else {
            lines.push_back(current);
            current.clear();
        }
        start = end + 1;
    }
    // A continuation cut off by the end of the file is incomplete: dropped.
    return lines;
}

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// "[ROOT\path]"; false for anything else, deletions ("[-...]") included.
bool ParseSectionLine(const std::string& line, Section* pSection)
{
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return false;
    std::u16string inside = FromUtf8(line.substr(1, line.size() - 2));
    size_t slash = inside.find(u'\\');
    std::string root = ToUtf8(inside.substr(0, slash));
    if (root != kLocalMachine && root != kCurrentUser)
        return false;
    pSection->root = root;
    pSection->path.clear();
    return slash == std::u16string::npos || SplitPath(inside.c_str() + slash + 1, &pSection->path);
}

// A quoted text at *pPos with \\ and \" escapes; *pPos moves past it.
bool ParseQuoted(const std::string& line, size_t* pPos, std::string* pText)
{
    size_t i = *pPos;
    if (i >= line.size() || line[i] != '"')
        return false;
    pText->clear();
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            *pPos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"'))
            c = line[++i];
        pText->push_back(c);
    }
    return false;  // unterminated
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Up to nMaxDigits hex digits as a number; false when there are none or more.
bool ParseHexNumber(const std::string& text, size_t nMaxDigits, uint32_t* pValue)
{
    if (text.empty() || text.size() > nMaxDigits)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    *pValue = value;
    return true;
}

// "xx,xx,...": two hex digits a byte, spaces allowed around each. A list
// that ends in a comma or a lone digit was cut short and does not parse.
bool ParseHexList(const std::string& text, std::vector<BYTE>* pData)
{
    pData->clear();
    if (Trimmed(text).empty())
        return true;  // no bytes at all
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        uint32_t byte;
        if (item.size() != 2 || !ParseHexNumber(item, 2, &byte))
            return false;
        pData->push_back(static_cast<BYTE>(byte));
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

bool ParseData(const std::string& text, Value* pValue)
{
    uint32_t number;
    if (text.compare(0, 6, "dword:") == 0) {
        if (!ParseHexNumber(text.substr(6), 8, &number))
            return false;
        pValue->dwType = REG_DWORD;
        pValue->data.assign(reinterpret_cast<const BYTE*>(&number), reinterpret_cast<const BYTE*>(&number) + 4);
        return true;
    }
    if (text.compare(0, 4, "hex:") == 0) {
        pValue->dwType = REG_BINARY;
        return ParseHexList(text.substr(4), &pValue->data);
    }
    if (text.compare(0, 4, "hex(") == 0) {
        size_t close = text.find("):", 4);
        if (close == std::string::npos || !ParseHexNumber(text.substr(4, close - 4), 8, &number))
            return false;
        pValue->dwType = number;
        return ParseHexList(text.substr(close + 2), &pValue->data);
    }
    size_t pos = 0;
    std::string quoted;
    if (!ParseQuoted(text, &pos, &quoted) || pos != text.size())
        return false;
    std::u16string wide = FromUtf8(quoted);
    wide.push_back(0);
    pValue->dwType = REG_SZ;
    pValue->data.assign(reinterpret_cast<const BYTE*>(wide.data()),
                        reinterpret_cast<const BYTE*>(wide.data() + wide.size()));
    return true;
}

// "NAME"=data or @=data.
bool ParseValueLine(const std::string& line, Value* pValue)
{
    size_t pos = 0;
    std::string name;
    if (!line.empty() && line[0] == '@')
        pos = 1;
    else if (!ParseQuoted(line, &pos, &name))
        return false;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    if (pos >= line.size() || line[pos] != '=')
        return false;
    pValue->name = FromUtf8(name);
    return StorableName(pValue->name) && ParseData(Trimmed(line.substr(pos + 1)), pValue);
}

void StoreValue(std::vector<Value>* pValues, const Value& value)
{
    for (Value& existing : *pValues) {
        if (SameName(existing.name, value.name)) {
            existing.dwType = value.dwType;
            existing.data = value.data;
            return;
        }
    }
    pValues->push_back(value);
}

Section* FindSection(RegistryFile* pFile, const std::string& root, const std::vector<std::u16string>& path)
{
    for (Section& section : pFile->sections) {
        if (section.root == root && section.path.size() == path.size() && IsPathPrefix(path, section.path))
            return &section;
    }
    return nullptr;
}

void ParseRegistry(const std::string& text, RegistryFile* pFile)
{
    std::vector<std::string> lines = LogicalLines(text);
    if (lines.empty() || Trimmed(lines[0]) != kHeader) {
        pFile->state = FileState::Foreign;
        return;
    }
    pFile->state = FileState::Parsed;
    Section* pCurrent = nullptr;  // values outside a valid section are skipped
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string line = Trimmed(lines[i]);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            Section section;
            pCurrent = nullptr;
            if (!ParseSectionLine(line, &section))
                continue;
            pCurrent = FindSection(pFile, section.root, section.path);
            if (pCurrent == nullptr) {
                pFile->sections.push_back(section);
                pCurrent = &pFile->sections.back();
            }
            continue;
        }
        Value value;
        if (pCurrent != nullptr && ParseValueLine(line, &value))
            StoreValue(&pCurrent->values, value);
    }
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
    if (bytes.empty())
        return file;  // an empty file is a fresh registry
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    else if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        bytes = Utf8OfUtf16File(bytes);
    ParseRegistry(bytes, &file);
    return file;
}

// ---------------------------------------------------------------- writing

std::string QuotedName(const std::u16string& name)
{
    if (name.empty())
        return "@";
    std::string out = "\"";
    for (char c : ToUtf8(name)) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string ValueLine(const Value& value)
{
    char buffer[32];
    std::string line = QuotedName(value.name) + "=";
    if (value.dwType == REG_DWORD && value.data.size() == 4) {
        uint32_t number;
        memcpy(&number, value.data.data(), 4);
        snprintf(buffer, sizeof buffer, "dword:%08x", number);
        return line + buffer + "\n";
    }
    snprintf(buffer, sizeof buffer, "hex(%x):", value.dwType);
    line += buffer;
    size_t column = line.size();
    for (size_t i = 0; i < value.data.size(); ++i) {
        snprintf(buffer, sizeof buffer, "%02x", value.data[i]);
        line += buffer;
        column += 2;
        if (i + 1 == value.data.size())
            break;
        line += ",";
        ++column;
        if (column >= kWrapColumn) {
            line += "\\\n  ";
            column = 2;
        }
    }
    return line + "\n";
}

std::string SerializeRegistry(const RegistryFile& file)
{
    std::string text = std::string(kHeader) + "\n";
    for (const Section& section : file.sections) {
        std::u16string name = FromUtf8(section.root);
        for (const std::u16string& key : section.path)
            name += u"\\" + key;
        text += "\n[" + ToUtf8(name) + "]\n";
        for (const Value& value : section.values)
            text += ValueLine(value);
    }
    return text;
}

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
    std::string text = SerializeRegistry(file);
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
