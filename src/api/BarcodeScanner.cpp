#include "BarcodeScanner.h"

#include "Globals.h"
#include "../delivery/Dispatcher.h"
#include "../hardware/ModelDetection.h"
#include "../link/EngineInitialisation.h"
#include "../common/ThreadEnd.h"

// Delivery speaks to the engine module through its view in values of its own.
OV_COMPILE_CHECK((int)DELIVERY_LED3_MODEL_CLASS == (int)MODEL_CLASS_LED3, delivery_led3_model_class);

enum {
    OPEN_DELAY_MODE = 3,  // every open starts with this inter-key delay mode...
    OPEN_DELAY_MS = 1     // ...and the delay it gives
};

// Each thread of the scanner holds a reference to it while it runs, so that a
// thread that outlives close still finds what it uses.
DWORD WINAPI CBarcodeScanner::RunPowerWatcherThread(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = static_cast<CBarcodeScanner*>(pParameter);
    DWORD dwResult = CheckPowerStateThread(&pScanner->m_powerWatcher);
    pScanner->Release();
    return dwResult;
}

DWORD WINAPI CBarcodeScanner::RunFeedbackThread(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = static_cast<CBarcodeScanner*>(pParameter);
    DWORD dwResult = EndLedPulsesThread(&pScanner->m_feedback);
    pScanner->Release();
    return dwResult;
}

DWORD WINAPI CBarcodeScanner::RunReaderThread(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = static_cast<CBarcodeScanner*>(pParameter);
    DWORD dwResult = ThreadComProc(&pScanner->m_link);
    pScanner->Release();
    return dwResult;
}

CBarcodeScanner::CBarcodeScanner()
    : m_link(this),
      m_powerWatcher(this),
      m_bOpened(FALSE),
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

BOOL CBarcodeScanner::IsOpened()
{
    return m_bOpened;
}

BOOL CBarcodeScanner::IsUsable()
{
    return m_bOpened && m_powerWatcher.IsAwake();
}

BOOL CBarcodeScanner::IsStopping()
{
    return SharedRead(&m_bStopping) != 0;
}

// The flag is set before the reply event: a transaction that reset the event
// before the flag was set is woken by it, one that resets it later sees the
// flag. The feedback thread ends at its next wake, as every thread does that
// looks at the flag.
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

HANDLE CBarcodeScanner::LifecycleTurn()
{
    return m_hLifecycleTurn;
}

// A thread's reference is taken before it starts, since it may end at once,
// and given back when it cannot be started: never the last, the library
// holds its own.
BOOL CBarcodeScanner::StartThreads()
{
    AddRef();
    BOOL bFeedback = m_feedback.Start(RunFeedbackThread, this);
    if (!bFeedback)
        Release();
    AddRef();
    BOOL bReader = m_link.StartReader(RunReaderThread, this);
    if (!bReader)
        Release();
    return bFeedback && bReader;
}

BOOL CBarcodeScanner::RunOpenSequence()
{
    AddRef();
    if (!m_powerWatcher.Start(RunPowerWatcherThread, this))
        Release();

    // The link's locks and its reply slot (status ACK, no text) are ready
    // from its construction, the LEDs free from the feedback's.
    m_bOpened = FALSE;
    m_choices.SetTargetWindow(NULL);
    m_choices.SetDelay(OPEN_DELAY_MODE, OPEN_DELAY_MS);

    m_settings.LoadPrefixes();
    m_settings.LoadSuffixes();
    m_settings.LoadReceiveType();
    m_settings.LoadSound();

    // A stored receive type takes effect only when the application sets one.
    m_choices.SetReceiveType(OVSCANNER_RECEIVE_MESSAGE);
    m_powerWatcher.MarkAwake();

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
    if (!bEvents || !bFeedbackEvent || m_hLifecycleTurn == NULL || !StartThreads()) {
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
    return m_powerWatcher.Stop(WORKER_STOP_WAIT_MS);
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
    m_powerWatcher.Close();
    CloseHandleOnce(&m_hLifecycleTurn);
}

// ---------------------------------------------------------------- what the exports work with

CEngineLink* CBarcodeScanner::Link() { return &m_link; }
CScannerSettings& CBarcodeScanner::Settings() { return m_settings; }

void CBarcodeScanner::SetTargetWindow(HWND hWnd)
{
    m_choices.SetTargetWindow(hWnd);
}

void CBarcodeScanner::SetCallbackMode(BOOL bCallback)
{
    m_choices.SetCallbackMode(bCallback);
}

void CBarcodeScanner::SetReceiveType(int nType)
{
    m_choices.SetReceiveType(nType);
    m_settings.SetReceiveType(nType);
}

void CBarcodeScanner::SetSoundType(int nKind, int nType)
{
    m_settings.SetSoundType(nKind, nType);
    // A type other than 0 enables the kind's feedback.
    m_choices.SetFeedback(nKind, nType != 0 ? 1 : 0, nType);
}

void CBarcodeScanner::SetSoundPath(int nKind, const WCHAR* pszPath)
{
    m_settings.SetSoundPath(nKind, pszPath);
    SetWavePath(nKind, pszPath);
}

void CBarcodeScanner::SetDelay(int nMode, int nDelay)
{
    m_choices.SetDelay(nMode, nDelay);
    m_settings.SaveDelay(nMode, nDelay);
}

// ---------------------------------------------------------------- the views

void CBarcodeScanner::WakeEngine()
{
    if (!m_outputGuard.Enter())
        return;
    m_module.PulseWake();
    m_outputGuard.Leave();
}

void CBarcodeScanner::DeliverDataFrame(const BYTE* pFrame, int cbFrame)
{
    ProcessScanData(this, pFrame, cbFrame);
}

BOOL CBarcodeScanner::IsAwake() { return m_powerWatcher.IsAwake(); }
BOOL CBarcodeScanner::IsOnReaderThread() { return m_link.IsReaderThread(); }

CDeliveryChoices& CBarcodeScanner::Choices() { return m_choices; }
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

void CBarcodeScanner::ReleaseTrigger()
{
    if (!m_outputGuard.Enter())
        return;
    m_module.ReleaseTrigger();
    m_outputGuard.Leave();
}

CReadFeedback& CBarcodeScanner::Feedback() { return m_feedback; }
HANDLE CBarcodeScanner::StopEvent() { return m_link.StopEvent(); }
BOOL CBarcodeScanner::BeginOutput() { return m_outputGuard.Enter(); }
void CBarcodeScanner::EndOutput() { m_outputGuard.Leave(); }

void CBarcodeScanner::PowerEngineOn()
{
    if (!m_outputGuard.Enter())
        return;
    m_module.SetEnginePower(TRUE);
    m_outputGuard.Leave();
}
