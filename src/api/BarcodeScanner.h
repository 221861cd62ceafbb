// The one scanner object: everything an open scanner owns, its open and
// close sequences and the engine initialisation.
#ifndef OV_BARCODE_SCANNER_H
#define OV_BARCODE_SCANNER_H

#include "../platform/Platform.h"
#include "../hardware/BarcodeModule.h"
#include "../settings/ScannerSettings.h"
#include "../link/EngineLink.h"
#include "../link/ILinkClient.h"
#include "../delivery/IDeliveryOwner.h"
#include "../delivery/ReadFeedback.h"
#include "../common/UseGuard.h"
#include "../hardware/IPowerListener.h"

enum {
    OPEN_SETTLE_MS = 100,         // before a new object, and after the reader starts
    READER_STOP_WAIT_MS = 2000,   // close waits this long at most for each thread (ThreadEnd.h)...
    WORKER_STOP_WAIT_MS = 1000,
    OUTPUT_STOP_WAIT_MS = 1000    // ...and this long for a port call or an output in progress
};

// Each layer reaches the scanner through its own view of it: the link as its
// client (ILinkClient), delivery as IDeliveryOwner, the power watcher as
// IPowerListener.
class CBarcodeScanner : public ILinkClient, public IDeliveryOwner, public IPowerListener {
public:
    CBarcodeScanner();
    virtual ~CBarcodeScanner();

    // Allocation failure gives NULL, so that OVScannerOpen can report it.
    static void* operator new(size_t cb) throw();
    static void operator delete(void* p) throw();

    // Starts the watcher, loads the settings, powers the engine, opens COM2:
    // and starts the reader. Sets m_bOpened; FALSE leaves a failed object.
    BOOL RunOpenSequence();
    // The link's engine initialisation (EngineInitialisation.h).
    void RunEngineInitialisation();
    // Stops the threads, closes the port, saves prefixes and suffixes and
    // powers the engine off. A thread that does not end in time (an
    // application callback that runs on) finds every output, the port and
    // the board refused from then on; what it still holds (events, locks, the
    // object) goes when it ends. Called on the reader thread (from the
    // callback) it does not wait for that thread.
    void RunCloseSequence();
    // Marks the scanner closing, so that exports from now on are refused and
    // a transaction waiting for a reply gives up at once. Safe to repeat; the
    // close sequence begins with it.
    void BeginStopping();
    // One reference for the library's pointer, one for each running thread
    // and one for each export in progress; the last Release finishes the
    // teardown and frees the object.
    void AddRef();
    void Release();
    // Opened and awake: the guard of every export (with IsStopping).
    BOOL IsUsable();
    // Nonzero once the close has begun.
    virtual BOOL IsStopping();
    // TRUE on the scanner's reader thread (inside the application's callback).
    BOOL IsOnReaderThread();
    // The engine link, on which the exports run their transactions.
    CEngineLink* Link();

    // ILinkClient
    virtual void WakeEngine();
    virtual void DeliverDataFrame(const BYTE* pFrame, int cbFrame);
    virtual BOOL IsAwake();

    // IDeliveryOwner
    virtual LONG ReceiveType();
    virtual HWND TargetWindow();
    virtual BOOL IsCallbackMode();
    virtual LONG SuccessSoundFlag();
    virtual LONG SuccessSoundType();
    virtual LONG FailSoundType();
    virtual LONG KeyDelay();
    virtual BYTE Prefix1();
    virtual BYTE Prefix2();
    virtual BYTE Suffix1();
    virtual BYTE Suffix2();
    virtual void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest);
    virtual int ModelClass();
    virtual void SetTrigger(int nLevel);
    virtual void WriteTrigger(int nLevel);
    virtual CReadFeedback& Feedback();
    virtual HANDLE StopEvent();
    virtual BOOL BeginOutput();
    virtual void EndOutput();

    // IPowerListener
    virtual volatile LONG& AwakeFlag();
    virtual volatile LONG& PowerStopFlag();
    virtual void* volatile& PowerNotifySlot();
    virtual void PowerEngineOn();

    volatile LONG m_bAwake;                  // 1 awake, 0 from a suspend to the next full resume
    volatile LONG m_bCallbackMode;           // 1 when the last scan start passed a callback
    CBarcodeModule m_module;                 // power, trigger and wake lines; ModelClass
    CScannerSettings m_settings;             // registry-backed preferences
    CEngineLink m_link;                      // COM2:, the frames both ways, the reply slot and the reader
    HANDLE m_hPowerThread;                   // CheckPowerStateThread
    volatile LONG m_bPowerThreadStop;        // 1 asks the watcher to end
    void* volatile m_hPowerNotify;           // power-notification registration, NULL when none
    BOOL m_bOpened;                          // the open sequence succeeded
    volatile LONG m_recvType;                // ReceiveType in force
    void* volatile m_hTargetWnd;             // window for WM_SCAN_DATA and WM_SCAN_NOREAD, NULL none
    volatile LONG m_bSuccessSound;           // good-read feedback enabled
    volatile LONG m_bFailSound;              // no-read feedback enabled as set; kept as a record, no-read feedback goes by m_failSoundType alone
    volatile LONG m_successSoundType;        // good-read feedback type 0..3
    volatile LONG m_failSoundType;           // no-read feedback type 0..3
    int m_delayMode;                         // inter-key delay mode as set
    volatile LONG m_delay;                   // inter-key delay, milliseconds, never negative

    volatile LONG m_bStopping;               // 1 once the close sequence has begun
    CReadFeedback m_feedback;                // the LED pulses and their thread
    CUseGuard m_outputGuard;                 // outputs and board calls of the scanner's threads; closed by close
    volatile LONG m_nRefs;                   // references: the library's, one per running thread and one per export in progress
    BOOL m_bBoardReleased;                   // the engine powered off and BAR1: closed by the close
    HANDLE m_hLifecycleTurn;                 // auto-reset; wakes a close from the callback that waits for its turn

private:
    BOOL StartThread(LPTHREAD_START_ROUTINE pfnEntry, HANDLE* phThread);
    BOOL StopReader();
    BOOL StopFeedback();
    BOOL StopPowerWatcher();
    void FinishTeardown();
    void FailOpen();
};

#endif // OV_BARCODE_SCANNER_H
