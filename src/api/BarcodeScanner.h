// The one scanner object: everything an open scanner owns, its open and
// close sequences and the engine initialisation.
#ifndef OV_BARCODE_SCANNER_H
#define OV_BARCODE_SCANNER_H

#include "../platform/Platform.h"
#include "../hardware/BarcodeModule.h"
#include "../settings/ScannerSettings.h"
#include "../link/ComPort.h"
#include "../link/InboundFramer.h"

enum {
    SEND_BUFFER_BYTES = 1024,
    RESPONSE_TEXT_UNITS = 1024,
    OPEN_SETTLE_MS = 100,         // before a new object, and after the reader starts
    PROBE_TRIES = 10,
    READER_STOP_WAIT_MS = 2000,   // close waits this long at most for each thread...
    WORKER_STOP_WAIT_MS = 1000,
    STOP_RELEASE_SLICE_MS = 50    // ...releasing its waits again at this interval
};

class CBarcodeScanner {
public:
    CBarcodeScanner();
    ~CBarcodeScanner();

    // Allocation failure gives NULL, so that OVScannerOpen can report it.
    static void* operator new(size_t cb) throw();
    static void operator delete(void* p) throw();

    // Starts the watcher, loads the settings, powers the engine, opens COM2:
    // and starts the reader. Sets m_bOpened; FALSE leaves a failed object.
    BOOL RunOpenSequence();
    // Probes PWRMOD and, unless an earlier open set it to 1, sends the
    // commands that give every barcode its frame shape.
    void RunEngineInitialisation();
    // Stops the threads, closes the port, saves prefixes and suffixes and
    // powers the engine off. TRUE when no thread of the scanner runs any more,
    // so that the object may be freed; FALSE when one did not end in time,
    // in which case the object and what that thread uses are left in place.
    BOOL RunCloseSequence();
    // The guard of every export: opened and awake.
    BOOL IsUsable();
    // Nonzero once the close sequence has begun.
    BOOL IsStopping();

    BYTE m_sendBuf[SEND_BUFFER_BYTES];       // outbound frame under construction
    CRITICAL_SECTION m_csSend;               // held while m_sendBuf is filled and written
    HANDLE m_hStopEvent;                     // auto-reset; wakes the reader (and the typing delay) to stop
    HANDLE m_hReadThread;                    // ThreadComProc
    volatile LONG m_bReaderIdle;             // 1 while the reader is not handling input
    volatile LONG m_bAwake;                  // 1 awake, 0 from a suspend to the next full resume
    volatile LONG m_bCallbackMode;           // 1 when the last scan start passed a callback
    HANDLE m_hResponseEvent;                 // auto-reset; set when a reply has been stored
    CBarcodeModule m_module;                 // power, trigger and wake lines; ModelClass
    CScannerSettings m_settings;             // registry-backed preferences
    CComPort m_port;                         // COM2:
    HANDLE m_hPowerThread;                   // CheckPowerStateThread
    volatile LONG m_bPowerThreadStop;        // 1 asks the watcher to end
    void* volatile m_hPowerNotify;           // power-notification registration, NULL when none
    BOOL m_bOpened;                          // the open sequence succeeded
    volatile LONG m_recvType;                // ReceiveType in force
    void* volatile m_hTargetWnd;             // window for WM_SCAN_DATA and WM_SCAN_NOREAD, NULL none
    int m_nResponseCode;                     // status byte of the last reply (under m_csResponse)
    WCHAR m_tcResponse[RESPONSE_TEXT_UNITS]; // text of the last reply (under m_csResponse)
    volatile LONG m_bSuccessSound;           // good-read feedback enabled
    volatile LONG m_bFailSound;              // no-read feedback enabled
    volatile LONG m_successSoundType;        // good-read feedback type 0..3
    volatile LONG m_failSoundType;           // no-read feedback type 0..3
    volatile LONG m_bLedBusy;                // LED 0 is lit by a pulse
    volatile LONG m_bLed3Busy;               // LED 3 is lit by a pulse
    int m_delayMode;                         // inter-key delay mode as set
    volatile LONG m_delay;                   // inter-key delay, milliseconds, never negative

    CRITICAL_SECTION m_csTransaction;        // one command transaction at a time
    CRITICAL_SECTION m_csResponse;           // the reply slot between reader and waiter
    BOOL m_bLocksReady;                      // the three locks above and m_csSend exist
    volatile LONG m_bStopping;               // 1 once the close sequence has begun
    HANDLE m_hFeedbackThread;                // FeedbackThread
    HANDLE m_hFeedbackEvent;                 // auto-reset; a pulse began, or the scanner is closing
    volatile LONG m_dwLedOffTick;            // GetTickCount at which LED 0 goes off
    volatile LONG m_dwLed3OffTick;           // GetTickCount at which LED 3 goes off
    CInboundFramer m_framer;                 // the reader thread's input not yet handed over (that thread only)

private:
    BOOL StopReader();
    BOOL StopFeedback();
    BOOL StopPowerWatcher();
    void FailOpen();
};

// The scanner when the guard passes, else NULL.
CBarcodeScanner* GetUsableScanner();

#endif // OV_BARCODE_SCANNER_H
