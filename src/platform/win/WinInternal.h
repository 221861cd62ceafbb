// What the stand-in files of the Windows half share among themselves.
#ifndef OV_WIN_INTERNAL_H
#define OV_WIN_INTERNAL_H

#include "WinSystem.h"
#include "../PlatformContract.h"
#include "DeviceBlock.h"
#include "../PlatformCommon.h"

// A lock of one stand-in. It is never deleted: threads that an application
// left running may still take it while the process ends.
class CStandInLock {
public:
    CStandInLock() { InitializeCriticalSection(&m_cs); }
    void Enter() { EnterCriticalSection(&m_cs); }
    void Leave() { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;  // the lock itself
};

// Holds a stand-in lock for its lifetime.
class CLockHolder {
public:
    explicit CLockHolder(CStandInLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CLockHolder() { m_lock.Leave(); }

private:
    CStandInLock& m_lock;  // the lock held
};

// The device block of this process, made when the library is loaded; NULL
// when the system refused it (the board, the LEDs and power records are then
// unavailable).
const OvDeviceBlockView* GetDeviceBlock();

// Holds the device block's lock for its lifetime.
class CBlockLock {
public:
    explicit CBlockLock(const OvDeviceBlockView* pView) : m_pView(pView) { LockDeviceBlock(m_pView); }
    ~CBlockLock() { UnlockDeviceBlock(m_pView); }

private:
    const OvDeviceBlockView* m_pView;  // whose lock is held
};

// Nonzero when two device names are equal, ASCII letters compared without case.
BOOL DeviceNameEqual(LPCWSTR pszA, LPCWSTR pszB);
// Nonzero when the name begins with the prefix, compared the same way.
BOOL DeviceNameStartsWith(LPCWSTR pszName, LPCWSTR pszPrefix);

// ---------------------------------------------------------------- the board (Board.cpp)
BOOL IsBoardName(LPCWSTR pszName);
HANDLE OpenBoard(DWORD dwShareMode);
// FALSE when hDevice is not a board handle; otherwise closes it, TRUE.
BOOL CloseBoard(HANDLE hDevice);

// ---------------------------------------------------------------- the port a name opens (PortChoice.cpp)
enum {
    PORT_DEVICE_UNITS = 16,  // "\\.\COM256" and the NUL
    PORT_VALUE_UNITS = 32    // a port name as a user writes it, with its NUL
};

// Where the port of a name was taken from.
enum PortSource {
    PORT_FROM_NAME,         // the name itself: COMn: is port n
    PORT_FROM_REGISTRY,     // the value Port of the library's key
    PORT_FROM_ENVIRONMENT   // the variable OVSCANNER_COM2
};

// The port an open of a "COMn:" name reaches.
struct PortChoice {
    PortSource source;                // where the name was found
    WCHAR szValue[PORT_VALUE_UNITS];  // the name as found there
    WCHAR szDevice[PORT_DEVICE_UNITS];  // the device it names ("\\.\COM7"); empty when it names none
};

// "COM7", "com12:" or "\\.\COM12" as the device "\\.\COM12"; FALSE for any
// other text.
BOOL PortDeviceOf(LPCWSTR pszName, WCHAR* pszDevice);
// The port of a "COMn:" name; for "COM2:", the engine's, the registry value
// or the variable when set. FALSE, with ERROR_INVALID_NAME, when the name
// found is no port.
BOOL ChoosePortDevice(LPCWSTR pszName, PortChoice* pChoice);
// The debugger's line about an open of the engine's port (nothing for other
// ports); leaves dwError as the last error.
void ReportEnginePort(LPCWSTR pszName, const PortChoice* pChoice, BOOL bOpened, DWORD dwError);

// ---------------------------------------------------------------- serial ports (SerialPort.cpp)
BOOL IsPortName(LPCWSTR pszName);
HANDLE OpenPort(LPCWSTR pszName, DWORD dwAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES pSecurity,
                DWORD dwCreation, DWORD dwFlags, HANDLE hTemplate);
// FALSE when hFile is not a port handle; otherwise closes it and stores the
// result of the close in *pbClosed.
BOOL ClosePort(HANDLE hFile, BOOL* pbClosed);

// ---------------------------------------------------------------- message queues (MessageQueue.cpp)
struct MsgQueue;
// The lock of the queues and the power registrations.
CStandInLock& PowerLock();
// The queue of a handle with one more reference, or NULL; under PowerLock.
MsgQueue* AcquireQueueLocked(HANDLE hQueue);
// Drops a reference; the last one frees the queue. Not under PowerLock.
void ReleaseQueue(MsgQueue* pQueue);
// Adds a record to the queue; FALSE when it is closed, full or the record
// too large for it. Under PowerLock.
BOOL DeliverToQueueLocked(MsgQueue* pQueue, const BYTE* pRecord, DWORD cbRecord);
// Its registration was stopped: reads fail from now on. Under PowerLock.
void MarkWriterGoneLocked(MsgQueue* pQueue);

// ---------------------------------------------------------------- power records (PowerNotifications.cpp)
// Set while a record waits in the device block; NULL without a block.
HANDLE GetPowerPostedEvent();
// Hands the waiting record, if any, to every registered queue. Not under PowerLock.
void TakePostedPowerRecord();

#endif // OV_WIN_INTERNAL_H
