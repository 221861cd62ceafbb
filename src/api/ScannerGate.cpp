#include "ScannerGate.h"

#include "BarcodeScanner.h"
#include "Globals.h"

CScannerGate g_gate;

CUsableScanner::CUsableScanner()
    : m_pScanner(g_gate.AcquireUsable())
{
}

CUsableScanner::~CUsableScanner()
{
    if (m_pScanner != NULL)
        m_pScanner->Release();
}

CScannerGate::CScannerGate()
    : m_pScanner(NULL),
      m_pClosing(NULL),
      m_pParked(NULL),
      m_bTurnTaken(FALSE),
      m_hTurnFree(NULL)
{
}

CBarcodeScanner* CScannerGate::AcquireUsable()
{
    g_library.Lock();
    CBarcodeScanner* pScanner = m_pScanner;
    if (pScanner != NULL && pScanner->IsUsable() && !pScanner->IsStopping())
        pScanner->AddRef();
    else
        pScanner = NULL;
    g_library.Unlock();
    return pScanner;
}

void CScannerGate::StopCurrent(CBarcodeScanner* pExpected)
{
    g_library.Lock();
    if (m_pScanner != NULL && m_pScanner->IsOpened() && (pExpected == NULL || m_pScanner == pExpected))
        m_pScanner->BeginStopping();
    g_library.Unlock();
}

// The event that follows the turn is made when a thread first has to wait
// for it (the library is loaded before the system may be asked for one).
void CScannerGate::EnterTurn()
{
    g_library.Lock();
    while (m_bTurnTaken) {
        if (m_hTurnFree == NULL)
            m_hTurnFree = CreateEventW(NULL, TRUE, FALSE, NULL);
        HANDLE hTurnFree = m_hTurnFree;
        g_library.Unlock();
        if (hTurnFree != NULL)
            WaitForSingleObject(hTurnFree, INFINITE);
        else
            Sleep(LIFECYCLE_RETRY_MS);
        g_library.Lock();
    }
    TakeTurnLocked();
    g_library.Unlock();
}

// The callback's thread waits on an event of its scanner, which both the end
// of the turn in use and the taking out of that scanner set: it never waits
// for a close of its own scanner to end, since that close waits for it.
BOOL CScannerGate::EnterTurnFromCallback(CBarcodeScanner* pScanner)
{
    g_library.Lock();
    while (m_pScanner == pScanner && m_bTurnTaken) {
        m_pParked = pScanner;
        g_library.Unlock();
        if (pScanner->LifecycleTurn() != NULL)
            WaitForSingleObject(pScanner->LifecycleTurn(), INFINITE);
        else
            Sleep(LIFECYCLE_RETRY_MS);
        g_library.Lock();
    }
    if (m_pParked == pScanner)
        m_pParked = NULL;
    BOOL bTaken = m_pScanner == pScanner;
    if (bTaken)
        TakeTurnLocked();
    g_library.Unlock();
    return bTaken;
}

void CScannerGate::TakeTurnLocked()
{
    m_bTurnTaken = TRUE;
    if (m_hTurnFree != NULL)
        EventModify(m_hTurnFree, EVENT_RESET);
}

void CScannerGate::WakeLocked(CBarcodeScanner* pScanner)
{
    if (pScanner != NULL && pScanner->LifecycleTurn() != NULL)
        EventModify(pScanner->LifecycleTurn(), EVENT_SET);
}

void CScannerGate::LeaveTurn()
{
    g_library.Lock();
    m_bTurnTaken = FALSE;
    if (m_hTurnFree != NULL)
        EventModify(m_hTurnFree, EVENT_SET);
    WakeLocked(m_pParked);
    g_library.Unlock();
}

CBarcodeScanner* CScannerGate::Current()
{
    g_library.Lock();
    CBarcodeScanner* pScanner = m_pScanner;
    g_library.Unlock();
    return pScanner;
}

void CScannerGate::Publish(CBarcodeScanner* pScanner)
{
    g_library.Lock();
    m_pScanner = pScanner;
    g_library.Unlock();
}

CBarcodeScanner* CScannerGate::TakeForClose()
{
    g_library.Lock();
    CBarcodeScanner* pScanner = m_pScanner;
    m_pScanner = NULL;
    m_pClosing = pScanner;
    if (pScanner != NULL) {
        pScanner->BeginStopping();
        if (m_pParked == pScanner) {
            WakeLocked(pScanner);
            m_pParked = NULL;
        }
    }
    g_library.Unlock();
    return pScanner;
}

void CScannerGate::EndClose()
{
    g_library.Lock();
    m_pClosing = NULL;
    g_library.Unlock();
}

CBarcodeScanner* CScannerGate::CallbackScanner(BOOL* pbClosing)
{
    g_library.Lock();
    *pbClosing = m_pClosing != NULL && m_pClosing->IsOnReaderThread();
    CBarcodeScanner* pScanner = m_pScanner != NULL && m_pScanner->IsOnReaderThread() ? m_pScanner : NULL;
    g_library.Unlock();
    return pScanner;
}
