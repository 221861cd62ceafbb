/*
 * Gives tests the desktop's side of a delivery: posted messages, keystrokes, typed text, the
 * clipboard and the process's threads. Windows have no thread of their own here, so their messages
 * arrive while the owning thread is inside PumpUntil, Pump or MessageWindow::WaitFor; WaitUntil
 * merely sleeps. The keyboard hook differs: it runs its own message loop on its own thread and
 * hands events over under a mutex. That hook is reached through a single global pointer, so one
 * KeyHook may exist at a time.
 */
#include "Desktop.h"

#include <tlhelp32.h>

#include <chrono>
#include <cstring>

namespace ovwine {
namespace {

const wchar_t kWindowClass[] = L"OvWineTestWindow";

KeyHook* g_activeHook = nullptr;  // the one hook installed

// A class name can be registered once per module, so later calls return early. After a failed
// registration the flag stays false and the next call tries again.
void RegisterWindowClass(WNDPROC procedure)
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    registered = RegisterClassW(&windowClass) != 0;
}

}  // namespace

// Drains the queue before each check, so done() sees the effect of messages already waiting, and
// it is checked at least once even with a timeout of 0.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        // Unsigned subtraction stays right when GetTickCount wraps round to 0.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return false;
        // Sleeps until input arrives, but for 20 ms at most, because done() may depend on
        // something that sends this thread no message. With a timeout of 50, the wait is 20 ms at
        // 10 elapsed and 5 ms at 45.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed < 20 ? timeoutMs - elapsed : 20,
                                  QS_ALLINPUT);
    }
}

// The condition never holds, so this dispatches for the whole time; with 0 it drains the queue
// once and returns.
void Pump(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

// Blocks the calling thread's messages while it sleeps, so it suits conditions that other threads
// or devices fulfil, not ones that need this thread's windows.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(10);
    }
    return true;
}

// ---------------------------------------------------------------- MessageWindow

MessageWindow::MessageWindow()
{
    RegisterWindowClass(Procedure);
    m_hwnd = CreateWindowExW(0, kWindowClass, L"ovwine messages", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    // Procedure finds the object through this pointer. Messages sent during creation come before
    // it is set and go to DefWindowProcW. The stored address is also why the object must not be
    // copied or moved.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindow::~MessageWindow()
{
    if (m_hwnd != nullptr)
        DestroyWindow(m_hwnd);
}

// Records messages from WM_USER up and leaves the rest to the system. A nonzero lParam is read as
// a pointer to null-terminated wide text, so a message in this range must carry either 0 or such a
// pointer.
LRESULT CALLBACK MessageWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && message >= WM_USER) {
        PostedMessage received;
        received.message = message;
        received.wParam = wParam;
        received.lParam = lParam;
        // The library's text buffer is replaced by the next barcode: copied now.
        if (lParam != 0)
            received.text = reinterpret_cast<const wchar_t*>(lParam);
        self->m_received.push_back(received);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Removes the oldest match and keeps the others in order, so a test can wait for messages in a
// different order from their arrival.
bool MessageWindow::TakeReceived(UINT message, PostedMessage* received)
{
    for (auto it = m_received.begin(); it != m_received.end(); ++it) {
        if (it->message == message) {
            *received = *it;
            m_received.erase(it);
            return true;
        }
    }
    return false;
}

// Looks first among messages that an earlier pump already stored, since those will not come
// through GetMessageW again. After that each dispatched message may reach Procedure, which stores
// it for TakeReceived.
bool MessageWindow::WaitFor(UINT message, PostedMessage* received, DWORD timeoutMs)
{
    if (TakeReceived(message, received))
        return true;
    // GetMessageW has no timeout of its own; this timer's WM_TIMER wakes it when the time is up.
    // Without a window, the timer is recognised by the id returned here.
    UINT_PTR timer = SetTimer(nullptr, 0, timeoutMs, nullptr);
    bool found = false;
    MSG msg;
    while (!found && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        found = TakeReceived(message, received);
    }
    // The timer is periodic and would go on posting to this thread if it were left running.
    KillTimer(nullptr, timer);
    return found;
}

// Swapping hands the list over and leaves it empty, so a second call returns just what came in
// between.
std::vector<PostedMessage> MessageWindow::Received(DWORD settleMs)
{
    Pump(settleMs);
    std::vector<PostedMessage> all;
    all.swap(m_received);
    return all;
}

// ---------------------------------------------------------------- KeyHook

KeyHook::KeyHook()
{
    // The constructor returns once Run has tried to install the hook, so Installed() has its final
    // answer and the destructor has a thread id to post to.
    m_thread = std::thread(&KeyHook::Run, this);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ready; });
}

KeyHook::~KeyHook()
{
    // WM_QUIT ends the loop in Run, which then removes the hook. The join must come before the
    // members go, because Procedure locks the mutex and appends to the events.
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
}

void KeyHook::Run()
{
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before WM_QUIT is posted
    // Set before the hook is installed, since the first key event may arrive as soon as it is.
    g_activeHook = this;
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, Procedure, GetModuleHandleW(nullptr), 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threadId = GetCurrentThreadId();
        m_installed = hook != nullptr;
        m_ready = true;
    }
    m_changed.notify_all();
    // The system calls a low-level hook in the context of the installing thread, and needs that
    // thread to retrieve messages. Without this loop no event would be seen.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (hook != nullptr)
        UnhookWindowsHookEx(hook);
    g_activeHook = nullptr;
}

// The callback gets no user pointer, hence the global. Every event is passed on through
// CallNextHookEx, so recording a key doesn't keep it from the focused window.
LRESULT CALLBACK KeyHook::Procedure(int code, WPARAM wParam, LPARAM lParam)
{
    KeyHook* self = g_activeHook;
    if (code == HC_ACTION && self != nullptr) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        KeyEvent event;
        event.vk = info->vkCode;
        // With Alt held, a release comes as WM_SYSKEYUP instead of WM_KEYUP.
        event.up = wParam == WM_KEYUP || wParam == WM_SYSKEYUP;
        event.scan = info->scanCode;
        event.flags = info->flags;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_events.push_back(event);
        }
        self->m_changed.notify_all();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<KeyEvent> KeyHook::Events()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

// Counts from the hook's creation, not from this call: a press and a release seen earlier already
// satisfy a count of 2.
bool KeyHook::WaitForCount(size_t count, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this, count] { return m_events.size() >= count; });
}

// ---------------------------------------------------------------- TypingTarget

TypingTarget::TypingTarget()
{
    m_hwnd = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 0,
                             300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(m_hwnd, SW_SHOW);
    SetForegroundWindow(m_hwnd);
    SetFocus(m_hwnd);
    // Lets the activation and focus messages be handled before the test sends its first key.
    Pump(50);
}

TypingTarget::~TypingTarget()
{
    if (m_hwnd != nullptr)
        DestroyWindow(m_hwnd);
}

bool TypingTarget::HasFocus() const
{
    return m_hwnd != nullptr && GetFocus() == m_hwnd && GetForegroundWindow() == m_hwnd;
}

std::wstring TypingTarget::Text() const
{
    int length = GetWindowTextLengthW(m_hwnd);
    // One more character for the terminating null that GetWindowTextW writes; the resize below
    // drops it again. For "abc" the buffer holds 4 and the result 3.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(m_hwnd, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::wstring TypingTarget::WaitForText(const std::wstring& expected, DWORD timeoutMs)
{
    PumpUntil([&] { return Text() == expected; }, timeoutMs);
    // Returned on a timeout too, so the caller's comparison shows what was typed instead.
    return Text();
}

// ---------------------------------------------------------------- clipboard, threads

std::wstring ClipboardText()
{
    // The handle from GetClipboardData belongs to the clipboard, so it is not freed, and the text
    // is copied before the clipboard closes. An unavailable clipboard and one without text both
    // give an empty string.
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return text;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data != nullptr) {
        const auto* chars = static_cast<const wchar_t*>(GlobalLock(data));
        if (chars != nullptr)
            text = chars;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void SetClipboardText(const std::wstring& text)
{
    if (!OpenClipboard(nullptr))
        return;
    EmptyClipboard();
    // The size includes the terminating null: "AB" takes 3 characters of 2 bytes, 6 in all.
    // Clipboard memory has to be movable.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (block != nullptr) {
        std::memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(block);
        // On success the system owns the block and it must not be freed here; on failure it is
        // still ours.
        if (SetClipboardData(CF_UNICODETEXT, block) == nullptr)
            GlobalFree(block);
    }
    CloseClipboard();
}

// Where a thread began, as the system recorded it.
void* ThreadStartAddress(DWORD threadId)
{
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    const int kThreadStartAddress = 9;  // ThreadQuerySetWin32StartAddress
    void* start = nullptr;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
    // A status of 0 means success. Anything else, such as a thread that ended in the meantime,
    // gives a null address, which the caller doesn't count.
    if (thread == nullptr || query == nullptr || query(thread, kThreadStartAddress, &start, sizeof start, nullptr) != 0)
        start = nullptr;
    if (thread != nullptr)
        CloseHandle(thread);
    return start;
}

int ThreadsStartedIn(HMODULE module)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE || module == nullptr)
        return -1;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The thread snapshot covers the whole system, whatever process id it was given.
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        HMODULE owner = nullptr;
        void* start = ThreadStartAddress(entry.th32ThreadID);
        // Maps the start address to the module containing it. The reference count stays unchanged,
        // so looking doesn't keep the module loaded.
        if (start != nullptr &&
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(start), &owner) &&
            owner == module)
            ++count;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace ovwine
