#include "BarcodeScanner.h"

#include "Globals.h"
#include "../delivery/Dispatcher.h"
#include "../delivery/ReadFeedback.h"
#include "../hardware/ModelDetection.h"
#include "../hardware/PowerWatcher.h"
#include "../link/EngineInitialisation.h"
#include "../common/ThreadEnd.h"

// Delivery speaks to the engine module through its view in values of its own.
OV_COMPILE_CHECK((int)DELIVERY_TRIGGER_RELEASED == (int)TRIGGER_RELEASED, delivery_trigger_level);
OV_COMPILE_CHECK((int)DELIVERY_TRIGGER_SETTLE_MS == (int)TRIGGER_RELEASE_WAIT_MS, delivery_trigger_settle);
OV_COMPILE_CHECK((int)DELIVERY_LED3_MODEL_CLASS == (int)MODEL_CLASS_LED3, delivery_led3_model_class);

static void ReleasePowerWatcherOf(void* pScanner)
{
    ReleasePowerWatcher(static_cast<CBarcodeScanner*>(pScanner));
}

// Each thread of the scanner holds a reference to it while it runs, so that a
// thread that outlives close still finds what it uses.
static DWORD WINAPI PowerWatcherEntry(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = static_cast<CBarcodeScanner*>(pParameter);
    DWORD dwResult = CheckPowerStateThread(static_cast<IPowerListener*>(pScanner));
    pScanner->Release();
    return dwResult;
}

static DWORD WINAPI FeedbackEntry(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = static_cast<CBarcodeScanner*>(pParameter);
    DWORD dwResult = FeedbackThread(&pScanner->m_feedback);
    pScanner->Release();
    return dwResult;
}

static DWORD WINAPI ReaderEntry(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = static_cast<CBarcodeScanner*>(pParameter);
    DWORD dwResult = ThreadComProc(&pScanner->m_link);
    pScanner->Release();
    return dwResult;
}

CBarcodeScanner::CBarcodeScanner()
    : m_bAwake(0),
      m_bCallbackMode(0),
      m_link(this),
      m_hPowerThread(NULL),
      m_bPowerThreadStop(0),
      m_hPowerNotify(NULL),
      m_bOpened(FALSE),
      m_recvType(0),
      m_hTargetWnd(NULL),
      m_bSuccessSound(0),
      m_bFailSound(0),
      m_successSoundType(0),
      m_failSoundType(0),
      m_delayMode(0),
      m_delay(0),
      m_bStopping(0),
      m_nRefs(1),
      m_bBoardReleased(FALSE),
      m_hLifecycleTurn(NULL)
{
}

CBarcodeScanner::~CBarcodeScanner()
{
}

void* CBarcodeScanner::operator new(size_t cb) throw()
{
    return malloc(cb);
}

void CBarcodeScanner::operator delete(void* p) throw()
{
    free(p);
}

BOOL CBarcodeScanner::IsUsable()
{
    return m_bOpened && SharedRead(&m_bAwake) != 0;
}

BOOL CBarcodeScanner::IsStopping()
{
    return SharedRead(&m_bStopping) != 0;
}

// The flag is set before the reply event: a transaction that reset the event
// before the flag was set is woken by it, one that resets it later sees the flag.
void CBarcodeScanner::BeginStopping()
{
    SharedWrite(&m_bStopping, 1);
    m_feedback.BeginStopping();
    m_link.ReleaseWaitingTransaction();
}

void CBarcodeScanner::AddRef()
{
    InterlockedIncrement(&m_nRefs);
}

void CBarcodeScanner::Release()
{
    if (InterlockedDecrement(&m_nRefs) != 0)
        return;
    FinishTeardown();
    delete this;
}

BOOL CBarcodeScanner::StartThread(LPTHREAD_START_ROUTINE pfnEntry, HANDLE* phThread)
{
    AddRef();
    *phThread = CreateThread(NULL, 0, pfnEntry, this, 0, NULL);
    if (*phThread == NULL)
        Release();  // never the last: the library holds its own
    return *phThread != NULL;
}

BOOL CBarcodeScanner::RunOpenSequence()
{
    StartThread(PowerWatcherEntry, &m_hPowerThread);

    // The link's locks and its reply slot (status ACK, no text) are ready
    // from its construction.
    m_bOpened = FALSE;
    SharedWritePointer(&m_hTargetWnd, NULL);
    SharedWrite(&m_delay, 1);
    m_delayMode = 3;

    m_settings.LoadPrefixes();
    m_settings.LoadSuffixes();
    m_settings.LoadReceiveType();
    m_settings.LoadSound();

    // The LEDs are free from the feedback object's construction.
    SharedWrite(&m_recvType, 0);
    SharedWrite(&m_bAwake, 1);

    if (!m_module.OpenDriver() || !m_module.SetEnginePower(TRUE)) {
        FailOpen();
        return FALSE;
    }
    m_module.SetWake(0);

    if (!m_link.Open()) {
        FailOpen();
        return FALSE;
    }

    // Every handle the reader uses exists before it starts.
    BOOL bEvents = m_link.CreateEvents();
    BOOL bFeedbackEvent = m_feedback.Create();
    m_hLifecycleTurn = CreateEventW(NULL, FALSE, FALSE, NULL);
    BOOL bFeedback = FALSE;
    BOOL bReader = FALSE;
    if (bEvents && bFeedbackEvent && m_hLifecycleTurn != NULL) {
        // Each thread's reference is taken before it starts: it may end at once.
        AddRef();
        bFeedback = m_feedback.Start(FeedbackEntry, this);
        if (!bFeedback)
            Release();  // never the last: the library holds its own
        AddRef();
        bReader = m_link.StartReader(ReaderEntry, this);
        if (!bReader)
            Release();
    }
    if (!bReader || !bFeedback) {
        // Without its threads the scanner cannot work: undo and fail. The
        // events go with the object.
        BeginStopping();
        StopFeedback();
        StopReader();
        m_link.ClosePortWhenIdle(OUTPUT_STOP_WAIT_MS);
        FailOpen();
        return FALSE;
    }
    Sleep(OPEN_SETTLE_MS);

    m_bOpened = TRUE;
    return TRUE;
}

void CBarcodeScanner::FailOpen()
{
    m_module.SetEnginePower(FALSE);
    m_module.CloseDriver();
    m_bOpened = FALSE;
}

void CBarcodeScanner::RunEngineInitialisation()
{
    ::RunEngineInitialisation(&m_link);
}

// FALSE when the reader did not end in time, or when this is the reader
// itself (a close from inside the callback): it ends once the callback returns.
BOOL CBarcodeScanner::StopReader()
{
    return m_link.StopReader(READER_STOP_WAIT_MS);
}

BOOL CBarcodeScanner::StopFeedback()
{
    return m_feedback.Stop(WORKER_STOP_WAIT_MS);
}

BOOL CBarcodeScanner::StopPowerWatcher()
{
    if (m_hPowerThread == NULL)
        return TRUE;
    ReleasePowerWatcher(this);
    return WaitForThreadEnd(m_hPowerThread, WORKER_STOP_WAIT_MS, ReleasePowerWatcherOf, this);
}

void CBarcodeScanner::RunCloseSequence()
{
    BeginStopping();
    StopReader();

    // From here on nothing is delivered, lit, shown or written to the board
    // by a thread of the scanner, whether or not it has ended; the port is
    // released for the next open once no call of the reader is in progress.
    BOOL bOutputsIdle = m_outputGuard.Close(OUTPUT_STOP_WAIT_MS);
    m_link.ClosePortWhenIdle(OUTPUT_STOP_WAIT_MS);

    m_settings.SavePrefixes();
    m_settings.SaveSuffixes();

    // The feedback thread switches off what is still lit as it ends.
    StopFeedback();
    StopPowerWatcher();
    if (bOutputsIdle) {
        m_module.SetEnginePower(FALSE);
        m_module.CloseDriver();
        m_bBoardReleased = TRUE;
    }
}

// What is left once no thread of the scanner runs: on the closing thread when
// every thread ended in time, else on the last thread to end.
void CBarcodeScanner::FinishTeardown()
{
    m_link.Close();
    if (!m_bBoardReleased) {
        m_module.SetEnginePower(FALSE);
        m_module.CloseDriver();
        m_bBoardReleased = TRUE;
    }
    m_feedback.Close();
    CloseHandleOnce(&m_hPowerThread);
    CloseHandleOnce(&m_hLifecycleTurn);
}

// ---------------------------------------------------------------- the views

void CBarcodeScanner::WakeEngine()
{
    if (!m_outputGuard.Enter())
        return;
    m_module.PulseWake();
    m_outputGuard.Leave();
}

BOOL CBarcodeScanner::IsAwake() { return SharedRead(&m_bAwake) != 0; }
BOOL CBarcodeScanner::IsOnReaderThread() { return m_link.IsReaderThread(); }
CEngineLink* CBarcodeScanner::Link() { return &m_link; }

void CBarcodeScanner::DeliverDataFrame(const BYTE* pFrame, int cbFrame)
{
    ProcessScanData(this, pFrame, cbFrame);
}

LONG CBarcodeScanner::ReceiveType() { return SharedRead(&m_recvType); }
HWND CBarcodeScanner::TargetWindow() { return (HWND)SharedReadPointer(&m_hTargetWnd); }
BOOL CBarcodeScanner::IsCallbackMode() { return SharedRead(&m_bCallbackMode) != 0; }
LONG CBarcodeScanner::SuccessSoundFlag() { return SharedRead(&m_bSuccessSound); }
LONG CBarcodeScanner::SuccessSoundType() { return SharedRead(&m_successSoundType); }
LONG CBarcodeScanner::FailSoundType() { return SharedRead(&m_failSoundType); }
LONG CBarcodeScanner::KeyDelay() { return SharedRead(&m_delay); }
BYTE CBarcodeScanner::Prefix1() { return m_settings.GetPrefix1(); }
BYTE CBarcodeScanner::Prefix2() { return m_settings.GetPrefix2(); }
BYTE CBarcodeScanner::Suffix1() { return m_settings.GetSuffix1(); }
BYTE CBarcodeScanner::Suffix2() { return m_settings.GetSuffix2(); }

void CBarcodeScanner::CopyWavePath(int nKind, WCHAR* pszDest, int cchDest)
{
    ::CopyWavePath(nKind, pszDest, cchDest);
}

int CBarcodeScanner::ModelClass() { return m_module.GetModelClass(); }
// The board is written only until close: after it, BAR1: may be closed.
void CBarcodeScanner::SetTrigger(int nLevel)
{
    if (!m_outputGuard.Enter())
        return;
    m_module.SetTrigger(nLevel);
    m_outputGuard.Leave();
}

void CBarcodeScanner::WriteTrigger(int nLevel)
{
    if (!m_outputGuard.Enter())
        return;
    m_module.WriteTrigger(nLevel);
    m_outputGuard.Leave();
}
CReadFeedback& CBarcodeScanner::Feedback() { return m_feedback; }
HANDLE CBarcodeScanner::StopEvent() { return m_link.StopEvent(); }
BOOL CBarcodeScanner::BeginOutput() { return m_outputGuard.Enter(); }
void CBarcodeScanner::EndOutput() { m_outputGuard.Leave(); }

volatile LONG& CBarcodeScanner::AwakeFlag() { return m_bAwake; }
volatile LONG& CBarcodeScanner::PowerStopFlag() { return m_bPowerThreadStop; }
void* volatile& CBarcodeScanner::PowerNotifySlot() { return m_hPowerNotify; }
void CBarcodeScanner::PowerEngineOn()
{
    if (!m_outputGuard.Enter())
        return;
    m_module.SetEnginePower(TRUE);
    m_outputGuard.Leave();
}
