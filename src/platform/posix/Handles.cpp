// The handle table, CreateFileW's device names and CloseHandle.
#include "PlatformInternal.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

namespace ovplatform {
namespace {

// The live handles and their objects. A handle is removed before its object
// is told to close, so no new call reaches an object that is closing.
class HandleTable {
public:
    HANDLE Add(std::shared_ptr<HandleObject> object)
    {
        HandleObject* key = object.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects[key] = std::move(object);
        return key;
    }

    std::shared_ptr<HandleObject> Find(HANDLE handle, HandleKind kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(static_cast<HandleObject*>(handle));
        if (it == m_objects.end() || it->second->Kind() != kind)
            return nullptr;
        return it->second;
    }

    std::shared_ptr<HandleObject> Take(HANDLE handle, HandleKind kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(static_cast<HandleObject*>(handle));
        if (it == m_objects.end() || it->second->Kind() != kind)
            return nullptr;
        std::shared_ptr<HandleObject> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

    std::shared_ptr<HandleObject> FindAny(HANDLE handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(static_cast<HandleObject*>(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }

private:
    std::mutex m_mutex;                                                     // guards m_objects
    std::unordered_map<HandleObject*, std::shared_ptr<HandleObject>> m_objects;  // live handles
};

HandleTable& Table()
{
    // Never destroyed: threads that outlive main may still close handles.
    static HandleTable* table = new HandleTable;
    return *table;
}

// Kinds that CloseHandle closes; queues and registrations have calls of their
// own, and host windows belong to the host.
bool ClosedByCloseHandle(HandleKind kind)
{
    return kind == HandleKind::Thread || kind == HandleKind::Event || kind == HandleKind::Serial ||
           kind == HandleKind::Board;
}

bool IsAsciiLetter(WCHAR c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A CE device name: letters, one digit, ':'. On success *pEntry is the name
// without its colon.
bool ParseDeviceName(LPCWSTR pszName, std::string* pEntry)
{
    if (pszName == nullptr)
        return false;
    size_t n = 0;
    while (IsAsciiLetter(pszName[n]))
        ++n;
    if (n == 0 || pszName[n] < '0' || pszName[n] > '9' || pszName[n + 1] != ':' || pszName[n + 2] != 0)
        return false;
    // Device names have no case; their entries are spelt in capitals.
    pEntry->clear();
    for (size_t i = 0; i <= n; ++i) {
        char c = static_cast<char>(pszName[i]);
        pEntry->push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
    return true;
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i])
            return false;
    }
    return i == a.size() && b[i] == 0;
}

bool StartsWithIgnoringCase(const std::string& a, const char* prefix)
{
    size_t n = strlen(prefix);
    return a.size() >= n && EqualsIgnoringCase(a.substr(0, n), prefix);
}

// The entry of a device in $OVSCANNER_DEVICES, read at each open; empty
// when the variable is not set.
std::string DeviceEntryPath(const std::string& entry)
{
    const char* dir = getenv("OVSCANNER_DEVICES");
    if (dir == nullptr || dir[0] == 0)
        return std::string();
    return std::string(dir) + "/" + entry;
}

// True when the entry exists as a name, dangling symbolic links included.
bool EntryExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object)
{
    return Table().Add(std::move(object));
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle, HandleKind kind)
{
    std::shared_ptr<HandleObject> object = Table().Find(handle, kind);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

std::shared_ptr<HandleObject> FindHandle(HANDLE handle)
{
    return Table().FindAny(handle);
}

std::shared_ptr<HandleObject> TakeHandle(HANDLE handle, HandleKind kind)
{
    std::shared_ptr<HandleObject> object = Table().Take(handle, kind);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace ovplatform

using namespace ovplatform;

HANDLE CreateFileW(LPCWSTR pszName, DWORD, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD, DWORD, HANDLE)
{
    std::string entry;
    if (!ParseDeviceName(pszName, &entry)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (StartsWithIgnoringCase(entry, "COM"))
        return OpenSerialLine(entry, ResolvePortPath(entry), dwShareMode);
    std::string path = DeviceEntryPath(entry);
    bool bEntryExists = EntryExists(path);
    if (EqualsIgnoringCase(entry, "BAR1") || bEntryExists)
        return OpenBoard(path, bEntryExists, dwShareMode);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL CloseHandle(HANDLE hObject)
{
    std::shared_ptr<HandleObject> object = Table().FindAny(hObject);
    if (!object || !ClosedByCloseHandle(object->Kind())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object = TakeHandle(hObject, object->Kind());
    if (!object)
        return FALSE;  // closed by another thread meanwhile
    return object->OnClose();
}
