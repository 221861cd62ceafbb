// Serial ports on desktop Windows, with the terminal's semantics. Desktop
// Windows serialises the blocking calls on one handle, so a reader blocked in
// WaitCommEvent would hold up another thread's WriteFile; here every port is
// opened for overlapped I/O and each call waits on its own operation. Reads
// take only what is queued; a write is a run of short overlapped writes that
// ends when all is written or none went out for SERIAL_WRITE_STALL_MS; a mask
// change or a close releases a pending wait, and a close a blocked write,
// whatever the driver does with them.
#include "WinInternal.h"

enum {
    PORT_SLOTS = 8,
    PORT_NUMBER_DIGITS = 3,
    WRITE_ATTEMPT_MS = 250,    // the port's bound on one overlapped write; the stall is counted over several
    ABORT_SETTLE_MS = 1000     // an operation cancelled or aborted ends within this
};

static const WCHAR PORT_NAME_PREFIX[] = TEXT("COM");
static const int PORT_NAME_PREFIX_UNITS = 3;

// One open port. The slot stays taken until the last call on it has returned,
// so that its handle is never closed under a call.
struct SerialPort {
    HANDLE hFile;               // the port as the application holds it; NULL for a free slot
    BOOL bLost;                 // a wait outlived the close: the system may still write here, never reused
    LONG nRefs;                 // the open handle, and one per call in progress
    BOOL bClosed;               // closed by the application: calls fail
    DWORD dwMask;               // event mask last set
    LONG nMaskChanges;          // mask changes and the close, counted, so a waiter sees one made after it began
    BOOL bWaiting;              // a thread is in WaitCommEvent
    BOOL bWaitPending;          // waitOverlapped is in progress; it may outlive the call that began it
    DWORD dwWaitEvents;         // where that wait stores its events
    OVERLAPPED waitOverlapped;  // the wait; its event is manual-reset
    HANDLE hMaskChanged;        // auto-reset; set by every mask change and by the close
    HANDLE hReadDone;           // manual-reset; completion of the read in progress
    HANDLE hWriteDone;          // manual-reset; completion of the write in progress
    HANDLE hClosed;             // manual-reset; set by the close, releases a blocked write
    CRITICAL_SECTION csRead;    // one read at a time
    CRITICAL_SECTION csWrite;   // one write at a time
};

static CStandInLock s_lock;               // guards the slots and every field above but the two sections
static SerialPort s_ports[PORT_SLOTS];

// ---------------------------------------------------------------- names

// "COM" followed by one to three digits and ':', letters in any case.
BOOL IsPortName(LPCWSTR pszName)
{
    if (!DeviceNameStartsWith(pszName, PORT_NAME_PREFIX))
        return FALSE;
    LPCWSTR pszNumber = pszName + PORT_NAME_PREFIX_UNITS;
    int nDigits = 0;
    while (nDigits < PORT_NUMBER_DIGITS && pszNumber[nDigits] >= '0' && pszNumber[nDigits] <= '9')
        ++nDigits;
    return nDigits > 0 && pszNumber[nDigits] == ':' && pszNumber[nDigits + 1] == 0;
}

// ---------------------------------------------------------------- slots

static SerialPort* FindLocked(HANDLE hFile)
{
    for (int i = 0; i < PORT_SLOTS; ++i) {
        if (hFile != NULL && s_ports[i].hFile == hFile && !s_ports[i].bLost)
            return &s_ports[i];
    }
    return NULL;
}

// The port of a handle with one more reference. *pbKnown tells whether the
// handle is a port at all; a port closed already gives NULL.
static SerialPort* AcquirePort(HANDLE hFile, BOOL* pbKnown)
{
    CLockHolder holder(s_lock);
    SerialPort* pPort = FindLocked(hFile);
    *pbKnown = pPort != NULL;
    if (pPort == NULL || pPort->bClosed)
        return NULL;
    ++pPort->nRefs;
    return pPort;
}

// Closes the port and frees the slot. A pending wait is aborted by the close;
// if it does not end, the slot is never reused.
static void DestroyPort(SerialPort* pPort)
{
    CloseHandle(pPort->hFile);
    BOOL bSettled = !pPort->bWaitPending ||
                    WaitForSingleObject(pPort->waitOverlapped.hEvent, ABORT_SETTLE_MS) == WAIT_OBJECT_0;
    CloseHandle(pPort->hMaskChanged);
    CloseHandle(pPort->hReadDone);
    CloseHandle(pPort->hWriteDone);
    CloseHandle(pPort->hClosed);
    if (bSettled)
        CloseHandle(pPort->waitOverlapped.hEvent);
    DeleteCriticalSection(&pPort->csRead);
    DeleteCriticalSection(&pPort->csWrite);

    CLockHolder holder(s_lock);
    if (bSettled)
        memset(pPort, 0, sizeof(*pPort));
    else
        pPort->bLost = TRUE;
}

static void ReleasePort(SerialPort* pPort)
{
    BOOL bLast;
    {
        CLockHolder holder(s_lock);
        bLast = --pPort->nRefs == 0;
    }
    if (bLast)
        DestroyPort(pPort);
}

static void CloseEvents(HANDLE* phEvents, int nEvents)
{
    for (int i = 0; i < nEvents; ++i) {
        if (phEvents[i] != NULL)
            CloseHandle(phEvents[i]);
    }
}

// Takes a free slot for an opened port; FALSE when none is left.
static BOOL AddPort(HANDLE hFile, DWORD dwMask, HANDLE* phEvents)
{
    CLockHolder holder(s_lock);
    for (int i = 0; i < PORT_SLOTS; ++i) {
        SerialPort* pPort = &s_ports[i];
        if (pPort->hFile != NULL || pPort->bLost)
            continue;
        memset(pPort, 0, sizeof(*pPort));
        pPort->hFile = hFile;
        pPort->nRefs = 1;
        pPort->dwMask = dwMask;
        pPort->hMaskChanged = phEvents[0];
        pPort->hReadDone = phEvents[1];
        pPort->hWriteDone = phEvents[2];
        pPort->waitOverlapped.hEvent = phEvents[3];
        pPort->hClosed = phEvents[4];
        InitializeCriticalSection(&pPort->csRead);
        InitializeCriticalSection(&pPort->csWrite);
        return TRUE;
    }
    return FALSE;
}

// Opens the port and takes a slot for it; the last error tells why not.
static HANDLE OpenPortDevice(LPCWSTR pszDevice, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                             DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate)
{
    HANDLE hFile = CreateFileW(pszDevice, dwAccess, dwShareMode, pSecurity, dwCreation,
                               dwFlags | FILE_FLAG_OVERLAPPED, hTemplate);
    if (hFile == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;

    // Reads return at once with what is queued; each write has a short bound.
    COMMTIMEOUTS timeouts = { MAXDWORD, 0, 0, 0, WRITE_ATTEMPT_MS };
    SetCommTimeouts(hFile, &timeouts);
    DWORD dwMask = 0;
    GetCommMask(hFile, &dwMask);

    HANDLE events[5] = { CreateEventW(NULL, FALSE, FALSE, NULL), CreateEventW(NULL, TRUE, FALSE, NULL),
                         CreateEventW(NULL, TRUE, FALSE, NULL), CreateEventW(NULL, TRUE, FALSE, NULL),
                         CreateEventW(NULL, TRUE, FALSE, NULL) };
    DWORD dwError = ERROR_TOO_MANY_OPEN_FILES;
    BOOL bEvents = TRUE;
    for (int i = 0; i < 5; ++i)
        bEvents = bEvents && events[i] != NULL;
    if (!bEvents)
        dwError = GetLastError();
    if (bEvents && AddPort(hFile, dwMask, events))
        return hFile;
    CloseEvents(events, 5);
    CloseHandle(hFile);
    SetLastError(dwError);
    return INVALID_HANDLE_VALUE;
}

HANDLE OpenPort(LPCWSTR pszName, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate)
{
    PortChoice choice;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (ChoosePortDevice(pszName, &choice))
        hFile = OpenPortDevice(choice.szDevice, dwAccess, dwShareMode, pSecurity, dwCreation, dwFlags, hTemplate);
    ReportEnginePort(pszName, &choice, hFile != INVALID_HANDLE_VALUE, GetLastError());
    return hFile;
}

BOOL ClosePort(HANDLE hFile, BOOL* pbClosed)
{
    SerialPort* pPort;
    {
        CLockHolder holder(s_lock);
        pPort = FindLocked(hFile);
        if (pPort == NULL)
            return FALSE;
        if (pPort->bClosed) {
            SetLastError(ERROR_INVALID_HANDLE);
            *pbClosed = FALSE;
            return TRUE;
        }
        // A waiter sees the close at once; calls in progress keep the handle
        // open until they return.
        pPort->bClosed = TRUE;
        ++pPort->nMaskChanges;
        SetEvent(pPort->hMaskChanged);
        SetEvent(pPort->hClosed);
    }
    ReleasePort(pPort);
    *pbClosed = TRUE;
    return TRUE;
}

// ---------------------------------------------------------------- reads and writes

// One read or write as an overlapped operation, waited for before return. The
// close (hClosed) cancels it: FALSE, ERROR_INVALID_HANDLE, with what was done.
static BOOL Transfer(HANDLE hFile, BOOL bRead, void* pBuffer, DWORD cbBuffer, DWORD* pcbDone, HANDLE hDone,
                     HANDLE hClosed)
{
    OVERLAPPED overlapped;
    memset(&overlapped, 0, sizeof(overlapped));
    overlapped.hEvent = hDone;
    ResetEvent(hDone);
    *pcbDone = 0;
    BOOL bStarted = bRead ? ReadFile(hFile, pBuffer, cbBuffer, NULL, &overlapped)
                          : WriteFile(hFile, pBuffer, cbBuffer, NULL, &overlapped);
    if (!bStarted && GetLastError() != ERROR_IO_PENDING)
        return FALSE;
    // The port's time-outs end the operation; should they not, or should the
    // port be closed meanwhile, it is cancelled.
    HANDLE handles[2] = { hDone, hClosed };
    DWORD dwWoken = WaitForMultipleObjects(2, handles, FALSE, WRITE_ATTEMPT_MS + ABORT_SETTLE_MS);
    if (dwWoken != WAIT_OBJECT_0)
        CancelIoEx(hFile, &overlapped);
    BOOL bDone = GetOverlappedResult(hFile, &overlapped, pcbDone, TRUE);
    if (dwWoken == WAIT_OBJECT_0 + 1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return bDone;
}

// Writes all bytes in overlapped writes of at most WRITE_ATTEMPT_MS each, and
// gives up once none went out for SERIAL_WRITE_STALL_MS. A write that ends
// early without a byte is followed by a pause, so that the loop never spins.
static BOOL WriteAll(SerialPort* pPort, const BYTE* pData, DWORD cbData, DWORD* pcbWritten)
{
    *pcbWritten = 0;
    DWORD dwLastProgress = GetTickCount();
    while (*pcbWritten < cbData) {
        DWORD dwStart = GetTickCount();
        DWORD cbStep = 0;
        BOOL bStep = Transfer(pPort->hFile, FALSE, const_cast<BYTE*>(pData) + *pcbWritten, cbData - *pcbWritten,
                              &cbStep, pPort->hWriteDone, pPort->hClosed);
        *pcbWritten += cbStep;
        DWORD dwError = bStep ? ERROR_SUCCESS : GetLastError();
        // A write ended by the port's time-out or cancelled for it is a step like any other.
        if (!bStep && dwError != ERROR_TIMEOUT && dwError != ERROR_OPERATION_ABORTED)
            return FALSE;
        if (cbStep > 0) {
            dwLastProgress = GetTickCount();
            continue;
        }
        if (GetTickCount() - dwLastProgress >= SERIAL_WRITE_STALL_MS) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        DWORD dwTaken = GetTickCount() - dwStart;
        if (dwTaken < WRITE_ATTEMPT_MS &&
            WaitForSingleObject(pPort->hClosed, WRITE_ATTEMPT_MS - dwTaken) == WAIT_OBJECT_0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    return TRUE;
}

// A read asks only for what is queued, so that it never waits for more,
// whatever time-outs the driver keeps.
static BOOL ReadQueued(SerialPort* pPort, void* pBuffer, DWORD cbBuffer, DWORD* pcbRead)
{
    COMSTAT stat;
    memset(&stat, 0, sizeof(stat));
    DWORD dwErrors = 0;
    *pcbRead = 0;
    if (!ClearCommError(pPort->hFile, &dwErrors, &stat))
        return FALSE;
    DWORD cbWanted = stat.cbInQue < cbBuffer ? stat.cbInQue : cbBuffer;
    if (cbWanted == 0)
        return TRUE;
    return Transfer(pPort->hFile, TRUE, pBuffer, cbWanted, pcbRead, pPort->hReadDone, pPort->hClosed);
}

static BOOL TransferOnPort(SerialPort* pPort, BOOL bRead, void* pBuffer, DWORD cbBuffer, DWORD* pcbDone)
{
    CRITICAL_SECTION* pSection = bRead ? &pPort->csRead : &pPort->csWrite;
    EnterCriticalSection(pSection);
    BOOL bDone = bRead ? ReadQueued(pPort, pBuffer, cbBuffer, pcbDone)
                       : WriteAll(pPort, (const BYTE*)pBuffer, cbBuffer, pcbDone);
    LeaveCriticalSection(pSection);
    return bDone;
}

// A read or write on one of the ports opened here. *pbKnown is FALSE, and
// nothing is done, for a handle that is not such a port.
static BOOL TransferOnHandle(HANDLE hFile, BOOL bRead, void* pBuffer, DWORD cbBuffer, DWORD* pcbDone, BOOL* pbKnown)
{
    *pbKnown = FALSE;
    SerialPort* pPort = AcquirePort(hFile, pbKnown);
    if (!*pbKnown)
        return FALSE;
    DWORD cbDone = 0;
    BOOL bDone = FALSE;
    if (pPort != NULL) {
        bDone = TransferOnPort(pPort, bRead, pBuffer, cbBuffer, &cbDone);
        ReleasePort(pPort);
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    if (pcbDone != NULL)
        *pcbDone = cbDone;
    return bDone;
}

BOOL OvReadFile(HANDLE hFile, LPVOID pBuffer, DWORD cbToRead, LPDWORD pcbRead, LPOVERLAPPED pOverlapped)
{
    BOOL bKnown = FALSE;
    BOOL bRead = TransferOnHandle(hFile, TRUE, pBuffer, cbToRead, pcbRead, &bKnown);
    return bKnown ? bRead : ReadFile(hFile, pBuffer, cbToRead, pcbRead, pOverlapped);
}

BOOL OvWriteFile(HANDLE hFile, LPCVOID pBuffer, DWORD cbToWrite, LPDWORD pcbWritten, LPOVERLAPPED pOverlapped)
{
    BOOL bKnown = FALSE;
    BOOL bWritten = TransferOnHandle(hFile, FALSE, const_cast<void*>(pBuffer), cbToWrite, pcbWritten, &bKnown);
    return bKnown ? bWritten : WriteFile(hFile, pBuffer, cbToWrite, pcbWritten, pOverlapped);
}

// ---------------------------------------------------------------- events

// How a wait ended.
struct WaitOutcome {
    BOOL bDone;       // the call returns
    BOOL bResult;     // its result
    DWORD dwEvents;   // the events it reports
    DWORD dwError;    // the reason of a failure
};

static void Finish(WaitOutcome* pOutcome, BOOL bResult, DWORD dwEvents, DWORD dwError)
{
    pOutcome->bDone = TRUE;
    pOutcome->bResult = bResult;
    pOutcome->dwEvents = dwEvents;
    pOutcome->dwError = dwError;
}

// Begins the port's wait operation unless one is pending from an earlier
// call that a mask change released.
static void BeginWaitLocked(SerialPort* pPort, WaitOutcome* pOutcome)
{
    if (pPort->dwMask == 0) {
        Finish(pOutcome, FALSE, 0, ERROR_INVALID_PARAMETER);  // nothing could ever end it
        return;
    }
    if (pPort->bWaitPending)
        return;
    HANDLE hEvent = pPort->waitOverlapped.hEvent;
    memset(&pPort->waitOverlapped, 0, sizeof(pPort->waitOverlapped));
    pPort->waitOverlapped.hEvent = hEvent;
    ResetEvent(hEvent);
    pPort->dwWaitEvents = 0;
    if (WaitCommEvent(pPort->hFile, &pPort->dwWaitEvents, &pPort->waitOverlapped))
        Finish(pOutcome, TRUE, pPort->dwWaitEvents, ERROR_SUCCESS);
    else if (GetLastError() == ERROR_IO_PENDING)
        pPort->bWaitPending = TRUE;
    else
        Finish(pOutcome, FALSE, 0, GetLastError());
}

// Takes the result of a wait operation that has ended. An operation aborted
// by a mask change is a release: TRUE with no events.
static void CollectWaitLocked(SerialPort* pPort, WaitOutcome* pOutcome)
{
    if (!pPort->bWaitPending || WaitForSingleObject(pPort->waitOverlapped.hEvent, 0) != WAIT_OBJECT_0)
        return;
    pPort->bWaitPending = FALSE;
    DWORD cbIgnored = 0;
    if (GetOverlappedResult(pPort->hFile, &pPort->waitOverlapped, &cbIgnored, FALSE))
        Finish(pOutcome, TRUE, pPort->dwWaitEvents, ERROR_SUCCESS);
    else if (GetLastError() == ERROR_OPERATION_ABORTED)
        Finish(pOutcome, TRUE, 0, ERROR_SUCCESS);
    else
        Finish(pOutcome, FALSE, 0, GetLastError());
}

// After a wake: the operation's result, the close, or a mask change made
// since the call began.
static void CheckWaitLocked(SerialPort* pPort, LONG nChangesAtStart, WaitOutcome* pOutcome)
{
    CollectWaitLocked(pPort, pOutcome);
    if (pPort->bClosed)
        Finish(pOutcome, FALSE, 0, ERROR_INVALID_HANDLE);
    else if (!pOutcome->bDone && pPort->nMaskChanges != nChangesAtStart)
        Finish(pOutcome, TRUE, 0, ERROR_SUCCESS);
}

// A mask change released the call while its operation was still pending. The
// system ends that operation with the change; its result is taken, so that
// the next call begins a fresh one. One that does not end stays pending.
static void SettleReleasedWait(SerialPort* pPort, WaitOutcome* pOutcome)
{
    WaitForSingleObject(pPort->waitOverlapped.hEvent, ABORT_SETTLE_MS);
    CLockHolder holder(s_lock);
    if (!pPort->bClosed)
        CollectWaitLocked(pPort, pOutcome);
}

static void WaitOnPort(SerialPort* pPort, WaitOutcome* pOutcome)
{
    LONG nChangesAtStart;
    {
        CLockHolder holder(s_lock);
        if (pPort->bWaiting) {
            Finish(pOutcome, FALSE, 0, ERROR_BUSY);
            return;
        }
        pPort->bWaiting = TRUE;
        nChangesAtStart = pPort->nMaskChanges;
        BeginWaitLocked(pPort, pOutcome);
    }
    // Released by the operation, a mask change or the close; never spins,
    // since each wake either ends the call or consumes what woke it.
    BOOL bReleasedPending = FALSE;
    while (!pOutcome->bDone) {
        HANDLE handles[2] = { pPort->waitOverlapped.hEvent, pPort->hMaskChanged };
        DWORD dwWoken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        CLockHolder holder(s_lock);
        if (dwWoken == WAIT_FAILED)
            Finish(pOutcome, FALSE, 0, GetLastError());
        else
            CheckWaitLocked(pPort, nChangesAtStart, pOutcome);
        bReleasedPending = pOutcome->bResult && pPort->bWaitPending;
    }
    if (bReleasedPending)
        SettleReleasedWait(pPort, pOutcome);
    CLockHolder holder(s_lock);
    pPort->bWaiting = FALSE;
}

BOOL OvWaitCommEvent(HANDLE hFile, LPDWORD pdwEvents, LPOVERLAPPED pOverlapped)
{
    BOOL bKnown = FALSE;
    SerialPort* pPort = AcquirePort(hFile, &bKnown);
    if (!bKnown)
        return WaitCommEvent(hFile, pdwEvents, pOverlapped);
    WaitOutcome outcome = { FALSE, FALSE, 0, ERROR_INVALID_HANDLE };
    if (pPort != NULL) {
        WaitOnPort(pPort, &outcome);
        ReleasePort(pPort);
    }
    if (pdwEvents != NULL)
        *pdwEvents = outcome.dwEvents;
    if (!outcome.bResult)
        SetLastError(outcome.dwError);
    return outcome.bResult;
}

BOOL OvSetCommMask(HANDLE hFile, DWORD dwEventMask)
{
    BOOL bKnown = FALSE;
    SerialPort* pPort = AcquirePort(hFile, &bKnown);
    if (!bKnown)
        return SetCommMask(hFile, dwEventMask);
    if (pPort == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BOOL bSet;
    {
        CLockHolder holder(s_lock);
        bSet = SetCommMask(pPort->hFile, dwEventMask);
        if (bSet) {
            pPort->dwMask = dwEventMask;
            ++pPort->nMaskChanges;
            SetEvent(pPort->hMaskChanged);
        }
    }
    ReleasePort(pPort);
    return bSet;
}
