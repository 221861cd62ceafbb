#include "BarcodeScanner.h"

#include "Globals.h"
#include "../delivery/Dispatcher.h"
#include "../delivery/ReadFeedback.h"
#include "../hardware/ModelDetection.h"
#include "../hardware/PowerWatcher.h"
#include "../link/CommandFrame.h"
#include "../link/ReaderThread.h"
#include "../link/SettingTable.h"
#include "../link/Transactions.h"

// Delivery speaks to the engine module through its view in values of its own.
OV_COMPILE_CHECK((int)DELIVERY_TRIGGER_RELEASED == (int)TRIGGER_RELEASED, delivery_trigger_level);
OV_COMPILE_CHECK((int)DELIVERY_TRIGGER_SETTLE_MS == (int)TRIGGER_RELEASE_WAIT_MS, delivery_trigger_settle);
OV_COMPILE_CHECK((int)DELIVERY_LED3_MODEL_CLASS == (int)MODEL_CLASS_LED3, delivery_led3_model_class);

// The engine initialisation: after these, every barcode arrives as Code ID,
// AIM identifier, data and ETX, and PWRMOD reads 1 at the next open.
static const WCHAR PREFIX_CODE_ID_AND_AIM[] = TEXT("995C805C81");
static const WCHAR SUFFIX_ETX[] = TEXT("9903");

typedef void (*ReleaseFunction)(CBarcodeScanner* pScanner);

// Waits for a thread of the scanner to end, releasing its waits again every
// slice, for at most dwTotalMs. TRUE when it ended.
static BOOL WaitForThreadEnd(CBarcodeScanner* pScanner, HANDLE hThread, DWORD dwTotalMs,
                             ReleaseFunction pfnRelease)
{
    for (DWORD dwWaited = 0; dwWaited < dwTotalMs; dwWaited += STOP_RELEASE_SLICE_MS) {
        if (WaitForSingleObject(hThread, STOP_RELEASE_SLICE_MS) == WAIT_OBJECT_0)
            return TRUE;
        pfnRelease(pScanner);
    }
    return WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0;
}

static void ReleaseFeedback(CBarcodeScanner* pScanner)
{
    EventModify(pScanner->m_hFeedbackEvent, EVENT_SET);
}

static void ReleaseReaderOf(CBarcodeScanner* pScanner)
{
    ReleaseReader(pScanner);
}

static void ReleasePowerWatcherOf(CBarcodeScanner* pScanner)
{
    ReleasePowerWatcher(pScanner);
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
    DWORD dwResult = FeedbackThread(static_cast<IDeliveryOwner*>(pScanner));
    pScanner->Release();
    return dwResult;
}

static DWORD WINAPI ReaderEntry(LPVOID pParameter)
{
    CBarcodeScanner* pScanner = static_cast<CBarcodeScanner*>(pParameter);
    DWORD dwResult = ThreadComProc(static_cast<ILinkOwner*>(pScanner));
    // A later thread that gets the same id is not taken for this reader.
    SharedWrite(&pScanner->m_dwReaderThreadId, 0);
    pScanner->Release();
    return dwResult;
}

static void CloseHandleOnce(HANDLE* phObject)
{
    if (*phObject != NULL) {
        CloseHandle(*phObject);
        *phObject = NULL;
    }
}

CBarcodeScanner::CBarcodeScanner()
    : m_hStopEvent(NULL),
      m_hReadThread(NULL),
      m_bReaderIdle(0),
      m_bAwake(0),
      m_bCallbackMode(0),
      m_hResponseEvent(NULL),
      m_hPowerThread(NULL),
      m_bPowerThreadStop(0),
      m_hPowerNotify(NULL),
      m_bOpened(FALSE),
      m_recvType(0),
      m_hTargetWnd(NULL),
      m_nResponseCode(0),
      m_bSuccessSound(0),
      m_bFailSound(0),
      m_successSoundType(0),
      m_failSoundType(0),
      m_bLedBusy(0),
      m_bLed3Busy(0),
      m_delayMode(0),
      m_delay(0),
      m_bLocksReady(FALSE),
      m_bStopping(0),
      m_hFeedbackThread(NULL),
      m_hFeedbackEvent(NULL),
      m_dwReaderThreadId(0),
      m_nRefs(1),
      m_bBoardReleased(FALSE),
      m_hLifecycleTurn(NULL)
{
    memset(m_sendBuf, 0, sizeof(m_sendBuf));
    memset(m_tcResponse, 0, sizeof(m_tcResponse));
    memset(&m_expectation, 0, sizeof(m_expectation));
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
    if (m_hResponseEvent != NULL)
        EventModify(m_hResponseEvent, EVENT_SET);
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

    InitializeCriticalSection(&m_csSend);
    InitializeCriticalSection(&m_csResponse);
    m_bLocksReady = TRUE;

    m_bOpened = FALSE;
    SharedWritePointer(&m_hTargetWnd, NULL);
    m_hResponseEvent = NULL;
    m_nResponseCode = BYTE_ACK;
    SharedWrite(&m_delay, 1);
    m_delayMode = 3;

    m_settings.LoadPrefixes();
    m_settings.LoadSuffixes();
    m_settings.LoadReceiveType();
    m_settings.LoadSound();

    SharedWrite(&m_bLedBusy, 0);
    SharedWrite(&m_bLed3Busy, 0);
    SharedWrite(&m_recvType, 0);
    SharedWrite(&m_bAwake, 1);
    memset(m_tcResponse, 0, sizeof(m_tcResponse));

    if (!m_module.OpenDriver() || !m_module.SetEnginePower(TRUE)) {
        FailOpen();
        return FALSE;
    }
    m_module.SetWake(0);

    m_port.SetLineSettings(CBR_9600, 8, ONESTOPBIT, NOPARITY);
    if (!m_port.Open()) {
        FailOpen();
        return FALSE;
    }
    m_port.PurgeAll();

    // Every handle the reader uses exists before it starts.
    m_hStopEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    m_hResponseEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    m_hFeedbackEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    m_hLifecycleTurn = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (m_hStopEvent != NULL && m_hResponseEvent != NULL && m_hFeedbackEvent != NULL && m_hLifecycleTurn != NULL) {
        StartThread(FeedbackEntry, &m_hFeedbackThread);
        StartThread(ReaderEntry, &m_hReadThread);
    }
    if (m_hReadThread == NULL || m_hFeedbackThread == NULL) {
        // Without its threads the scanner cannot work: undo and fail. The
        // events go with the object.
        BeginStopping();
        StopFeedback();
        StopReader();
        m_port.CloseWhenIdle(OUTPUT_STOP_WAIT_MS);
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

// Counts the transactions of the engine initialisation and the replies they
// got, for the host: an engine that answers none of them is silent or
// miswired, though the open returns 1.
class CAnswerTally {
public:
    CAnswerTally() : m_nAsked(0), m_nAnswered(0) {}
    BOOL Count(BOOL bReplied)
    {
        ++m_nAsked;
        if (bReplied)
            ++m_nAnswered;
        return bReplied;
    }
    void Note() const { NoteEngineAtOpen(m_nAnswered, m_nAsked); }

private:
    int m_nAsked;     // transactions run
    int m_nAnswered;  // of those, the ones with a reply
};

void CBarcodeScanner::RunEngineInitialisation()
{
    m_port.PurgeAll();

    CAnswerTally tally;
    // A close from the scan's callback may begin meanwhile: what is left is not sent.
    for (int nTry = 0; nTry < PROBE_TRIES && !IsStopping(); ++nTry) {
        int nPowerMode = 0;
        if (tally.Count(GetNumber(this, SETTING_PWRMOD, &nPowerMode, TIMEOUT_PROBE_MS))) {
            if (nPowerMode == 1) {
                tally.Note();
                return;  // initialised by an earlier open
            }
            break;
        }
    }

    if (IsStopping())
        return;
    tally.Count(SetSetting(this, SETTING_PRECA2, NULL, NULL, 0));
    tally.Count(SetText(this, SETTING_PREBK2, PREFIX_CODE_ID_AND_AIM));
    tally.Count(SetSetting(this, SETTING_SUFCA2, NULL, NULL, 0));
    tally.Count(SetText(this, SETTING_SUFBK2, SUFFIX_ETX));
    tally.Count(SetText(this, SETTING_SHWNRD, TEXT("0")));
    tally.Count(SetText(this, SETTING_PWRLPT, TEXT("3")));
    tally.Count(SetText(this, SETTING_PWRMOD, TEXT("1")));
    // A close cut the initialisation short: the engine's silence is not known.
    if (!IsStopping())
        tally.Note();
}

// FALSE when the reader did not end in time, or when this is the reader
// itself (a close from inside the callback): it ends once the callback returns.
BOOL CBarcodeScanner::StopReader()
{
    if (m_port.IsOpened())
        m_port.ShutdownLine();
    SharedWrite(&m_bReaderIdle, 1);
    if (m_hStopEvent != NULL)
        EventModify(m_hStopEvent, EVENT_SET);
    if (m_hReadThread == NULL)
        return TRUE;
    if (IsReaderThread(this))
        return FALSE;
    return WaitForThreadEnd(this, m_hReadThread, READER_STOP_WAIT_MS, ReleaseReaderOf);
}

BOOL CBarcodeScanner::StopFeedback()
{
    if (m_hFeedbackThread == NULL)
        return TRUE;
    ReleaseFeedback(this);
    return WaitForThreadEnd(this, m_hFeedbackThread, WORKER_STOP_WAIT_MS, ReleaseFeedback);
}

BOOL CBarcodeScanner::StopPowerWatcher()
{
    if (m_hPowerThread == NULL)
        return TRUE;
    ReleasePowerWatcher(this);
    return WaitForThreadEnd(this, m_hPowerThread, WORKER_STOP_WAIT_MS, ReleasePowerWatcherOf);
}

void CBarcodeScanner::RunCloseSequence()
{
    BeginStopping();
    StopReader();

    // From here on nothing is delivered, lit, shown or written to the board
    // by a thread of the scanner, whether or not it has ended; the port is
    // released for the next open once no call of the reader is in progress.
    BOOL bOutputsIdle = m_outputGuard.Close(OUTPUT_STOP_WAIT_MS);
    if (m_port.IsOpened())
        m_port.CloseWhenIdle(OUTPUT_STOP_WAIT_MS);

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
    if (m_port.IsOpened())
        m_port.Close();
    if (!m_bBoardReleased) {
        m_module.SetEnginePower(FALSE);
        m_module.CloseDriver();
        m_bBoardReleased = TRUE;
    }
    CloseHandleOnce(&m_hReadThread);
    CloseHandleOnce(&m_hFeedbackThread);
    CloseHandleOnce(&m_hPowerThread);
    CloseHandleOnce(&m_hStopEvent);
    CloseHandleOnce(&m_hResponseEvent);
    CloseHandleOnce(&m_hFeedbackEvent);
    CloseHandleOnce(&m_hLifecycleTurn);
    if (m_bLocksReady) {
        DeleteCriticalSection(&m_csSend);
        DeleteCriticalSection(&m_csResponse);
        m_bLocksReady = FALSE;
    }
}

// ---------------------------------------------------------------- the views

CComPort& CBarcodeScanner::Port() { return m_port; }
BYTE* CBarcodeScanner::SendBuffer() { return m_sendBuf; }
CRITICAL_SECTION& CBarcodeScanner::SendLock() { return m_csSend; }
CTurnLock& CBarcodeScanner::TransactionLock() { return m_transactionLock; }
void CBarcodeScanner::WakeEngine()
{
    if (!m_outputGuard.Enter())
        return;
    m_module.PulseWake();
    m_outputGuard.Leave();
}
CRITICAL_SECTION& CBarcodeScanner::ResponseLock() { return m_csResponse; }
ReplyExpectation& CBarcodeScanner::Expectation() { return m_expectation; }
int& CBarcodeScanner::ResponseCode() { return m_nResponseCode; }
WCHAR* CBarcodeScanner::ResponseText() { return m_tcResponse; }
HANDLE CBarcodeScanner::ResponseEvent() { return m_hResponseEvent; }
CInboundFramer& CBarcodeScanner::Framer() { return m_framer; }
CPendingFrames& CBarcodeScanner::PendingFrames() { return m_pending; }
volatile LONG& CBarcodeScanner::ReaderThreadId() { return m_dwReaderThreadId; }
HANDLE CBarcodeScanner::StopEvent() { return m_hStopEvent; }
volatile LONG& CBarcodeScanner::AwakeFlag() { return m_bAwake; }
volatile LONG& CBarcodeScanner::ReaderIdleFlag() { return m_bReaderIdle; }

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
volatile LONG& CBarcodeScanner::LedBusyFlag(int nLed) { return nLed == LED_EXTRA ? m_bLed3Busy : m_bLedBusy; }
CLedPulse& CBarcodeScanner::LedPulse(int nLed) { return nLed == LED_EXTRA ? m_led3Pulse : m_ledPulse; }
HANDLE CBarcodeScanner::FeedbackEvent() { return m_hFeedbackEvent; }
BOOL CBarcodeScanner::BeginOutput() { return m_outputGuard.Enter(); }
void CBarcodeScanner::EndOutput() { m_outputGuard.Leave(); }

volatile LONG& CBarcodeScanner::PowerStopFlag() { return m_bPowerThreadStop; }
void* volatile& CBarcodeScanner::PowerNotifySlot() { return m_hPowerNotify; }
void CBarcodeScanner::PowerEngineOn()
{
    if (!m_outputGuard.Enter())
        return;
    m_module.SetEnginePower(TRUE);
    m_outputGuard.Leave();
}
