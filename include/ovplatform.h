/**
 * @file ovplatform.h
 * Host interface of the desktop platform: what a real terminal would show or
 * do outside the library (keystrokes, sounds, LEDs, message boxes, board
 * calls, clipboard) is logged here for the host to read, and the host plays
 * the parts of the system that a desktop lacks: windows that receive posted
 * messages, the foreground window, power notifications and the BAR1: board.
 *
 * Devices: CreateFileW("COM2:") opens the tty that OVPlatformSetPort named for
 * COM2, else the one OVSCANNER_COM2 names, else the entry COM2 of the directory
 * named by OVSCANNER_DEVICES (normally a symbolic link to a tty). "BAR1:" is a
 * built-in board unless that directory has a BAR1 entry (opened as a plain
 * file, which answers no control code) or the host installs a driver below.
 * Text: the code page of the ANSI conversions follows the locale (LC_ALL,
 * LC_CTYPE, LANG) unless OVSCANNER_CODEPAGE or OVPlatformSetCodePage names one.
 * Registry: the .reg text file named by OVSCANNER_REGISTRY, by default
 * $XDG_CONFIG_HOME/ovscanner/registry.reg (~/.config/ovscanner/registry.reg).
 * A symbolic link there is written through (its target replaced, the link
 * kept). A file that cannot be read as a registry is kept aside at the next
 * change, and so is a registry file with lines that cannot be read (a damaged
 * value line, a damaged key header and the lines under it...), which a
 * rewrite would drop; a directory, FIFO or device is never opened for reading
 * nor moved (it reads as an empty registry and changes fail). Each is
 * reported as an OVPLATFORM_EVENT_REGISTRY event. Changes are written to one
 * temporary file beside it (".registry.reg.tmp" for registry.reg), under an
 * exclusive flock shared by every process; a writer killed halfway leaves
 * only that name, which the next change replaces.
 * Time: GetTickCount's first call returns OVSCANNER_TICK_START when it is set
 * (milliseconds, below 2^32; read once), so that the 2^32 wrap can be placed.
 *
 * Every function here is thread-safe. On Windows the real system plays this part.
 */
#ifndef OVPLATFORM_H
#define OVPLATFORM_H

#include <stdint.h>

#include "ovscanner.h" /* OVWCHAR: the same 16-bit characters as the exports */

#if defined(_WIN32)
#  define OVPLATFORM_API /**< Marks a function of the host interface (none on Windows). */
#else
/** Marks a function of the host interface: visible from the shared library. */
#  define OVPLATFORM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @defgroup events Event log
 * What the terminal would show or do outside the library, logged for the
 * host with a time stamp, oldest first. */
/** @{ */
/**
 * One logged event. It has the same 1056 bytes on every target: the pad puts
 * timeUs at byte 24 where 64-bit integers are 4-byte aligned in structures
 * (i386) too; the library checks this layout when it is compiled.
 */
typedef struct OVPlatformEvent {
    uint32_t kind;       /**< one of the OVPLATFORM_EVENT_ values below */
    uint32_t arg[4];     /**< the numbers of the call, as each kind below lists them */
    uint32_t pad;        /**< always 0 */
    uint64_t timeUs;     /**< monotonic clock, microseconds */
    OVWCHAR text[512];   /**< NUL-terminated UTF-16; empty where a kind has no text */
} OVPlatformEvent;

/** Kinds of logged events (OVPlatformEvent::kind). */
enum {
    OVPLATFORM_EVENT_KEY = 1,        /**< keybd_event: arg0 virtual key, arg1 scan code, arg2 flags, arg3 extra info */
    OVPLATFORM_EVENT_SOUND = 2,      /**< PlaySoundW: arg0 flags, text = the path */
    OVPLATFORM_EVENT_LED = 3,        /**< NLedSetDevice: arg0 LedNum, arg1 OffOnBlink, arg2 TotalCycleTime */
    OVPLATFORM_EVENT_MESSAGEBOX = 4, /**< MessageBoxW: arg0 style, text = the message text */
    OVPLATFORM_EVENT_CONTROL = 5,    /**< DeviceIoControl on the board: arg0 control code; arg1 first 32-bit word of the input buffer,
                                        or of the output buffer after the call when there is no input; arg2 second 32-bit word of
                                        that buffer (pin level), 0 when it has one word; arg3 1 when the call succeeded, else 0 */
    OVPLATFORM_EVENT_CLIPBOARD = 6,  /**< SetClipboardData accepted: text = the clipboard text */
    OVPLATFORM_EVENT_REGISTRY = 7,   /**< the registry file: arg0 one of the OVPLATFORM_REGISTRY_ values, arg1 the errno of the
                                        failure (0 when none applies), text = what was done and why, in words */
    OVPLATFORM_EVENT_OPEN_FAILED = 8,/**< a device of the open failed: arg0 the OVPLATFORM_OPEN_ reason, text = what to do */
    OVPLATFORM_EVENT_LINE = 9,       /**< a serial line came or went: arg0 the OVPLATFORM_LINE_ state, text = port and path */
    OVPLATFORM_EVENT_ENGINE = 10     /**< an open's engine initialisation is over: arg0 the OVPLATFORM_ENGINE_ state, arg1 the
                                        transactions the engine answered, arg2 those the open ran, text = what it means */
};

/** What an OVPLATFORM_EVENT_REGISTRY event reports (its arg0). */
enum {
    OVPLATFORM_REGISTRY_KEPT_ASIDE = 1, /**< the file could not be read as a registry (a newer or foreign header, not text,
                                           too large): its bytes kept beside it under its name and ".unreadable-YYYYMMDD-HHMMSS"
                                           (UTC), and a fresh file written with the change */
    OVPLATFORM_REGISTRY_NOT_SAVED = 2,  /**< a change was not saved (a directory, FIFO, device or loop of links at the path, a
                                           folder that cannot be written, a full disk…); the file is left as it was */
    OVPLATFORM_REGISTRY_DAMAGED_KEPT_ASIDE = 3 /**< the file had lines that could not be read (a damaged value line, a
                                           key header that does not parse and the lines under it, values outside any key, a
                                           value named again with other data, a last line cut off): the file as it was is kept
                                           beside it under its name and ".damaged-YYYYMMDD-HHMMSS" (UTC), and the new file
                                           written with every value that could be read and the change. The words name the
                                           first lines by number and text */
};

/**
 * Events kept when the host chooses nothing: 256 events of sizeof(OVPlatformEvent)
 * (1,056 bytes), 264 KiB. The log is allocated once, when first used or resized,
 * never per event; when full, the oldest event is dropped.
 */
#define OVPLATFORM_EVENT_DEFAULT_CAPACITY 256
/** Largest capacity OVPlatformSetEventCapacity accepts (about 69 MB). */
#define OVPLATFORM_EVENT_MAX_CAPACITY 65536

/**
 * Sets how many events the log keeps, from 1 to OVPLATFORM_EVENT_MAX_CAPACITY.
 * Best called once before the first open; the environment variable
 * OVSCANNER_EVENT_CAPACITY sets it too, read when the log is first used. A
 * later call reallocates the log and keeps its newest events.
 * @return 1 when set, 0 when nEvents is out of range (nothing changes).
 */
OVPLATFORM_API int OVPlatformSetEventCapacity(uint32_t nEvents);
/** Number of events the log keeps. */
OVPLATFORM_API uint32_t OVPlatformEventCapacity(void);

/** Takes the oldest event. @return 1 when an event was taken, 0 after nTimeoutMs without one. */
OVPLATFORM_API int  OVPlatformNextEvent(OVPlatformEvent* pEvent, int nTimeoutMs);
/** Discards every logged event. */
OVPLATFORM_API void OVPlatformClearEvents(void);
/** Number of events dropped because the log was full, since the last OVPlatformClearEvents. */
OVPLATFORM_API uint32_t OVPlatformDroppedEvents(void);
/** @} */

/** @defgroup registry The registry file
 * What the registry file could not do, or did to stay readable, in words. */
/** @{ */
/**
 * Copies the words of the last registry event (OVPLATFORM_EVENT_REGISTRY),
 * NUL-terminated and cut to cchBuffer, so that a host that did not keep the
 * event can still say why a setting was not saved.
 * @return 1 when the registry has recorded something since the library was loaded, else 0 (an empty text).
 */
OVPLATFORM_API int OVPlatformRegistryReason(OVWCHAR* pBuffer, uint32_t cchBuffer);
/** @} */

/** @defgroup windows Windows, messages and the clipboard
 * Windows that receive the library's posted messages, the foreground window
 * and the clipboard, played by the host. */
/** @{ */
/** Creates a window handle that can receive posted messages; FindWindowW finds it by class name. */
OVPLATFORM_API void* OVPlatformCreateWindow(const OVWCHAR* pszClassName);
/** Destroys a window created above; messages posted to it afterwards fail. */
OVPLATFORM_API void  OVPlatformDestroyWindow(void* hWnd);
/** Sets what GetForegroundWindow returns; NULL for none. */
OVPLATFORM_API void  OVPlatformSetForegroundWindow(void* hWnd);
/** Takes the oldest message posted to a window. @return 1 when a message was taken, 0 after the time-out. */
OVPLATFORM_API int   OVPlatformGetMessage(void* hWnd, uint32_t* pMsg, uintptr_t* pWParam, intptr_t* pLParam, int nTimeoutMs);
/** Copies the clipboard's CF_UNICODETEXT, NUL-terminated and cut to cchBuffer. @return 1 when the clipboard holds text. */
OVPLATFORM_API int   OVPlatformGetClipboardText(OVWCHAR* pBuffer, uint32_t cchBuffer);
/**
 * A descriptor that poll(), select() or an event loop (GLib, Qt, libuv,
 * asyncio) can watch: readable while a message is queued for the window, so
 * OVPlatformGetMessage(hWnd, ..., 0) then takes it at once. Owned by the
 * window (closed by OVPlatformDestroyWindow); never read it or close it.
 * @return the descriptor, or -1 when hWnd is no window of OVPlatformCreateWindow.
 */
OVPLATFORM_API int   OVPlatformGetWindowFd(void* hWnd);
/** @} */

/** @defgroup ports Serial ports, why an open failed and whether the engine answered it
 * Which tty a COM port is, why the last open failed, whether the engine
 * answered the last open that succeeded, and whether a line is open, closed
 * or lost (hung up, waiting for its path to come back). */
/** @{ */
/**
 * Names the tty behind a COM port ("COM2" or "COM2:"), for example
 * "/dev/serial/by-id/usb-...-port0"; NULL forgets it. Read at each open; it
 * wins over OVSCANNER_COM2, which wins over the COM2 entry of OVSCANNER_DEVICES.
 * @return 1, or 0 when pszPort is no COM port name.
 */
OVPLATFORM_API int OVPlatformSetPort(const char* pszPort, const char* pszPath);

/** Why the last OVScannerOpen failed (OVPlatformGetOpenFailure, OVPLATFORM_EVENT_OPEN_FAILED). */
enum {
    OVPLATFORM_OPEN_OK = 0,                /**< nothing failed since the last open began */
    OVPLATFORM_OPEN_NO_PORT = 1,           /**< nothing names the tty of COM2 */
    OVPLATFORM_OPEN_NO_SUCH_FILE = 2,      /**< the path, or the target of its link, does not exist */
    OVPLATFORM_OPEN_NOT_A_TERMINAL = 3,    /**< a directory, a regular file, /dev/null: not a serial port */
    OVPLATFORM_OPEN_PERMISSION_DENIED = 4, /**< the text names the group to join, or says only the owner may */
    OVPLATFORM_OPEN_PORT_BUSY = 5,         /**< held by another program */
    OVPLATFORM_OPEN_LINE_SETTINGS = 6,     /**< the tty refused 9600 baud 8N1 */
    OVPLATFORM_OPEN_BOARD_REFUSED = 7,     /**< BAR1: could not be opened */
    OVPLATFORM_OPEN_NO_POWER = 8,          /**< the engine's power line never came on */
    OVPLATFORM_OPEN_CODE_PAGE = 9,         /**< OVSCANNER_CODEPAGE names no code page */
    OVPLATFORM_OPEN_OTHER = 10             /**< the system refused for another reason (the text says which) */
};

/**
 * Why the last open failed, in words a user can act on, NUL-terminated and
 * cut to cchText (pszText may be NULL). Cleared when an open begins and when
 * COM2 opens. @return one of the OVPLATFORM_OPEN_ values.
 */
OVPLATFORM_API int OVPlatformGetOpenFailure(OVWCHAR* pszText, uint32_t cchText);

/** How the engine answered the last open (OVPlatformGetEngineAnswer, OVPLATFORM_EVENT_ENGINE). */
enum {
    OVPLATFORM_ENGINE_NOT_ASKED = 0, /**< no open has reached the engine since the last open began (it failed, or none was made) */
    OVPLATFORM_ENGINE_ANSWERED = 1,  /**< the engine answered a probe or an initialisation command of the open */
    OVPLATFORM_ENGINE_SILENT = 2     /**< it answered none: OVScannerOpen still returned 1, but nothing it sends will be
                                          answered (an engine without power, on another port, with its lines crossed
                                          wrongly or at another line speed) */
};

/**
 * How the engine answered the last OVScannerOpen, in words a user can act on,
 * NUL-terminated and cut to cchText (pszText may be NULL). OVScannerOpen
 * returns 1 once the board and COM2 are open, whether or not the engine
 * answered its probes and initialisation commands; ask this right after it
 * to tell a silent or miswired engine (about 24 s of waits) from one that
 * works. The event log has it as OVPLATFORM_EVENT_ENGINE. Cleared when an
 * open begins. @return one of the OVPLATFORM_ENGINE_ values.
 */
OVPLATFORM_API int OVPlatformGetEngineAnswer(OVWCHAR* pszText, uint32_t cchText);

/** States of a serial line (OVPlatformGetLineState, OVPLATFORM_EVENT_LINE). */
enum {
    OVPLATFORM_LINE_CLOSED = 0, /**< not open */
    OVPLATFORM_LINE_OPEN = 1,   /**< open, or open again after it was lost */
    OVPLATFORM_LINE_LOST = 2    /**< the tty hung up; it is reopened, with its settings, once its path is back */
};

/** The state of a COM port's line ("COM2" or "COM2:"). */
OVPLATFORM_API int OVPlatformGetLineState(const char* pszPort);
/** @} */

/** @defgroup replies How the engine answered a command
 * The status of the reply to each command transaction, kept for the thread
 * that ran it. The exports return 1 whether the engine took a command,
 * refused it or never answered (only the two time-out exports return -1 for
 * a missing reply); these say which. A setup call runs one transaction per
 * setting and goes on after a refusal: OVPlatformGetRefusal names the setting
 * refused. */
/** @{ */
/** The status of a reply (OVPlatformGetReplyStatus, OVPlatformGetRefusal): the byte that ended it, or none. */
enum {
    OVPLATFORM_REPLY_NONE = 0,   /**< no reply within the transaction's time-out (a silent engine, or its reply held up
                                      behind a backlog of barcodes), or no transaction since OVPlatformClearReplyStatus */
    OVPLATFORM_REPLY_ENQ = 0x05, /**< the engine does not know the command */
    OVPLATFORM_REPLY_ACK = 0x06, /**< taken */
    OVPLATFORM_REPLY_NAK = 0x15  /**< refused: a value outside the setting's range or set of values, or no number */
};

/**
 * Room for the text a transaction sent, with its NUL: a menu command and a
 * value of up to 256 characters.
 */
#define OVPLATFORM_SENT_CHARS 264

/**
 * The status of the reply to the calling thread's last command transaction,
 * and what that transaction sent (pszSent, NUL-terminated and cut to cchSent;
 * may be NULL): the menu command with its value or '?' ("C39MIN999",
 * "C39ENA?"), the letter of a serial trigger frame ("T", "U"), or the
 * application's command text as given to OVScannerSetCommandString. Every
 * export that talks to the engine runs its transactions on the calling
 * thread, so the answer belongs to the caller's own last export; other
 * threads have theirs. An export that sends nothing (a failed guard, text too
 * long to send) leaves it as it was. An empty text with OVPLATFORM_REPLY_NONE:
 * no transaction since the thread's last OVPlatformClearReplyStatus.
 * @return one of the OVPLATFORM_REPLY_ values.
 */
OVPLATFORM_API int OVPlatformGetReplyStatus(OVWCHAR* pszSent, uint32_t cchSent);

/**
 * The first transaction of the calling thread that the engine refused (NAK)
 * or did not know (ENQ) since the thread's last OVPlatformClearReplyStatus,
 * and what it sent (as OVPlatformGetReplyStatus gives it). For an export of
 * several transactions, a setup call among them, clear first, call, then ask.
 * @return OVPLATFORM_REPLY_NAK or OVPLATFORM_REPLY_ENQ, or OVPLATFORM_REPLY_NONE
 * (an empty text) when nothing was refused.
 */
OVPLATFORM_API int OVPlatformGetRefusal(OVWCHAR* pszSent, uint32_t cchSent);

/** Forgets the calling thread's last status and its first refusal: both read as OVPLATFORM_REPLY_NONE until its next transaction. */
OVPLATFORM_API void OVPlatformClearReplyStatus(void);
/** @} */

/** @defgroup text Text
 * The code page in which the library's ANSI conversions read the engine's
 * bytes, and the UTF-8 of a text for the host. */
/** @{ */
/**
 * Sets the code page of the library's ANSI conversions (engine bytes to
 * UTF-16 and back): "UTF-8", "ISO-8859-1" (or "Latin-1") or "Windows-1252"
 * (or "CP1252"), any case; NULL goes back to OVSCANNER_CODEPAGE or the locale.
 * @return 1, or 0 for a name it does not know (nothing changes).
 */
OVPLATFORM_API int OVPlatformSetCodePage(const char* pszName);
/** The code page in use: 65001 (UTF-8), 28591 (ISO-8859-1) or 1252; 0 when OVSCANNER_CODEPAGE names none. */
OVPLATFORM_API uint32_t OVPlatformGetCodePage(void);

/**
 * Bytes that hold the UTF-8 of any barcode's text with its NUL: a barcode has
 * at most 1023 UTF-16 units, and a unit takes at most 3 bytes (a surrogate
 * pair 4 for its two). The 512-unit reasons of this interface fit too.
 */
#define OVPLATFORM_BARCODE_UTF8_BYTES 3070

/**
 * Converts a UTF-16 text — a barcode's (whatever the code page the engine's
 * bytes were read in), a reason of this interface — to UTF-8 for a terminal,
 * a file or a library that takes UTF-8. A surrogate pair becomes its
 * character, a lone surrogate U+FFFD. The result is NUL-terminated and cut,
 * when cbBuffer is too small, after the last whole character that fits with
 * the NUL; a buffer of OVPLATFORM_BARCODE_UTF8_BYTES is never too small for a
 * barcode. Allocates nothing.
 * @param pszText  NUL-terminated UTF-16; NULL reads as an empty text.
 * @param pBuffer  receives the UTF-8; NULL (or cbBuffer 0) to ask only for the size.
 * @param cbBuffer the size of pBuffer in bytes.
 * @return the bytes the whole text needs with its NUL (1 for an empty text):
 * the text was cut when this is more than cbBuffer.
 */
OVPLATFORM_API int OVPlatformTextToUtf8(const OVWCHAR* pszText, char* pBuffer, uint32_t cbBuffer);
/** @} */

/** @defgroup power Power notifications
 * Suspend and resume as the terminal's power manager would announce them. */
/** @{ */
/** Sends a POWER_BROADCAST record (Message at byte 0, Flags at byte 4, 20 bytes) to every registered queue. @return how many queues got it. */
OVPLATFORM_API int  OVPlatformPowerBroadcast(uint32_t message, uint32_t flags);
/** Sends raw bytes as one power notification record. @return how many queues got it. */
OVPLATFORM_API int  OVPlatformPowerBroadcastRaw(const void* pData, uint32_t cbData);
/** With 0, RequestPowerNotifications fails from now on (as on a system without a power manager); 1 restores it. */
OVPLATFORM_API void OVPlatformSetPowerNotificationsAvailable(int bAvailable);
/** Number of queues currently registered for power notifications. */
OVPLATFORM_API int  OVPlatformPowerRegistrations(void);
/** @} */

/** @defgroup board The BAR1: board
 * The board driver of the engine's power, trigger and wake lines: built in, or the host's own. */
/** @{ */
/**
 * A board driver that takes the place of the built-in one. The platform logs
 * every call (OVPLATFORM_EVENT_CONTROL) whichever driver answers it.
 */
typedef struct OVPlatformBoardDriver {
    /** Passed back to every function below. */
    void* pContext;
    /** Called by CreateFileW("BAR1:"); return 1 to let the open succeed. */
    int  (*pfnOpen)(void* pContext);
    /** Called when the BAR1: handle is closed. */
    void (*pfnClose)(void* pContext);
    /** One DeviceIoControl call; return 1 for success. pOut may be written even on failure. */
    int  (*pfnControl)(void* pContext, uint32_t dwCode, const void* pIn, uint32_t cbIn, void* pOut, uint32_t cbOut);
} OVPlatformBoardDriver;

/** Installs a board driver (copied); NULL restores the built-in board. */
OVPLATFORM_API void OVPlatformSetBoardDriver(const OVPlatformBoardDriver* pDriver);
/** Levels last written to the built-in board's power, trigger and wake lines (power starts at 0, trigger at 1, wake at 0). */
OVPLATFORM_API void OVPlatformGetBoardLines(uint32_t* pPower, uint32_t* pTrigger, uint32_t* pWake);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* OVPLATFORM_H */
