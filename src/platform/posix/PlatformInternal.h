// Pieces shared by the files of the desktop platform: the handle table, the
// event log's writer, the device openers and small helpers. Private to
// src/platform/posix; the core never includes it.
#ifndef OV_PLATFORM_INTERNAL_H
#define OV_PLATFORM_INTERNAL_H

#include "PlatformPosix.h"
#include "../PlatformContract.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace ovplatform {

// ERROR_INSUFFICIENT_BUFFER, a reason the core never names.
constexpr DWORD kErrorInsufficientBuffer = 122;

// ---------------------------------------------------------------- handles

enum class HandleKind {
    Thread,
    Event,
    Serial,
    Board,
    MessageQueue,
    PowerRegistration,
    Window
};

// Every object a handle stands for. A handle is the object's address, but it
// is only ever turned back into an object through the table below, so a value
// that is not one of ours is refused instead of dereferenced.
class HandleObject {
public:
    explicit HandleObject(HandleKind kind) : m_kind(kind) {}
    virtual ~HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;

    HandleKind Kind() const { return m_kind; }

    // Called once, when the handle leaves the table through CloseHandle (or
    // the kind's own closing call). Wakes whoever still waits on the object;
    // the memory stays alive while any caller holds a reference.
    virtual BOOL OnClose() { return TRUE; }

private:
    const HandleKind m_kind;  // what the handle stands for
};

// Adds an object to the table; its address is the handle.
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);

// The live object behind a handle if it has that kind; null (and
// ERROR_INVALID_HANDLE) otherwise. The reference keeps it alive while used.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle, HandleKind kind);

// The live object behind a handle, whatever its kind; null otherwise.
std::shared_ptr<HandleObject> FindHandle(HANDLE handle);

// Removes a handle of that kind from the table and returns its object, so
// that only one caller ever closes it; null (ERROR_INVALID_HANDLE) otherwise.
std::shared_ptr<HandleObject> TakeHandle(HANDLE handle, HandleKind kind);

template <class T>
std::shared_ptr<T> Lookup(HANDLE handle, HandleKind kind)
{
    return std::static_pointer_cast<T>(LookupHandle(handle, kind));
}

// ---------------------------------------------------------------- devices

// Where COM ports' ttys come from: the host's OVPlatformSetPort, else
// OVSCANNER_<entry>, else the entry of $OVSCANNER_DEVICES; read at each open.
struct PortPath {
    std::string path;    // the tty's path; empty when nothing names one
    std::string origin;  // what named it, for the reason of a failed open
};
PortPath ResolvePortPath(const std::string& entry);

// Openers behind CreateFileW. INVALID_HANDLE_VALUE and the reason on failure
// (the last error for the core; RecordOpenFailure's words for the user).
// A COM port: `entry` is its name ("COM2"), `port` where its tty is.
HANDLE OpenSerialLine(const std::string& entry, const PortPath& port, DWORD dwShareMode);
// The built-in board or the host's driver, or the entry as a plain file when
// bEntryExists; `path` is the device's entry in the devices directory (empty
// when OVSCANNER_DEVICES is not set).
HANDLE OpenBoard(const std::string& path, bool bEntryExists, DWORD dwShareMode);

// ---------------------------------------------------------------- open failures

// Keeps why a device of the open failed (an OVPLATFORM_OPEN_ reason and words
// a user can act on) for OVPlatformGetOpenFailure, and logs it.
void RecordOpenFailure(uint32_t reason, const std::string& text);
// Forgets the last reason: an open begins (BAR1:), or COM2 opened after all.
void ClearOpenFailure();
// Forgets it only when it is that reason (the power line came on after all).
void ClearOpenFailureOf(uint32_t reason);

// ---------------------------------------------------------------- the engine's answer at open

// Forgets how the engine answered the last open: an open begins (BAR1:).
void ForgetEngineAnswer();

// ---------------------------------------------------------------- code page

const uint32_t kCodePage1252 = 1252;
const uint32_t kCodePageLatin1 = 28591;
const uint32_t kCodePageUtf8 = 65001;
const uint32_t kCodePageUnset = 0xFFFFFFFF;

// A code page's name ("UTF-8", "latin1", "CP1252", ...) as its number.
bool ParseCodePageName(const char* pszName, uint32_t* pCodePage);
// OVSCANNER_CODEPAGE's choice, or the locale's; 0 when the variable names none.
uint32_t EnvironmentCodePage();
// Reads the environment's choice afresh (at each open of a COM port) and keeps it.
uint32_t RefreshCodePage();
// The code page of the ANSI conversions now: the host's, else the environment's
// (0 when that names none).
uint32_t CurrentCodePage();

// ---------------------------------------------------------------- event log

// Appends one event for the host. pszText may be null; it is copied up to
// cchText units (or its NUL) and always terminated.
void LogEvent(uint32_t kind, uint32_t arg0, uint32_t arg1, uint32_t arg2, uint32_t arg3,
              const WCHAR* pszText = nullptr, size_t cchText = SIZE_MAX);

// ---------------------------------------------------------------- helpers

using Clock = std::chrono::steady_clock;

// The moment a wait of dwMilliseconds started now ends (callers treat
// INFINITE on their own).
inline Clock::time_point Deadline(DWORD dwMilliseconds)
{
    return Clock::now() + std::chrono::milliseconds(dwMilliseconds);
}

// Length of a host's NUL-terminated UTF-16 text, at most cchMax units.
inline size_t BoundedLength(const WCHAR* pszText, size_t cchMax)
{
    size_t n = 0;
    if (pszText == nullptr)
        return 0;
    while (n < cchMax && pszText[n] != 0)
        ++n;
    return n;
}

// Copies a text to a host's buffer of cchBuffer units (pBuffer may be NULL),
// cut to cchBuffer - 1 units and always terminated.
void CopyToHost(const std::u16string& text, WCHAR* pBuffer, uint32_t cchBuffer);

// UTF-16 to UTF-8 and back (unpaired surrogates and bad bytes become U+FFFD).
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

// The code point that starts at pText (cchLeft > 0 units, pText[0] no NUL):
// a surrogate pair's, U+FFFD for a lone surrogate. *pnUnits: 1, or 2 for a pair.
uint32_t NextUtf16CodePoint(const WCHAR* pText, size_t cchLeft, size_t* pnUnits);

// The UTF-8 of a code point up to U+10FFFF in bytes; returns its length, 1 to 4.
size_t EncodeUtf8(uint32_t codePoint, unsigned char bytes[4]);

// The code point that starts at pBytes (cbBytes > 0); U+FFFD for a byte that
// starts no valid UTF-8 sequence. *pcbUsed: the bytes it took (1 for U+FFFD).
uint32_t NextUtf8CodePoint(const unsigned char* pBytes, size_t cbBytes, size_t* pcbUsed);

}  // namespace ovplatform

#endif  // OV_PLATFORM_INTERNAL_H
