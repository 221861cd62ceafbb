// What the core may rely on from each system call it makes, for both halves
// of the platform: posix/ (the desktop substitute) and win/ (the terminal's
// own system, or desktop Windows through the stand-ins of WinSystem.h). The
// half headers declare the calls and add only what is theirs alone (where a
// device comes from, what the host sees); the rules are written here, once.
//
// Unless said otherwise a call returns at once, may be made from any thread,
// and reports failure through its result with the reason for GetLastError.
//
// Rules the two halves used to state differently, and how they are settled:
//  - A blocked serial write gives up after SERIAL_WRITE_STALL_MS without
//    progress, not after that long in total: a long frame on a slow line is
//    not a fault, a line that takes nothing is.
//  - Closing a serial handle releases a write blocked on it as well as a wait.
//  - A serial line has one waiter at a time: a second WaitCommEvent while one
//    is pending fails at once with ERROR_BUSY (the core has one reader thread).
//  - Device names have no case: "com2:" opens COM2 on both halves.
//
// Included by Platform.h after the half's own header, so that the system's
// types are known.
#ifndef OV_PLATFORM_CONTRACT_H
#define OV_PLATFORM_CONTRACT_H

// ---------------------------------------------------------------- devices and files
//
// CreateFileW(name, access, share, NULL, OPEN_EXISTING, flags, NULL)
//   Opens "COM2:" (the engine's serial line) or "BAR1:" (the board of its
//   lines) by the CE name, letters in any case. Share mode 0 is exclusive: a
//   second open of the same device fails with ERROR_SHARING_VIOLATION. A
//   device that is not there fails with ERROR_FILE_NOT_FOUND. Returns
//   INVALID_HANDLE_VALUE on failure.
// CloseHandle(handle)
//   Closes a device, thread or event handle (not message queues: CloseMsgQueue;
//   not power registrations: StopPowerNotifications). Closing a thread handle
//   does not stop the thread. A serial handle may be closed while other
//   threads wait or write on it: those calls then fail, ERROR_INVALID_HANDLE,
//   and every later call on the handle fails the same way.
// DeviceIoControl(board, code, in, cbIn, out, cbOut, &cbReturned, NULL)
//   One control call of the board (the board's side is below); the driver's
//   success flag. Never blocks.

// ---------------------------------------------------------------- serial lines
//
// Calls on a handle that is not an open serial line fail, ERROR_INVALID_HANDLE.
//
// ReadFile(line, buffer, cb, &cbRead, NULL)
//   Never blocks: copies what the line has queued, up to cb bytes; with
//   nothing queued, TRUE and 0 bytes. Fails once the line hung up, where the
//   line can tell (a tty can).
// WriteFile(line, data, cb, &cbWritten, NULL)
//   Writes all bytes, blocking while the line's output queue is full. Gives up
//   after SERIAL_WRITE_STALL_MS without progress (FALSE, ERROR_TIMEOUT, the
//   count so far in cbWritten), when the line hangs up, or when another
//   thread closes the handle. May run while another thread waits in
//   WaitCommEvent on the same line: neither holds up the other.
// GetCommState / SetCommState(line, &dcb)
//   Read and apply baud rate, byte size, parity, stop bits, flow control and
//   the DTR and RTS control. SetCommState fails when the line refuses any of
//   them, and then leaves the line as it was where the line allows.
// SetupComm(line, cbIn, cbOut)
//   Accepted; the queues are the system's own.
// SetCommMask(line, mask)
//   Sets the events WaitCommEvent waits for. A WaitCommEvent pending on
//   another thread returns at once, TRUE with no events, whatever the new mask.
// WaitCommEvent(line, &events, NULL)
//   Blocks, without using the processor, until an event of the mask happens:
//   input queued (EV_RXCHAR, also when input was already queued at the call),
//   or another thread's SetCommMask (TRUE, events 0). Fails at once while the
//   mask is 0 (nothing could end it) and while another thread waits on the
//   same line (ERROR_BUSY); fails when the line hangs up or the handle is
//   closed meanwhile. Made by one thread at a time: the reader.
//   Desktop: a line that hung up is lost, not closed; each later call tries
//   once to open its path again (failing at once while it is not back), so
//   the reader's pause after a failed wait paces the tries, and once the
//   path is back the call waits on the new tty as before.
// ClearCommError(line, &errors, &stat)
//   Clears the error state; reports the bytes queued each way. Either pointer
//   may be NULL.
//   Desktop: input is counted in the line's receive buffer, which the read
//   after WaitCommEvent's wait fills; right after a ReadFile took all that
//   the count before it reported, the count is 0 once, as of that look
//   (bytes that came since, the next wait or the question after finds).
// PurgeComm(line, flags)
//   Discards queued input (PURGE_RXCLEAR) and/or output (PURGE_TXCLEAR); the
//   abort flags are accepted (nothing the core does is overlapped).
// EscapeCommFunction(line, SETDTR | CLRDTR | SETRTS | CLRRTS)
//   Sets or clears one modem line; fails on a line without modem lines.

// A blocked serial write gives up after this long without a byte taken, ms.
enum { SERIAL_WRITE_STALL_MS = 2000 };

// ---------------------------------------------------------------- the board
//
// BAR1: answers two forms of control call, told apart by their buffers, which
// must have exactly the sizes of the form:
//  - the pin form: BOARD_CODE_WRITE_PIN with a PinRecord in, nothing out,
//    sets the pin's line to the record's level (nonzero low byte: 1);
//    BOARD_CODE_READ_PIN with nothing in and a PinRecord out, its pin filled
//    in, reads the line's level (0 or 1) into the record.
//  - the code form: one word in or out. BOARD_CODE_READ_PIN with a word in
//    writes the power line with it; BOARD_CODE_READ_POWER reads it back;
//    BOARD_CODE_WRITE_TRIGGER, BOARD_CODE_WRITE_WAKE and BOARD_CODE_WRITE_PIN
//    (the trigger's fallback) set their line with the word pairs below.
// An unknown code fails with ERROR_INVALID_FUNCTION, a call of the wrong shape,
// an unknown pin or a word outside its pair with ERROR_INVALID_PARAMETER.

// The record of the pin form.
struct PinRecord {
    DWORD dwPin;    // a BOARD_PIN_ identifier
    DWORD dwLevel;  // level written, or preset to 1 and read back
};

enum {
    BOARD_PIN_POWER = 0x04414108,
    BOARD_PIN_TRIGGER = 0x04214104,
    BOARD_PIN_WAKE = 0x04114104
};

enum {
    BOARD_CODE_WRITE_PIN = 1,      // pin form: write; code form: the trigger's fallback
    BOARD_CODE_READ_PIN = 2,       // pin form: read; code form: write the power line
    BOARD_CODE_READ_POWER = 3,     // code form: read the power line
    BOARD_CODE_WRITE_WAKE = 6,     // code form: the wake line
    BOARD_CODE_WRITE_TRIGGER = 7   // code form: the trigger line
};

// The words of the code form: each pair sets its line high (1) or low (0).
enum {
    BOARD_TRIGGER_RELEASE = 7,   // trigger high: released
    BOARD_TRIGGER_ASSERT = 6,
    BOARD_FALLBACK_RELEASE = 0,  // the same through BOARD_CODE_WRITE_PIN
    BOARD_FALLBACK_ASSERT = 2,
    BOARD_WAKE_HIGH = 5,
    BOARD_WAKE_LOW = 4
};

// ---------------------------------------------------------------- registry
//
// Results are ERROR_ codes. Key and value names compare without regard to
// ASCII case.
// RegOpenKeyExW(root, subKey, 0, access, &key)
//   Opens an existing key; ERROR_FILE_NOT_FOUND when it is missing. The access
//   mask is not checked: every key opened may be read and written.
// RegCreateKeyExW(root, subKey, 0, NULL, 0, access, NULL, &key, &disposition)
//   Opens the key, creating it when missing; disposition (may be NULL) says
//   which.
// RegQueryValueExW(key, name, NULL, &type, data, &cbData)
//   Copies a value's type and data; type and data may be NULL. When cbData is
//   too small: ERROR_MORE_DATA, nothing copied, cbData = the size needed.
//   ERROR_FILE_NOT_FOUND for a missing value.
// RegSetValueExW(key, name, 0, type, data, cbData)
//   Stores the value with its exact type and bytes; a reader never sees half
//   of it.
// RegCloseKey(key)

// ---------------------------------------------------------------- threads, events, locks, time
//
// CreateThread(NULL, 0, start, parameter, 0, &id)
//   Starts a thread that runs start(parameter) at once. The handle can be
//   waited on and must be closed.
// GetCurrentThreadId()
//   A nonzero number of the calling thread, the same for its whole life and
//   unlike any other thread's while both run.
// TerminateThread
//   Not to be used: a thread cannot be ended safely from outside. Ask it to
//   end and release its waits instead.
// GetExitCodeThread(thread, &code)
//   The thread's return value, or STILL_ACTIVE while it runs.
// CreateEventW(NULL, manualReset, initialState, NULL) / EventModify
//   Unnamed events, manual- or auto-reset; EVENT_SET, EVENT_RESET, EVENT_PULSE.
// WaitForSingleObject(object, ms)
//   Blocks until the event is signalled (an auto-reset event is then reset),
//   the thread has ended, or ms pass: WAIT_OBJECT_0, WAIT_TIMEOUT, or
//   WAIT_FAILED for a handle that cannot be waited on. INFINITE never times out.
// Sleep(ms)
//   At least ms; 0 yields.
// GetTickCount()
//   Milliseconds since an arbitrary start, monotonic, wrapping at 2^32.
// Critical sections
//   Recursive locks. Initialize before use, Delete after.
// Interlocked operations
//   Atomic with full barriers; each returns the previous value (Increment and
//   Decrement: the new value). The only way threads share a word.

// ---------------------------------------------------------------- message queues and power
//
// CreateMsgQueue(NULL, &options)
//   An unnamed queue for reading power records; NULL on failure.
// ReadMsgQueue(queue, buffer, cb, &cbRead, ms, &flags)
//   Blocks until a record arrives (TRUE, its size in cbRead), ms pass (FALSE,
//   ERROR_TIMEOUT), or the queue has no writer left because its registration
//   was stopped or the queue closed (FALSE, ERROR_PIPE_NOT_CONNECTED; at once
//   for every later read). A record larger than cb fails, FALSE, and is
//   dropped. Made by one thread: the power watcher.
// CloseMsgQueue(queue)
//   Closes the queue; a read pending on it fails.
// RequestPowerNotifications(queue, flags)
//   Registers the queue for power records; NULL on failure (no such queue, or
//   no power notifications to give).
// StopPowerNotifications(registration)
//   Cancels it; a read pending on its queue then fails. ERROR_SUCCESS, or
//   ERROR_INVALID_HANDLE when cancelled already.

// ---------------------------------------------------------------- windows, input, sound, LEDs
//
// PostMessageW(window, msg, wParam, lParam)
//   Queues the message for the window's thread; FALSE, doing nothing, for a
//   handle that is no window (NULL included) or when the window's queue is full.
// FindWindowW(class, NULL)
//   The first window of that class; NULL if none.
// GetForegroundWindow()
//   The window that has the focus; NULL if none.
// keybd_event(vk, scan, flags, 0)
//   One key event into the input of the focused window. KEYEVENTF_SILENT: no
//   key click.
// MapVirtualKeyW(vk, 0)
//   The scan code of a virtual key, 0 when it has none.
// OpenClipboard / EmptyClipboard / SetClipboardData / CloseClipboard
//   One owner at a time. SetClipboardData(CF_UNICODETEXT, block) takes a
//   LocalAlloc block of NUL-terminated UTF-16 text and owns it from then on;
//   NULL on failure, when the caller still owns it.
// LocalAlloc(LMEM_FIXED, cb) / LocalFree(block)
//   LocalFree returns NULL on success.
// PlaySoundW(path, NULL, SND_ASYNC | SND_FILENAME)
//   Returns at once; the sound plays on its own.
// NLedSetDevice(NLED_SETTINGS_INFO_ID, &info)
//   Switches one notification LED; TRUE.
// MessageBoxW(window, text, caption, style)
//   Shows the box; the button pressed (IDOK for MB_OK).

// ---------------------------------------------------------------- text
//
// MultiByteToWideChar(CP_ACP, 0, source, cb, dest, cch)
//   Widens text of the system code page. cb -1: up to and including the NUL.
//   cch 0: returns the units needed. The units written; 0 on failure.
// wcstombs(dest, source, cb)
//   Narrows to the system code page up to the NUL or cb bytes; the bytes
//   written without the NUL.
// wsprintfW(dest, format, ...)
//   %d %i %u %x %X %c %s (UTF-16 text) %%, with '-', '0' and a width; at most
//   1024 units with the NUL. The units written without the NUL.
// _wtol(text)
//   A decimal number as atol reads it: leading white space, one sign, digits
//   up to the first other unit; 0 when there are none.

// ---------------------------------------------------------------- notes for the host
//
// The platform's own calls, not the system's. The exports return 1 whether
// the engine took a command, refused it or never answered; through these the
// core tells the platform what that result leaves unsaid, for a host that
// asks (the desktop half keeps it for ovplatform.h). Each returns at once and
// never fails. The terminal has no host to tell: the Windows half makes them
// do nothing.
//
// NoteReplyStatus(status, sent)
//   At the end of each command transaction, on the thread that ran it.
//   status: the byte that ended the reply (0x06 ACK, 0x15 NAK, 0x05 ENQ), or
//   REPLY_STATUS_NONE when no reply came within the time-out. sent: what the
//   frame carried, NUL-terminated, at most NOTE_SENT_UNITS units with the
//   NUL: the menu command with its value or '?', the letter of a trigger
//   frame (T, U), or the application's command text.
// NoteEngineAtOpen(answered, asked)
//   Once the engine initialisation of an open is over, on the opening
//   thread: of the asked transactions it ran (the probes and the
//   initialisation commands), answered got a reply. 0 answered: the engine is
//   silent or miswired, though the open returns 1.

enum {
    REPLY_STATUS_NONE = 0,  // NoteReplyStatus: no reply within the time-out
    NOTE_SENT_UNITS = 264   // NoteReplyStatus: the longest text a frame carries (6 letters, 256 value bytes), NUL included
};

#endif // OV_PLATFORM_CONTRACT_H
