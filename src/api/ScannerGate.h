// The way every export reaches the one scanner object, and the turns of
// OVScannerOpen and OVScannerClose.
//
// The library's pointer to the scanner is read and changed only under the
// library's lock. Every export but open and close takes a reference on the
// scanner there (CUsableScanner) and drops it when it returns, so that a close
// never frees what an export in progress uses: the last reference frees the
// object. An open or a close marks the scanner closing as soon as it is
// called and takes it out of the library when its turn comes: an export
// that begins after the call is refused (-1).
//
// Opens and closes take turns, one at a time, whatever thread calls them. A
// close from the scan's callback runs on the scanner's reader thread, which
// another thread's close may be waiting for: it never waits for a turn that
// is being used to close its own scanner.
#ifndef OV_SCANNER_GATE_H
#define OV_SCANNER_GATE_H

#include "../platform/Platform.h"

class CBarcodeScanner;

enum {
    LIFECYCLE_RETRY_MS = 10  // a turn is looked at again this often, only while no event could be made
};

// One export's reference on the scanner, taken when the guard passes (opened,
// awake, not closing) and dropped when the export returns. It stands for the
// scanner: NULL when the guard failed.
class CUsableScanner {
public:
    CUsableScanner();
    ~CUsableScanner();
    operator CBarcodeScanner*() const { return m_pScanner; }
    CBarcodeScanner* operator->() const { return m_pScanner; }

private:
    CUsableScanner(const CUsableScanner&);
    CUsableScanner& operator=(const CUsableScanner&);

    CBarcodeScanner* m_pScanner;  // the reference held, NULL when the guard failed
};

class CScannerGate {
public:
    CScannerGate();

    // A reference on the scanner when the guard passes, else NULL.
    CBarcodeScanner* AcquireUsable();
    // Marks the library's scanner closing when it is open (and, unless
    // pExpected is NULL, is pExpected): an open or a close does so before it
    // waits for its turn, so that exports are refused from the call on and
    // an open whose engine initialisation holds the turn ends it soon.
    void StopCurrent(CBarcodeScanner* pExpected);

    // Waits for the turn of an open or a close.
    void EnterTurn();
    // The same for a close from the callback of pScanner (on its reader
    // thread): FALSE, without the turn, once another thread has taken
    // pScanner out of the library to close it.
    BOOL EnterTurnFromCallback(CBarcodeScanner* pScanner);
    void LeaveTurn();

    // With the turn: the library's scanner, NULL when none.
    CBarcodeScanner* Current();
    // With the turn: makes pScanner the library's scanner.
    void Publish(CBarcodeScanner* pScanner);
    // With the turn: takes the scanner out of the library to close it and
    // marks it closing; NULL when there is none. Exports from now on find no
    // scanner. The caller runs its close sequence, then EndClose.
    CBarcodeScanner* TakeForClose();
    // With the turn: the close of the scanner taken out has ended.
    void EndClose();

    // The scanner whose callback this thread runs, when it is the library's
    // scanner; NULL otherwise. *pbClosing: the callback's scanner is the one
    // another thread is closing now.
    CBarcodeScanner* CallbackScanner(BOOL* pbClosing);

private:
    void TakeTurnLocked();
    void WakeLocked(CBarcodeScanner* pScanner);

    CBarcodeScanner* m_pScanner;   // the library's scanner (g_pScanner), NULL none
    CBarcodeScanner* m_pClosing;   // the scanner whose close sequence runs now, NULL none
    CBarcodeScanner* m_pParked;    // the scanner whose callback waits for a turn to close it, NULL none
    BOOL m_bTurnTaken;             // an open or a close runs
    HANDLE m_hTurnFree;            // manual-reset, signalled while no open or close runs; made on first need
};

extern CScannerGate g_gate;

#endif // OV_SCANNER_GATE_H
