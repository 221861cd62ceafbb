// The one scanner object: a composition of the engine module, the settings,
// the engine link, what the application chose for delivery, the LED pulses
// and the power watcher, each owning its own state, with the scanner's open
// and close sequences and the references that keep it alive.
#ifndef OV_BARCODE_SCANNER_H
#define OV_BARCODE_SCANNER_H

#include "../platform/Platform.h"
#include "../hardware/BarcodeModule.h"
#include "../hardware/IPowerListener.h"
#include "../hardware/PowerWatcher.h"
#include "../settings/ScannerSettings.h"
#include "../link/EngineLink.h"
#include "../link/ILinkClient.h"
#include "../delivery/DeliveryChoices.h"
#include "../delivery/IDeliveryOwner.h"
#include "../delivery/ReadFeedback.h"
#include "../common/UseGuard.h"

enum {
    OPEN_SETTLE_MS = 100,         // before a new object, and after the reader starts
    READER_STOP_WAIT_MS = 2000,   // close waits this long at most for each thread (ThreadEnd.h)...
    WORKER_STOP_WAIT_MS = 1000,
    OUTPUT_STOP_WAIT_MS = 1000    // ...and this long for a port call or an output in progress
};

// Each part reaches the scanner through its own view of it: the link as its
// client (ILinkClient), delivery as IDeliveryOwner, the power watcher as
// IPowerListener.
//
// The scanner's fields of the data model now live in its parts:
//  - m_module and m_settings here, and m_bOpened;
//  - m_port (with m_hComDev and the line settings), m_sendBuf, m_csSend,
//    m_hStopEvent, m_hReadThread, m_bReaderIdle, m_hResponseEvent,
//    m_nResponseCode and m_tcResponse in m_link (EngineLink.h);
//  - m_recvType, m_hTargetWnd, m_bCallbackMode, m_bSuccessSound,
//    m_bFailSound, m_successSoundType, m_failSoundType, m_delayMode and
//    m_delay in m_choices (DeliveryChoices.h);
//  - m_bLedBusy and m_bLed3Busy in m_feedback (ReadFeedback.h), where the
//    first is m_bLed0Busy;
//  - m_hPowerThread, m_bPowerThreadStop, m_hPowerNotify and m_bAwake in
//    m_powerWatcher (PowerWatcher.h).
class CBarcodeScanner : public ILinkClient, public IDeliveryOwner, public IPowerListener {
public:
    CBarcodeScanner();
    virtual ~CBarcodeScanner();

    // Allocation failure gives NULL, so that OVScannerOpen can report it.
    static void* operator new(size_t cb) throw();
    static void operator delete(void* p) throw();

    // ---- the lifecycle

    // Starts the watcher, loads the settings, powers the engine, opens COM2:
    // and starts the reader. Sets IsOpened; FALSE leaves a failed object.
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
    // The open sequence succeeded.
    BOOL IsOpened();
    // Opened and awake: the guard of every export (with IsStopping).
    BOOL IsUsable();
    // Nonzero once the close has begun.
    virtual BOOL IsStopping();
    // TRUE on the scanner's reader thread (inside the application's callback).
    BOOL IsOnReaderThread();
    // Auto-reset; wakes a close from the callback that waits for its turn
    // (ScannerGate.h). NULL when none could be made.
    HANDLE LifecycleTurn();

    // ---- what the exports work with

    // The engine link, on which the exports run their transactions.
    CEngineLink* Link();
    // The registry-backed preferences.
    CScannerSettings& Settings();

    // The library-side settings: each takes effect for delivery at once and,
    // where the registry keeps it, is stored too.
    void SetTargetWindow(HWND hWnd);
    void SetCallbackMode(BOOL bCallback);
    void SetReceiveType(int nType);
    void SetSoundType(int nKind, int nType);
    // Also the path that playback uses from now on, for every later scanner too.
    void SetSoundPath(int nKind, const WCHAR* pszPath);
    // The mode as given and the delay it gives.
    void SetDelay(int nMode, int nDelay);
    // The trigger line to a level (CBarcodeModule::SetTrigger), until close.
    void SetTrigger(int nLevel);

    // ---- ILinkClient
    virtual void WakeEngine();
    virtual void DeliverDataFrame(const BYTE* pFrame, int cbFrame);
    virtual BOOL IsAwake();

    // ---- IDeliveryOwner
    virtual CDeliveryChoices& Choices();
    virtual BYTE Prefix1();
    virtual BYTE Prefix2();
    virtual BYTE Suffix1();
    virtual BYTE Suffix2();
    virtual void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest);
    virtual int ModelClass();
    virtual void ReleaseTrigger();
    virtual CReadFeedback& Feedback();
    virtual HANDLE StopEvent();
    virtual BOOL BeginOutput();
    virtual void EndOutput();

    // ---- IPowerListener
    virtual void PowerEngineOn();

private:
    CBarcodeScanner(const CBarcodeScanner&);
    CBarcodeScanner& operator=(const CBarcodeScanner&);

    // The thread procedures of the scanner's threads: each runs its part's
    // own (CheckPowerStateThread, EndLedPulsesThread, ThreadComProc) while
    // it holds a reference to the scanner.
    static DWORD WINAPI RunPowerWatcherThread(LPVOID pParameter);
    static DWORD WINAPI RunFeedbackThread(LPVOID pParameter);
    static DWORD WINAPI RunReaderThread(LPVOID pParameter);
    BOOL StartThreads();
    BOOL StopReader();
    BOOL StopFeedback();
    BOOL StopPowerWatcher();
    void FinishTeardown();
    void FailOpen();

    CBarcodeModule m_module;         // power, trigger and wake lines; ModelClass
    CScannerSettings m_settings;     // registry-backed preferences
    CEngineLink m_link;              // COM2:, the frames both ways, the reply slot and the reader
    CDeliveryChoices m_choices;      // what the application chose for delivery, in force
    CReadFeedback m_feedback;        // the LED pulses and their thread
    CPowerWatcher m_powerWatcher;    // CheckPowerStateThread and the awake flag
    BOOL m_bOpened;                  // the open sequence succeeded
    volatile LONG m_bStopping;       // 1 once the close sequence has begun
    CUseGuard m_outputGuard;         // outputs and board calls of the scanner's threads; closed by close
    volatile LONG m_nRefs;           // references: the library's, one per running thread and one per export in progress
    BOOL m_bBoardReleased;           // the engine powered off and BAR1: closed by the close
    HANDLE m_hLifecycleTurn;         // auto-reset; wakes a close from the callback that waits for its turn
};

#endif // OV_BARCODE_SCANNER_H
