// The real desktop as the Windows tests see the library's deliveries: windows
// that receive posted messages through GetMessageW, a low-level keyboard hook,
// a focused edit control that keystrokes and pastes type into, and the
// clipboard. Windows and the edit control belong to the thread that makes them.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovwine {

// Dispatches the calling thread's messages until done() holds or the time is
// up; whether done() held.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
void Pump(DWORD ms);
// Checks the condition every 10 ms, without dispatching messages, until it
// holds or the time is up; whether it held.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);

// A message posted to a MessageWindow, with the text its lParam pointed to
// when it arrived (WM_SCAN_DATA).
struct PostedMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::wstring text;
};

// A top-level window that the library posts to.
class MessageWindow {
public:
    MessageWindow();
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND Handle() const { return m_hwnd; }
    // Takes the first message of that number, received now or before, with
    // GetMessageW; false when none came within the time.
    bool WaitFor(UINT message, PostedMessage* received, DWORD timeoutMs);
    // Every message of the application's range received and not taken yet.
    std::vector<PostedMessage> Received(DWORD settleMs = 0);

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool TakeReceived(UINT message, PostedMessage* received);

    HWND m_hwnd = nullptr;                  // the window
    std::vector<PostedMessage> m_received;  // messages of WM_USER and above, oldest first
};

// One key event as the low-level hook saw it.
struct KeyEvent {
    DWORD vk = 0;
    bool up = false;
    DWORD scan = 0;
    DWORD flags = 0;  // LLKHF_ bits
};

// A low-level keyboard hook on a thread of its own.
class KeyHook {
public:
    KeyHook();
    ~KeyHook();
    KeyHook(const KeyHook&) = delete;
    KeyHook& operator=(const KeyHook&) = delete;

    bool Installed() const { return m_installed; }
    std::vector<KeyEvent> Events();
    // Waits until at least count events were seen; false after the time.
    bool WaitForCount(size_t count, DWORD timeoutMs);

private:
    static LRESULT CALLBACK Procedure(int code, WPARAM wParam, LPARAM lParam);
    void Run();

    std::thread m_thread;              // pumps the hook's messages
    DWORD m_threadId = 0;              // that thread, for WM_QUIT
    bool m_installed = false;          // SetWindowsHookExW succeeded
    bool m_ready = false;              // the thread has tried to install the hook
    std::mutex m_mutex;                // guards the fields below and the two above
    std::condition_variable m_changed; // readiness and each new event
    std::vector<KeyEvent> m_events;    // in order
};

// A multi-line edit control in the foreground with the keyboard focus.
class TypingTarget {
public:
    TypingTarget();
    ~TypingTarget();
    TypingTarget(const TypingTarget&) = delete;
    TypingTarget& operator=(const TypingTarget&) = delete;

    HWND Handle() const { return m_hwnd; }
    bool HasFocus() const;
    std::wstring Text() const;
    // Pumps until the text is the expected one or the time is up; the text then.
    std::wstring WaitForText(const std::wstring& expected, DWORD timeoutMs);

private:
    HWND m_hwnd = nullptr;  // the edit control
};

std::wstring ClipboardText();
void SetClipboardText(const std::wstring& text);

// Threads of this process now that started in the given module; -1 when
// they cannot be counted.
int ThreadsStartedIn(HMODULE module);

}  // namespace ovwine
