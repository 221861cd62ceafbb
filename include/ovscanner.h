/**
 * @file ovscanner.h
 * The scanner library's C interface: power the linear barcode engine on COM2:,
 * scan, receive each barcode and configure engine and delivery.
 *
 * Conventions shared by every export:
 * - Each returns an int: 1 for success, -1 when no usable scanner exists (none
 *   opened, its open failed, or the device is suspended). No other value.
 * - Exports that talk to the engine block the calling thread for the length of
 *   their transactions and return 1 once the scanner was usable, whatever the
 *   engine answered; only the two time-out exports also report a missing reply.
 *   On Linux the host interface keeps how the engine answered the calling
 *   thread's last transaction and which it refused (OVPlatformGetReplyStatus,
 *   OVPlatformGetRefusal in ovplatform.h).
 * - Read-backs write through their pointers only on success; a null output
 *   pointer is allowed everywhere and is simply not written.
 * - Text is UTF-16 (OVWCHAR, 16 bits on every platform). A NULL text argument
 *   reads as the empty text wherever a text is sent to the engine
 *   (OVScannerSetCommandString, the ISBT 128 setup strings).
 * - Engine transactions run one at a time: a second thread's call waits for the
 *   first one's reply or time-out before its own frame is sent. Threads that
 *   wait are served in the order they came, so a thread that calls again at
 *   once queues behind them; each value of a setup call is a transaction of
 *   its own and queues again. A transaction whose turn comes after
 *   OVScannerClose has begun sends nothing and leaves its outputs unchanged.
 * - Each transaction takes the first complete reply that answers it. One that
 *   sends a setting's command (a setting's frame, or command text that begins
 *   with exactly the six letters of a command, e.g. "C39ENA?") takes a reply
 *   that echoes that command or no command at all, and drops one that echoes
 *   another command, the late answer of an earlier transaction. One whose
 *   answer echoes no command (the version query, command text that begins
 *   with none, such as "C39?", "shotgn?" or "XYZ", the trigger frames) takes
 *   the first complete reply, whatever it begins with.
 * - Any export may be called from any thread at any time (but OVScannerOpen
 *   from the scan's callback). Opens and closes take turns: one called while
 *   another runs waits for it. Once an open or a close has been called, the
 *   scanner that was open refuses every export that begins (-1), and an
 *   engine transaction in progress stops waiting for its reply as if none
 *   came (a setter still returns 1, a read-back leaves its output unchanged);
 *   the scanner is freed only once every export that was using it has
 *   returned.
 */
#ifndef OVSCANNER_H
#define OVSCANNER_H

#include <stddef.h> /* wchar_t in C, with every Windows compiler */
#include <stdint.h>

/** @defgroup types Types and export attributes
 * The text unit of every export, and how the exports are declared. */
/** @{ */
#if defined(_WIN32)
/** One UTF-16 code unit: wchar_t on Windows, char16_t in C++ and uint16_t in C elsewhere. */
typedef wchar_t OVWCHAR;
#  if defined(OVSCANNER_BUILDING)
#    define OVSCANNER_API __declspec(dllexport) /**< Marks an export of the library. */
#  else
#    define OVSCANNER_API __declspec(dllimport) /**< Marks an export of the library. */
#  endif
#else
#  if defined(__cplusplus)
typedef char16_t OVWCHAR; /**< One UTF-16 code unit (16 bits on every platform). */
#  else
typedef uint16_t OVWCHAR; /**< One UTF-16 code unit (16 bits on every platform). */
#  endif
/** Marks an export of the library: visible from the shared library. */
#  define OVSCANNER_API __attribute__((visibility("default")))
#endif
/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/** @defgroup messages Messages, delivery types, feedback and buffer sizes
 * The numbers the delivery and feedback exports take and post. */
/** @{ */
/**
 * The number of barcode texts the library keeps at once. Each barcode
 * delivered by WM_SCAN_DATA or the scan's callback gets a text of its own,
 * which stays valid until OVSCANNER_TEXT_SLOTS later barcodes have been
 * delivered: a window thread that handles its messages late by fewer than
 * that many barcodes still reads each barcode's own text. Copy a text that
 * must last longer.
 */
#define OVSCANNER_TEXT_SLOTS 64

/** Posted for each barcode in receive type 0: wParam the symbology, lParam a pointer to the barcode text (valid until OVSCANNER_TEXT_SLOTS later barcodes). */
#define WM_SCAN_DATA   1124
/** Posted for an engine no-read: wParam 0, lParam 0 (it takes none of the barcode texts). */
#define WM_SCAN_NOREAD 1125

/**
 * Called on the library's reader thread for each barcode when the scan was
 * started with it (receive type 0 and a window registered). The text is valid
 * until OVSCANNER_TEXT_SLOTS later barcodes. The function may call any export
 * but OVScannerOpen: an engine transaction started from it reads its own reply
 * on this thread, and barcodes that arrive meanwhile are delivered after the
 * function returns, in order; it is never entered again from inside itself.
 * While up to 16 such barcodes wait, a transaction whose reply comes behind
 * more of them runs out of time rather than lose one. Transactions of other
 * threads that are in progress or queued when the function starts one of
 * its own get no reply (nobody reads the port for them): they run out of
 * time, one after another, before the function's own transaction is served.
 */
typedef void (*ScanDataCallback)(int nSymbologyId, const OVWCHAR* pszData);

/** Receive types (OVScannerSetReceiveType). */
#define OVSCANNER_RECEIVE_MESSAGE   0 /**< WM_SCAN_DATA, or the callback of the scan */
#define OVSCANNER_RECEIVE_KEYBOARD  1 /**< typed into the focused window with prefixes and suffixes */
#define OVSCANNER_RECEIVE_CLIPBOARD 2 /**< put on the clipboard, then Ctrl+V and Enter */

/** Sound kinds (first argument of the sound exports). */
#define OVSCANNER_SOUND_NOREAD   0 /**< the engine read nothing */
#define OVSCANNER_SOUND_GOODREAD 1 /**< a barcode was read */

/** Feedback types (OVScannerSetSoundType). */
#define OVSCANNER_FEEDBACK_NONE      0 /**< no feedback */
#define OVSCANNER_FEEDBACK_WAVE      1 /**< the kind's wave file is played */
#define OVSCANNER_FEEDBACK_LED       2 /**< the notification LED is pulsed */
#define OVSCANNER_FEEDBACK_LED_WAVE  3 /**< the LED is pulsed, then the wave file played */

/** Buffer sizes, in UTF-16 units, that the text exports expect. */
#define OVSCANNER_REPLY_CHARS     1024 /**< OVScannerSetCommandString reply, OVScannerGetVersion */
#define OVSCANNER_PATH_CHARS      512  /**< OVScannerSetSoundPath (511 characters and the NUL at most), OVScannerGetSoundPath */
#define OVSCANNER_SETUP_TEXT_CHARS 250 /**< the ISBT 128 read-back strings */
/** @} */

/** @defgroup symbologies Symbology numbers
 * The numbers reported with each barcode (wParam of WM_SCAN_DATA, first
 * argument of the callback; 0: not identified), and the numbers the
 * symbology-enable exports take where they differ from the reported ones. */
/** @{ */
#define OVSYM_UNKNOWN                   0 /**< not identified */
#define OVSYM_AUSTRALIAN_POST           1 /**< Australian Post */
#define OVSYM_AZTEC                     2 /**< Aztec */
#define OVSYM_CANADIAN_POST             4 /**< Canadian Post */
#define OVSYM_CHINA_POST                5 /**< China Post */
#define OVSYM_CODABAR                   6 /**< Codabar */
#define OVSYM_CODE11                    8 /**< Code 11 */
#define OVSYM_CODE128                   9 /**< Code 128 */
#define OVSYM_CODE39                    12 /**< Code 39 */
#define OVSYM_CODE49                    13 /**< Code 49 */
#define OVSYM_CODE93                    14 /**< Code 93 */
#define OVSYM_DATAMATRIX                17 /**< Data Matrix */
#define OVSYM_EAN8                      19 /**< EAN-8 */
#define OVSYM_EAN13                     20 /**< EAN-13 */
#define OVSYM_INTERLEAVED_2OF5          22 /**< Interleaved 2 of 5 */
#define OVSYM_INFOMAIL                  24 /**< InfoMail */
#define OVSYM_KOREA_POST                25 /**< Korea Post */
#define OVSYM_MAXICODE                  26 /**< MaxiCode */
#define OVSYM_MICROPDF417               28 /**< MicroPDF417 */
#define OVSYM_MSI                       29 /**< MSI */
#define OVSYM_MATRIX_2OF5               30 /**< Matrix 2 of 5 */
#define OVSYM_OCR                       31 /**< OCR */
#define OVSYM_PDF417                    32 /**< PDF417 */
#define OVSYM_PLANET                    33 /**< Planet */
#define OVSYM_PLESSEY                   34 /**< Plessey */
#define OVSYM_POSTNET                   36 /**< Postnet */
#define OVSYM_QRCODE                    37 /**< QR Code */
#define OVSYM_TELEPEN                   40 /**< Telepen */
#define OVSYM_TLC39                     41 /**< TLC39 */
#define OVSYM_UPCA                      43 /**< UPC-A */
#define OVSYM_UPCE                      44 /**< UPC-E */
#define OVSYM_UPCE1                     45 /**< UPC-E1 */
#define OVSYM_HANXIN                    56 /**< Han Xin */
#define OVSYM_GS1_DATABAR_LIMITED       76 /**< GS1 DataBar Limited */
#define OVSYM_GS1_DATABAR_EXPANDED      77 /**< GS1 DataBar Expanded */
#define OVSYM_BRITISH_POST              112 /**< British Post */
#define OVSYM_CODABLOCK_A               113 /**< Codablock A */
#define OVSYM_CODABLOCK_F               114 /**< Codablock F */
#define OVSYM_CODE32                    115 /**< Code 32 */
#define OVSYM_GS1_DATABAR               120 /**< GS1 DataBar */
#define OVSYM_INFOMAIL_2                122 /**< InfoMail 2 */
#define OVSYM_INFOMAIL_3                123 /**< InfoMail 3 */
#define OVSYM_KIX                       124 /**< KIX */
#define OVSYM_NEC_2OF5                  125 /**< NEC 2 of 5 */
#define OVSYM_POSTAL_4I                 126 /**< Postal 4i */
#define OVSYM_STRAIGHT_2OF5_IATA        127 /**< Straight 2 of 5 IATA */
#define OVSYM_STRAIGHT_2OF5_INDUSTRIAL  128 /**< Straight 2 of 5 Industrial */
/** @} */

/** @addtogroup symbologies
 * The numbers below are taken by the symbology-enable exports only, where they differ from the reported numbers. */
/** @{ */
#define OVSYM_ENABLE_COUPON             16 /**< enables Coupon code */
#define OVSYM_ENABLE_MATRIX_2OF5        52 /**< enables Matrix 2 of 5 */
#define OVSYM_ENABLE_UPCE               53 /**< enables UPC-E */
#define OVSYM_ENABLE_GS1_128            55 /**< enables GS1-128 */
#define OVSYM_ENABLE_ISBT128            65 /**< enables ISBT 128 */
#define OVSYM_ENABLE_GS1_DATABAR        121 /**< enables GS1 DataBar */
#define OVSYM_ENABLE_GS1_DATABAR_EXPANDED 129 /**< enables GS1 DataBar Expanded */
#define OVSYM_ENABLE_GS1_DATABAR_LIMITED  130 /**< enables GS1 DataBar Limited */
/** @} */

/** @defgroup lifecycle Lifecycle and scanning
 * Open and close, the window or callback that receives barcodes, the trigger,
 * and raw engine commands. */
/** @{ */
/**
 * Builds the scanner: powers the engine through BAR1:, opens COM2: at 9600 8N1,
 * starts the reader and the power watcher, and sends the engine its frame-shape
 * initialisation unless an earlier open did (probe of PWRMOD). Replaces a
 * scanner that is already open: of two opens at once, the second closes the
 * first one's scanner and opens anew. Delivery starts in receive type 0 with
 * a 1 ms key delay.
 *
 * On a Windows PC, COM2: is the port named by the string value "Port" under
 * `HKEY_LOCAL_MACHINE\SOFTWARE\Orvanta\OV_BarcodeAPI`, else by the environment
 * variable OVSCANNER_COM2, else COM2 ("COM7", "COM12:" or `\\.\COM12`); each
 * open writes one line through OutputDebugString naming the port. A PC has
 * no board lines: scan with OVScannerSetCommand(17) or the engine's button.
 * @param dwReserved not used.
 * @return 1 when the scanner is usable (whatever the engine answered: on Linux
 * OVPlatformGetEngineAnswer says whether it answered at all); -1 when
 * the board, the engine power or COM2: failed; the failed scanner stays until the next open.
 * On Windows GetLastError then holds the system's reason (2 no such port, 5
 * the port is held elsewhere; 123 when the port's name is no port).
 */
OVSCANNER_API int OVScannerOpen(uint32_t dwReserved);
/**
 * Stops the reader and the power watcher, closes COM2:, saves the prefix and
 * suffix characters and powers the engine off. Works while suspended. Once it
 * has returned the library delivers, lights, shows and writes nothing more,
 * and a later OVScannerOpen finds COM2: and BAR1: free, even when the scan's
 * callback is still running (close waits at most 2 s for it): what that
 * callback's thread still uses is released when it returns. It may be called
 * from the callback itself; it then returns without waiting for that thread,
 * and returns 1 at once when another thread is already closing or replacing
 * the callback's scanner. A close called while an open is still
 * initialising the engine ends that initialisation early, then closes.
 * @return 1 when closed or when no scanner exists; -1 when the last open failed
 * (the failed scanner is left for the next open).
 */
OVSCANNER_API int OVScannerClose(uint32_t dwReserved);
/** Registers the window that receives WM_SCAN_DATA and WM_SCAN_NOREAD; NULL unregisters (receive type 0 then delivers nothing). */
OVSCANNER_API int OVScannerSetWindow(void* hWnd);
/**
 * Pulses the trigger line (release, 5 ms, assert). With a function, barcodes of
 * receive type 0 go to it instead of WM_SCAN_DATA until a scan is started
 * without one; the window must still be registered.
 */
OVSCANNER_API int OVScannerScanStart(ScanDataCallback pfnCallback);
/** Releases the trigger line. */
OVSCANNER_API int OVScannerScanStop(void);
/** Sends the engine's factory-default command (DEFALT) alone. */
OVSCANNER_API int OVScannerSetDefault(void);
/** Sends the menu command of a setting number alone (17 and 18: the trigger-on and trigger-off frames) and waits up to 3000 ms for a reply. */
OVSCANNER_API int OVScannerSetCommand(int nSettingId);
/**
 * Sends raw menu-command text (what goes between the frame header and its
 * terminator, e.g. "SHOTGN1" or "C39ENA?") and waits up to 5000 ms. Text that
 * begins with a command's six letters takes the reply echoing that command (or
 * none); any other text takes the first complete reply.
 * @param pszCommand at most 255 characters; longer text is not sent. NULL is
 * the empty text: the bare frame (header and terminator) is sent, as "" is.
 * @param pszReply receives the whole reply text when one came in time
 * (OVSCANNER_REPLY_CHARS units); unchanged otherwise. May be NULL.
 */
OVSCANNER_API int OVScannerSetCommandString(const OVWCHAR* pszCommand, OVWCHAR* pszReply);
/** @} */

/** @defgroup delivery Delivery and feedback
 * How each barcode reaches the application (message, keystrokes, clipboard),
 * the characters typed around it, the key delay, and read feedback. */
/** @{ */
/** Sets the receive type in force (any number; only 0, 1 and 2 deliver) and stores it. */
OVSCANNER_API int OVScannerSetReceiveType(int nType);
/** Reads the stored receive type: the one last set, or the one loaded at open (0, 1 or 2); not necessarily the one in force. */
OVSCANNER_API int OVScannerGetReceiveType(int* pnType);
/** Sets the feedback type of a sound kind (1 good read, any other no-read) and stores it; kinds 0 and 1 also take effect. */
OVSCANNER_API int OVScannerSetSoundType(int nKind, int nType);
/** Reads the stored feedback type of a sound kind. */
OVSCANNER_API int OVScannerGetSoundType(int nKind, int* pnType);
/** Sets and stores the wave file of a sound kind (1 good read, any other no-read); a path of more than 511 characters, or NULL, changes nothing. */
OVSCANNER_API int OVScannerSetSoundPath(int nKind, const OVWCHAR* pszPath);
/** Copies the wave path that playback uses for a sound kind into a buffer of OVSCANNER_PATH_CHARS units. */
OVSCANNER_API int OVScannerGetSoundPath(int nKind, OVWCHAR* pszPath);
/** Sets the first prefix character typed in receive type 1 (low 8 bits; 0 none) and stores both prefixes. */
OVSCANNER_API int OVScannerSetPrefix1(int chPrefix);
/** Sets the second prefix character (low 8 bits; 0 none) and stores both prefixes. */
OVSCANNER_API int OVScannerSetPrefix2(int chPrefix);
/** Sets the first suffix character (low 8 bits; 0 none) and stores both suffixes. */
OVSCANNER_API int OVScannerSetSuffix1(int chSuffix);
/** Sets the second suffix character (low 8 bits; 0 none) and stores both suffixes. */
OVSCANNER_API int OVScannerSetSuffix2(int chSuffix);
/*
 * The prefix and suffix getters: each writes the character as one byte, 0x00 to 0xFF (the low 8 bits
 * that were set). The library treats char as unsigned on every target, as the
 * terminal's compilers do; where a caller's char is signed (x86 compilers), a
 * byte from 0x80 up reads negative when widened, so widen it through
 * unsigned char: (unsigned char)ch.
 */
/** Reads the first prefix character; writes 0 first, even when the scanner is not usable. */
OVSCANNER_API int OVScannerGetPrefix1(char* pchPrefix);
/** Reads the second prefix character; writes 0 first, even when the scanner is not usable. */
OVSCANNER_API int OVScannerGetPrefix2(char* pchPrefix);
/** Reads the first suffix character. */
OVSCANNER_API int OVScannerGetSuffix1(char* pchSuffix);
/** Reads the second suffix character. */
OVSCANNER_API int OVScannerGetSuffix2(char* pchSuffix);
/**
 * Sets the inter-key delay of keyboard emulation: mode 0 → 0 ms, 1 → 100 ms,
 * 2 → 10 ms, 3 → 1 ms (after every open), 4 → nMs without upper limit, any
 * other mode → nMs limited to 0…1000; negative values give 0. Mode and delay are stored.
 */
OVSCANNER_API int OVScannerSetDelay(int nMode, int nMs);
/** Reads the delay mode and the delay it gives. */
OVSCANNER_API int OVScannerGetDelay(int* pnMode, int* pnMs);
/** @} */

/** @defgroup engine Engine reading
 * The engine's scan time-out, multi-scan, the symbologies it decodes and its version. */
/** @{ */
/** Sets the engine's scan time-out (AOSMPT), limited to 500…9900 ms. @return 1 when the engine replied, -1 when not (or no usable scanner). */
OVSCANNER_API int OVScannerSetTimeOut(int nMs);
/** Reads the engine's scan time-out; a value above 9900 is reset to 3000 and read again (once). @return 1 when the engine replied to the first query, -1 when not. */
OVSCANNER_API int OVScannerGetTimeOut(int* pnMs);
/** Switches multi-scan (SHOTGN) on or off. */
OVSCANNER_API int OVScannerSetMultiScan(int bOn);
/** Reads multi-scan: 1 only for the exact reply "SHOTGN1". */
OVSCANNER_API int OVScannerGetMultiScan(int* pbOn);
/** Enables or disables every symbology (ALLENA). */
OVSCANNER_API int OVScannerSetALLSymboleEnable(int bOn);
/** Enables or disables one symbology by its enable number (OVSYM_… or OVSYM_ENABLE_…); other numbers send nothing. */
OVSCANNER_API int OVScannerSetSymboleEnable(int nSymbology, int bOn);
/** Reads whether one symbology is enabled: 1 when the engine's value is exactly "1". */
OVSCANNER_API int OVScannerGetSymboleEnable(int nSymbology, int* pbOn);
/** Copies the engine's version text (REVINF), the first complete reply whatever it begins with, into a buffer of OVSCANNER_REPLY_CHARS units; unchanged without a reply. */
OVSCANNER_API int OVScannerGetVersion(OVWCHAR* pszVersion);
/** @} */

/**
 * @defgroup setup Symbology setup
 * Each pair reads or writes the engine settings named, in the order given.
 * A setter sends one set transaction per value (decimal text; the ISBT 128
 * strings as their low bytes, an empty or NULL string as the bare command) and
 * stops at the first one without a reply within 3000 ms; an ISBT 128 string of
 * more than 256 characters is not sent and ends the chain there. A getter sends one query per output (2000 ms each), stores the
 * number after the six-letter echo (the ISBT 128 strings: the rest of the
 * reply, OVSCANNER_SETUP_TEXT_CHARS units) and stops at the first unanswered
 * query, leaving that output and the later ones unchanged. A NULL output is
 * queried but not written. A reply of NAK or ENQ counts as an answer and the
 * chain goes on; on Linux OVPlatformGetRefusal names the first setting
 * refused. Both return 1, or -1 without a usable scanner.
 */
/** @{ */
/** ConcatenationTimeout: DLYCCT. */
OVSCANNER_API int OVScannerSetSetupConcatenationTimeout(int nDLYCCT);
/** ConcatenationTimeout: reads back DLYCCT. */
OVSCANNER_API int OVScannerGetSetupConcatenationTimeout(int* pnDLYCCT);
/** AddendaTimeout: DLYADD. */
OVSCANNER_API int OVScannerSetSetupAddendaTimeout(int nDLYADD);
/** AddendaTimeout: reads back DLYADD. */
OVSCANNER_API int OVScannerGetSetupAddendaTimeout(int* pnDLYADD);
/** Codabar: CBRSSX, CBRCK2, CBRCCT, CBRVOT, CBRMIN, CBRMAX. */
OVSCANNER_API int OVScannerSetSetupCodabar(int nCBRSSX, int nCBRCK2, int nCBRCCT, int nCBRVOT, int nCBRMIN, int nCBRMAX);
/** Codabar: reads back CBRSSX, CBRCK2, CBRCCT, CBRVOT, CBRMIN, CBRMAX. */
OVSCANNER_API int OVScannerGetSetupCodabar(int* pnCBRSSX, int* pnCBRCK2, int* pnCBRCCT, int* pnCBRVOT, int* pnCBRMIN, int* pnCBRMAX);
/** Code39: C39SSX, C39CK2, C39ASC, C39VOT, C39MIN, C39MAX. */
OVSCANNER_API int OVScannerSetSetupCode39(int nC39SSX, int nC39CK2, int nC39ASC, int nC39VOT, int nC39MIN, int nC39MAX);
/** Code39: reads back C39SSX, C39CK2, C39ASC, C39VOT, C39MIN, C39MAX. */
OVSCANNER_API int OVScannerGetSetupCode39(int* pnC39SSX, int* pnC39CK2, int* pnC39ASC, int* pnC39VOT, int* pnC39MIN, int* pnC39MAX);
/** Interleaved2of5: I25FOL, I25NUL, I25CK2, I25VOT, I25MIN, I25MAX. */
OVSCANNER_API int OVScannerSetSetupInterleaved2of5(int nI25FOL, int nI25NUL, int nI25CK2, int nI25VOT, int nI25MIN, int nI25MAX);
/** Interleaved2of5: reads back I25FOL, I25NUL, I25CK2, I25VOT, I25MIN, I25MAX. */
OVSCANNER_API int OVScannerGetSetupInterleaved2of5(int* pnI25FOL, int* pnI25NUL, int* pnI25CK2, int* pnI25VOT, int* pnI25MIN, int* pnI25MAX);
/** NEC2of5: N25CK2, N25VOT, N25MIN, N25MAX. */
OVSCANNER_API int OVScannerSetSetupNEC2of5(int nN25CK2, int nN25VOT, int nN25MIN, int nN25MAX);
/** NEC2of5: reads back N25CK2, N25VOT, N25MIN, N25MAX. */
OVSCANNER_API int OVScannerGetSetupNEC2of5(int* pnN25CK2, int* pnN25VOT, int* pnN25MIN, int* pnN25MAX);
/** Code93: C93VOT, C93MIN, C93MAX. */
OVSCANNER_API int OVScannerSetSetupCode93(int nC93VOT, int nC93MIN, int nC93MAX);
/** Code93: reads back C93VOT, C93MIN, C93MAX. */
OVSCANNER_API int OVScannerGetSetupCode93(int* pnC93VOT, int* pnC93MIN, int* pnC93MAX);
/** Straight2of5Industrial: R25VOT, R25MIN, R25MAX. */
OVSCANNER_API int OVScannerSetSetupStraight2of5Industrial(int nR25VOT, int nR25MIN, int nR25MAX);
/** Straight2of5Industrial: reads back R25VOT, R25MIN, R25MAX. */
OVSCANNER_API int OVScannerGetSetupStraight2of5Industrial(int* pnR25VOT, int* pnR25MIN, int* pnR25MAX);
/** Straight2of5IATA: A25VOT, A25MIN, A25MAX. */
OVSCANNER_API int OVScannerSetSetupStraight2of5IATA(int nA25VOT, int nA25MIN, int nA25MAX);
/** Straight2of5IATA: reads back A25VOT, A25MIN, A25MAX. */
OVSCANNER_API int OVScannerGetSetupStraight2of5IATA(int* pnA25VOT, int* pnA25MIN, int* pnA25MAX);
/** Matrix2of5: X25CK2, X25VOT, X25MIN, X25MAX. */
OVSCANNER_API int OVScannerSetSetupMatrix2of5(int nX25CK2, int nX25VOT, int nX25MIN, int nX25MAX);
/** Matrix2of5: reads back X25CK2, X25VOT, X25MIN, X25MAX. */
OVSCANNER_API int OVScannerGetSetupMatrix2of5(int* pnX25CK2, int* pnX25VOT, int* pnX25MIN, int* pnX25MAX);
/** Code11: C11CK2, C11CK2, C11VOT, C11MIN, C11MAX. */
OVSCANNER_API int OVScannerSetSetupCode11(int nC11CK2First, int nC11CK2Second, int nC11VOT, int nC11MIN, int nC11MAX);
/** Code11: reads back C11CK2, C11CK2, C11VOT, C11MIN, C11MAX. */
OVSCANNER_API int OVScannerGetSetupCode11(int* pnC11CK2First, int* pnC11CK2Second, int* pnC11VOT, int* pnC11MIN, int* pnC11MAX);
/** Code128: 128GSE, 128VOT, 128MIN, 128MAX. */
OVSCANNER_API int OVScannerSetSetupCode128(int n128GSE, int n128VOT, int n128MIN, int n128MAX);
/** Code128: reads back 128GSE, 128VOT, 128MIN, 128MAX. */
OVSCANNER_API int OVScannerGetSetupCode128(int* pn128GSE, int* pn128VOT, int* pn128MIN, int* pn128MAX);
/** ISBT128: ISBPCS, ISBPCE, ISBUL1, ISBUL2, ISBUR1, ISBUR2, ISBUCE, ISBXM0, ISBXM1, ISBXM2. */
OVSCANNER_API int OVScannerSetSetupISBT128(int nISBPCS, int nISBPCE, const OVWCHAR* pszISBUL1, const OVWCHAR* pszISBUL2, const OVWCHAR* pszISBUR1, const OVWCHAR* pszISBUR2, int nISBUCE, int nISBXM0, int nISBXM1, int nISBXM2);
/** ISBT128: reads back ISBPCS, ISBPCE, ISBUL1, ISBUL2, ISBUR1, ISBUR2, ISBUCE, ISBXM0, ISBXM1, ISBXM2. */
OVSCANNER_API int OVScannerGetSetupISBT128(int* pnISBPCS, int* pnISBPCE, OVWCHAR* pszISBUL1, OVWCHAR* pszISBUL2, OVWCHAR* pszISBUR1, OVWCHAR* pszISBUR2, int* pnISBUCE, int* pnISBXM0, int* pnISBXM1, int* pnISBXM2);
/** GS1_128: GS1EMU, GS1VOT, GS1MIN, GS1MAX. */
OVSCANNER_API int OVScannerSetSetupGS1_128(int nGS1EMU, int nGS1VOT, int nGS1MIN, int nGS1MAX);
/** GS1_128: reads back GS1EMU, GS1VOT, GS1MIN, GS1MAX. */
OVSCANNER_API int OVScannerGetSetupGS1_128(int* pnGS1EMU, int* pnGS1VOT, int* pnGS1MIN, int* pnGS1MAX);
/** Telepen: TELOLD, TELVOT, TELMIN, TELMAX. */
OVSCANNER_API int OVScannerSetSetupTelepen(int nTELOLD, int nTELVOT, int nTELMIN, int nTELMAX);
/** Telepen: reads back TELOLD, TELVOT, TELMIN, TELMAX. */
OVSCANNER_API int OVScannerGetSetupTelepen(int* pnTELOLD, int* pnTELVOT, int* pnTELMIN, int* pnTELMAX);
/** UPCA: UPAENA, UPANSX, UPACKX, UPAAD2, UPAAD5, UPAARQ, UPAADS, UPAVOT. */
OVSCANNER_API int OVScannerSetSetupUPCA(int nUPAENA, int nUPANSX, int nUPACKX, int nUPAAD2, int nUPAAD5, int nUPAARQ, int nUPAADS, int nUPAVOT);
/** UPCA: reads back UPAENA, UPANSX, UPACKX, UPAAD2, UPAAD5, UPAARQ, UPAADS, UPAVOT. */
OVSCANNER_API int OVScannerGetSetupUPCA(int* pnUPAENA, int* pnUPANSX, int* pnUPACKX, int* pnUPAAD2, int* pnUPAAD5, int* pnUPAARQ, int* pnUPAADS, int* pnUPAVOT);
/** Couponcode: CPNSTY, ARQSY4, ARQSY5. */
OVSCANNER_API int OVScannerSetSetupCouponcode(int nCPNSTY, int nARQSY4, int nARQSY5);
/** Couponcode: reads back CPNSTY, ARQSY4, ARQSY5. */
OVSCANNER_API int OVScannerGetSetupCouponcode(int* pnCPNSTY, int* pnARQSY4, int* pnARQSY5);
/** UPCE0: UPEEXP, UPEEXN, UPECKX, UPENSX, UPEAD2, UPEAD5, UPEARQ, UPEADS, UPEVOT. */
OVSCANNER_API int OVScannerSetSetupUPCE0(int nUPEEXP, int nUPEEXN, int nUPECKX, int nUPENSX, int nUPEAD2, int nUPEAD5, int nUPEARQ, int nUPEADS, int nUPEVOT);
/** UPCE0: reads back UPEEXP, UPEEXN, UPECKX, UPENSX, UPEAD2, UPEAD5, UPEARQ, UPEADS, UPEVOT. */
OVSCANNER_API int OVScannerGetSetupUPCE0(int* pnUPEEXP, int* pnUPEEXN, int* pnUPECKX, int* pnUPENSX, int* pnUPEAD2, int* pnUPEAD5, int* pnUPEARQ, int* pnUPEADS, int* pnUPEVOT);
/** EAN13: E13CKX, E13AD2, E13AD5, E13ARQ, ARQSY2, ARQ290, ARQ378, ARQ414, ARQ434, ARQ977, ARQ978, ARQ979, E13ADS, E13VOT, E13ISB, E13I13, E13IBR, E13ISS, E13ISR. */
OVSCANNER_API int OVScannerSetSetupEAN13(int nE13CKX, int nE13AD2, int nE13AD5, int nE13ARQ, int nARQSY2, int nARQ290, int nARQ378, int nARQ414, int nARQ434, int nARQ977, int nARQ978, int nARQ979, int nE13ADS, int nE13VOT, int nE13ISB, int nE13I13, int nE13IBR, int nE13ISS, int nE13ISR);
/** EAN13: reads back E13CKX, E13AD2, E13AD5, E13ARQ, ARQSY2, ARQ290, ARQ378, ARQ414, ARQ434, ARQ977, ARQ978, ARQ979, E13ADS, E13VOT, E13ISB, E13I13, E13IBR, E13ISS, E13ISR. */
OVSCANNER_API int OVScannerGetSetupEAN13(int* pnE13CKX, int* pnE13AD2, int* pnE13AD5, int* pnE13ARQ, int* pnARQSY2, int* pnARQ290, int* pnARQ378, int* pnARQ414, int* pnARQ434, int* pnARQ977, int* pnARQ978, int* pnARQ979, int* pnE13ADS, int* pnE13VOT, int* pnE13ISB, int* pnE13I13, int* pnE13IBR, int* pnE13ISS, int* pnE13ISR);
/** EAN8: EA8CKX, EA8AD2, EA8AD5, EA8ARQ, EA8ADS, EA8VOT. */
OVSCANNER_API int OVScannerSetSetupEAN8(int nEA8CKX, int nEA8AD2, int nEA8AD5, int nEA8ARQ, int nEA8ADS, int nEA8VOT);
/** EAN8: reads back EA8CKX, EA8AD2, EA8AD5, EA8ARQ, EA8ADS, EA8VOT. */
OVSCANNER_API int OVScannerGetSetupEAN8(int* pnEA8CKX, int* pnEA8AD2, int* pnEA8AD5, int* pnEA8ARQ, int* pnEA8ADS, int* pnEA8VOT);
/** MSI: MSICHK, MSIVOT, MSIMIN, MSIMAX. */
OVSCANNER_API int OVScannerSetSetupMSI(int nMSICHK, int nMSIVOT, int nMSIMIN, int nMSIMAX);
/** MSI: reads back MSICHK, MSIVOT, MSIMIN, MSIMAX. */
OVSCANNER_API int OVScannerGetSetupMSI(int* pnMSICHK, int* pnMSIVOT, int* pnMSIMIN, int* pnMSIMAX);
/** PlesseyCode: PLSCHK, PLSVOT, PLSMIN, PLSMAX. */
OVSCANNER_API int OVScannerSetSetupPlesseyCode(int nPLSCHK, int nPLSVOT, int nPLSMIN, int nPLSMAX);
/** PlesseyCode: reads back PLSCHK, PLSVOT, PLSMIN, PLSMAX. */
OVSCANNER_API int OVScannerGetSetupPlesseyCode(int* pnPLSCHK, int* pnPLSVOT, int* pnPLSMIN, int* pnPLSMAX);
/** GS1DatabarOmnidirectional: RSSVOT. */
OVSCANNER_API int OVScannerSetSetupGS1DatabarOmnidirectional(int nRSSVOT);
/** GS1DatabarOmnidirectional: reads back RSSVOT. */
OVSCANNER_API int OVScannerGetSetupGS1DatabarOmnidirectional(int* pnRSSVOT);
/** GS1DatabarLimited: RSLVOT. */
OVSCANNER_API int OVScannerSetSetupGS1DatabarLimited(int nRSLVOT);
/** GS1DatabarLimited: reads back RSLVOT. */
OVSCANNER_API int OVScannerGetSetupGS1DatabarLimited(int* pnRSLVOT);
/** GS1DatabarExpanded: RSEVOT, RSEMIN, RSEMAX. */
OVSCANNER_API int OVScannerSetSetupGS1DatabarExpanded(int nRSEVOT, int nRSEMIN, int nRSEMAX);
/** GS1DatabarExpanded: reads back RSEVOT, RSEMIN, RSEMAX. */
OVSCANNER_API int OVScannerGetSetupGS1DatabarExpanded(int* pnRSEVOT, int* pnRSEMIN, int* pnRSEMAX);
/** TriopticCode: TRIVOT. */
OVSCANNER_API int OVScannerSetSetupTriopticCode(int nTRIVOT);
/** TriopticCode: reads back TRIVOT. */
OVSCANNER_API int OVScannerGetSetupTriopticCode(int* pnTRIVOT);
/** GS1Emulation: EANEMU. */
OVSCANNER_API int OVScannerSetSetupGS1Emulation(int nEANEMU);
/** GS1Emulation: reads back EANEMU. */
OVSCANNER_API int OVScannerGetSetupGS1Emulation(int* pnEANEMU);
/** ChinaPost: CPCVOT, CPCMIN, CPCMAX. */
OVSCANNER_API int OVScannerSetSetupChinaPost(int nCPCVOT, int nCPCMIN, int nCPCMAX);
/** ChinaPost: reads back CPCVOT, CPCMIN, CPCMAX. */
OVSCANNER_API int OVScannerGetSetupChinaPost(int* pnCPCVOT, int* pnCPCMIN, int* pnCPCMAX);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* OVSCANNER_H */
