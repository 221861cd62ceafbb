// Host windows and their message queues, the foreground window, key events,
// the clipboard and its memory blocks. Nothing here is shown: the host reads
// the event log.
#include "PlatformInternal.h"

#include "ovplatform.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ovplatform {
namespace {

const size_t kWindowQueueLimit = 10000;  // messages a window holds before posts fail
const UINT kLocalZeroInit = 0x40;        // LMEM_ZEROINIT: the only flag accepted beside LMEM_FIXED

struct PostedMessage {
    UINT uMsg;       // message number
    WPARAM wParam;   // first parameter
    LPARAM lParam;   // second parameter
};

class HostWindow : public HandleObject {
public:
    explicit HostWindow(std::u16string className)
        : HandleObject(HandleKind::Window), m_className(std::move(className)),
          m_fdReady(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }

    ~HostWindow() override { CloseReady(); }

    const std::u16string& ClassName() const { return m_className; }

    int ReadyDescriptor()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fdReady;
    }

    // Posting allocates nothing: the reader thread posts every barcode.
    bool Post(const PostedMessage& message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bDestroyed || m_nCount >= kWindowQueueLimit)
            return false;
        m_messages[(m_nFirst + m_nCount) % kWindowQueueLimit] = message;
        if (++m_nCount == 1)
            SetReady(true);
        m_posted.notify_one();
        return true;
    }

    bool Take(PostedMessage* pMessage, int nTimeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto ready = [this] { return m_nCount != 0 || m_bDestroyed; };
        if (nTimeoutMs == 0 && !ready())
            return false;  // a poll() loop's look: no wait, which would still cost a system call
        if (nTimeoutMs < 0)
            m_posted.wait(lock, ready);
        else if (!m_posted.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), ready))
            return false;
        if (m_nCount == 0)
            return false;  // destroyed meanwhile
        *pMessage = m_messages[m_nFirst];
        m_nFirst = (m_nFirst + 1) % kWindowQueueLimit;
        if (--m_nCount == 0)
            SetReady(false);
        return true;
    }

    BOOL OnClose() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDestroyed = true;
        m_nCount = 0;
        CloseReady();
        m_posted.notify_all();
        return TRUE;
    }

private:
    // The descriptor is readable exactly while messages are queued: one count
    // written when the queue fills, all of it read when the queue empties.
    void SetReady(bool bReady)
    {
        uint64_t count = 1;
        ssize_t done = bReady ? write(m_fdReady, &count, sizeof count) : read(m_fdReady, &count, sizeof count);
        (void)done;  // with no descriptor (eventfd failed) only the descriptor's users lose
    }

    void CloseReady()
    {
        if (m_fdReady >= 0)
            close(m_fdReady);
        m_fdReady = -1;
    }

    const std::u16string m_className;      // class name FindWindowW matches
    std::mutex m_mutex;                    // guards the fields below
    std::condition_variable m_posted;      // a message came or the window went
    std::vector<PostedMessage> m_messages = std::vector<PostedMessage>(kWindowQueueLimit);  // ring of queued messages
    size_t m_nFirst = 0;                   // index of the oldest message in the ring
    size_t m_nCount = 0;                   // messages queued, at most kWindowQueueLimit
    bool m_bDestroyed = false;             // OVPlatformDestroyWindow was called
    int m_fdReady;                         // eventfd readable while m_nCount > 0; -1 once destroyed
};

// The host's windows in creation order, and the one in front.
struct Desktop {
    std::mutex mutex;                                   // guards the fields below
    std::vector<std::shared_ptr<HostWindow>> windows;   // live windows, oldest first
    HWND hForeground = nullptr;                         // what GetForegroundWindow returns
};

// The clipboard and the LocalAlloc blocks, so that no pointer that is not a
// live block is ever freed or read.
struct Clipboard {
    std::mutex mutex;                             // guards the fields below
    bool bOpen = false;                           // between OpenClipboard and CloseClipboard
    void* pText = nullptr;                        // the CF_UNICODETEXT block it owns, or null
    size_t cbText = 0;                            // size of that block, bytes
    std::unordered_map<void*, size_t> blocks;     // blocks callers own, with their sizes
};

Desktop& TheDesktop()
{
    static Desktop* desktop = new Desktop;  // never destroyed, like the handles
    return *desktop;
}

Clipboard& TheClipboard()
{
    static Clipboard* clipboard = new Clipboard;
    return *clipboard;
}

WCHAR AsciiUpper(WCHAR c)
{
    return c >= 'a' && c <= 'z' ? static_cast<WCHAR>(c - 32) : c;
}

bool SameClassName(const std::u16string& a, const WCHAR* b)
{
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0 || AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    }
    return b[i] == 0;
}

// Scan codes of set 1 on a United States keyboard.
struct ScanCode {
    BYTE bVk;    // virtual key
    BYTE bScan;  // its scan code
};

const ScanCode kScanCodes[] = {
    {VK_BACK, 0x0E},   {VK_TAB, 0x0F},    {VK_RETURN, 0x1C}, {VK_SHIFT, 0x2A}, {VK_CONTROL, 0x1D},
    {VK_ESCAPE, 0x01}, {VK_SPACE, 0x39},
    {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06},
    {'6', 0x07}, {'7', 0x08}, {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B},
    {'Q', 0x10}, {'W', 0x11}, {'E', 0x12}, {'R', 0x13}, {'T', 0x14}, {'Y', 0x15}, {'U', 0x16},
    {'I', 0x17}, {'O', 0x18}, {'P', 0x19}, {'A', 0x1E}, {'S', 0x1F}, {'D', 0x20}, {'F', 0x21},
    {'G', 0x22}, {'H', 0x23}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'Z', 0x2C}, {'X', 0x2D},
    {'C', 0x2E}, {'V', 0x2F}, {'B', 0x30}, {'N', 0x31}, {'M', 0x32},
    {0xBA, 0x27},  // ; :
    {0xBB, 0x0D},  // = +
    {0xBC, 0x33},  // , <
    {0xBD, 0x0C},  // - _
    {0xBE, 0x34},  // . >
    {0xBF, 0x35},  // / ?
    {0xC0, 0x29},  // ` ~
    {0xDB, 0x1A},  // [ {
    {0xDC, 0x2B},  // \ |
    {0xDD, 0x1B},  // ] }
    {0xDE, 0x28},  // ' "
};

// The text of a clipboard block, up to its NUL or its end.
size_t BlockTextLength(const void* pBlock, size_t cbBlock)
{
    return BoundedLength(static_cast<const WCHAR*>(pBlock), cbBlock / sizeof(WCHAR));
}

}  // namespace
}  // namespace ovplatform

using namespace ovplatform;

// ---------------------------------------------------------------- windows

BOOL PostMessageW(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto window = Lookup<HostWindow>(hWnd, HandleKind::Window);
    if (!window)
        return FALSE;
    return window->Post(PostedMessage{uMsg, wParam, lParam}) ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR pszClass, LPCWSTR pszWindow)
{
    if (pszClass == nullptr || pszWindow != nullptr)
        return nullptr;
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    for (const auto& window : desktop.windows) {
        if (SameClassName(window->ClassName(), pszClass))
            return window.get();
    }
    return nullptr;
}

HWND GetForegroundWindow()
{
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    return desktop.hForeground;
}

// ---------------------------------------------------------------- keys

void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo)
{
    LogEvent(OVPLATFORM_EVENT_KEY, bVk, bScan, dwFlags, static_cast<uint32_t>(dwExtraInfo));
}

UINT MapVirtualKeyW(UINT uCode, UINT uMapType)
{
    if (uMapType != 0)
        return 0;
    for (const ScanCode& key : kScanCodes) {
        if (key.bVk == uCode)
            return key.bScan;
    }
    return 0;
}

// ---------------------------------------------------------------- memory and clipboard

HLOCAL LocalAlloc(UINT uFlags, SIZE_T cbBytes)
{
    if ((uFlags & ~kLocalZeroInit) != LMEM_FIXED) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only fixed blocks: the pointer is the handle
        return nullptr;
    }
    void* pBlock = (uFlags & kLocalZeroInit) ? calloc(cbBytes ? cbBytes : 1, 1) : malloc(cbBytes ? cbBytes : 1);
    if (pBlock == nullptr) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> lock(clipboard.mutex);
    clipboard.blocks[pBlock] = cbBytes;
    return pBlock;
}

HLOCAL LocalFree(HLOCAL hMemory)
{
    if (hMemory == nullptr)
        return nullptr;
    Clipboard& clipboard = TheClipboard();
    {
        std::lock_guard<std::mutex> lock(clipboard.mutex);
        if (clipboard.blocks.erase(hMemory) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);  // not a block the caller owns
            return hMemory;
        }
    }
    free(hMemory);
    return nullptr;
}

BOOL OpenClipboard(HWND)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> lock(clipboard.mutex);
    if (clipboard.bOpen) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    clipboard.bOpen = true;
    return TRUE;
}

BOOL EmptyClipboard()
{
    void* pOld;
    {
        Clipboard& clipboard = TheClipboard();
        std::lock_guard<std::mutex> lock(clipboard.mutex);
        if (!clipboard.bOpen) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        pOld = clipboard.pText;
        clipboard.pText = nullptr;
        clipboard.cbText = 0;
    }
    free(pOld);
    return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hData)
{
    Clipboard& clipboard = TheClipboard();
    void* pOld;
    std::u16string text;
    {
        std::lock_guard<std::mutex> lock(clipboard.mutex);
        auto block = clipboard.blocks.find(hData);
        if (!clipboard.bOpen || uFormat != CF_UNICODETEXT || block == clipboard.blocks.end()) {
            SetLastError(!clipboard.bOpen ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
            return nullptr;  // the caller keeps the block
        }
        // From here on the clipboard owns the block.
        const size_t cbBlock = block->second;
        clipboard.blocks.erase(block);
        pOld = clipboard.pText;
        clipboard.pText = hData;
        clipboard.cbText = cbBlock;
        text.assign(static_cast<const WCHAR*>(hData), BlockTextLength(hData, cbBlock));
    }
    free(pOld);
    LogEvent(OVPLATFORM_EVENT_CLIPBOARD, 0, 0, 0, 0, text.c_str(), text.size());
    return hData;
}

BOOL CloseClipboard()
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> lock(clipboard.mutex);
    if (!clipboard.bOpen) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    clipboard.bOpen = false;
    return TRUE;
}

// ---------------------------------------------------------------- the host's side

extern "C" {

OVPLATFORM_API void* OVPlatformCreateWindow(const OVWCHAR* pszClassName)
{
    std::u16string className;
    if (pszClassName != nullptr)
        className.assign(pszClassName);
    auto window = std::make_shared<HostWindow>(std::move(className));
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    desktop.windows.push_back(window);
    return RegisterHandle(window);
}

OVPLATFORM_API void OVPlatformDestroyWindow(void* hWnd)
{
    std::shared_ptr<HandleObject> window = TakeHandle(hWnd, HandleKind::Window);
    if (!window)
        return;
    {
        Desktop& desktop = TheDesktop();
        std::lock_guard<std::mutex> lock(desktop.mutex);
        for (auto it = desktop.windows.begin(); it != desktop.windows.end(); ++it) {
            if (it->get() == window.get()) {
                desktop.windows.erase(it);
                break;
            }
        }
        if (desktop.hForeground == hWnd)
            desktop.hForeground = nullptr;
    }
    window->OnClose();
}

OVPLATFORM_API void OVPlatformSetForegroundWindow(void* hWnd)
{
    Desktop& desktop = TheDesktop();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    desktop.hForeground = hWnd;
}

OVPLATFORM_API int OVPlatformGetMessage(void* hWnd, uint32_t* pMsg, uintptr_t* pWParam, intptr_t* pLParam,
                                        int nTimeoutMs)
{
    auto window = Lookup<HostWindow>(hWnd, HandleKind::Window);
    if (!window)
        return 0;
    PostedMessage message;
    if (!window->Take(&message, nTimeoutMs))
        return 0;
    if (pMsg != nullptr)
        *pMsg = message.uMsg;
    if (pWParam != nullptr)
        *pWParam = message.wParam;
    if (pLParam != nullptr)
        *pLParam = message.lParam;
    return 1;
}

OVPLATFORM_API int OVPlatformGetWindowFd(void* hWnd)
{
    auto window = Lookup<HostWindow>(hWnd, HandleKind::Window);
    return window ? window->ReadyDescriptor() : -1;
}

OVPLATFORM_API int OVPlatformGetClipboardText(OVWCHAR* pBuffer, uint32_t cchBuffer)
{
    Clipboard& clipboard = TheClipboard();
    std::lock_guard<std::mutex> lock(clipboard.mutex);
    if (pBuffer != nullptr && cchBuffer > 0)
        pBuffer[0] = 0;
    if (clipboard.pText == nullptr)
        return 0;
    size_t n = BlockTextLength(clipboard.pText, clipboard.cbText);
    if (pBuffer != nullptr && cchBuffer > 0) {
        if (n > cchBuffer - 1)
            n = cchBuffer - 1;
        memcpy(pBuffer, clipboard.pText, n * sizeof(WCHAR));
        pBuffer[n] = 0;
    }
    return 1;
}

}  // extern "C"
