// The engine's power, trigger and wake lines, through the board's BAR1:
// control driver. ModelClass 3 and 4 boards address single pins; every other
// board has one control code per line operation.
#ifndef OV_BARCODE_MODULE_H
#define OV_BARCODE_MODULE_H

#include "../platform/Platform.h"

// Pin form: pin identifiers and control codes.
enum {
    PIN_POWER = 0x04414108,
    PIN_TRIGGER = 0x04214104,
    PIN_WAKE = 0x04114104,
    IOCTL_PIN_WRITE = 1,   // input: pin record
    IOCTL_PIN_READ = 2     // output: pin record, level preset to 1
};

// Code form: control codes and their values.
enum {
    IOCTL_TRIGGER_FALLBACK = 1,  // both forms: 0 releases, 2 asserts
    IOCTL_WRITE_POWER = 2,
    IOCTL_READ_POWER = 3,
    IOCTL_WRITE_WAKE = 6,        // 5 high, 4 low
    IOCTL_WRITE_TRIGGER = 7,     // 7 released, 6 asserted
    TRIGGER_FALLBACK_RELEASE = 0,
    TRIGGER_FALLBACK_ASSERT = 2,
    TRIGGER_CODE_RELEASE = 7,
    TRIGGER_CODE_ASSERT = 6,
    WAKE_CODE_HIGH = 5,
    WAKE_CODE_LOW = 4
};

enum {
    TRIGGER_RELEASED = 1,        // idle level of the trigger line
    TRIGGER_ASSERTED = 0,
    TRIGGER_RELEASE_WAIT_MS = 5,
    // Ticks that must pass after a release before the line is asserted: one
    // more than the settle, since the tick may advance just after the release.
    TRIGGER_SETTLE_TICKS = TRIGGER_RELEASE_WAIT_MS + 1,
    WAKE_PULSE_WAIT_MS = 50,
    POWER_POLL_MAX_READS = 200,  // a power poll gives up after this many reads...
    POWER_POLL_PAUSE_MS = 1      // ...spaced this far apart after the first
};

// The pin form's record, PinRecord, is the board's (platform/PlatformContract.h).

class CBarcodeModule {
public:
    // Detects the ModelClass from the registry.
    CBarcodeModule();

    // Opens "BAR1:", closing a handle still held first.
    BOOL OpenDriver();
    // Closes the driver if open; always TRUE.
    BOOL CloseDriver();
    // Reads the power line into *pdwState; FALSE without a driver call after a failed open.
    BOOL ReadPower(DWORD* pdwState);
    // Writes the power line; FALSE without a driver call after a failed open.
    BOOL WritePower(DWORD dwLevel);
    // Powers the engine on or off and follows the line until it reads the
    // wanted state. FALSE when the first read failed, or when the line did not
    // reach the state within POWER_POLL_MAX_READS reads.
    BOOL SetEnginePower(BOOL bOn);
    // Trigger line to a level (1 released, 0 asserted), with the fallback
    // write and the error box when both writes fail. A release is followed
    // by 5 ms; an assertion first waits until the line has been released
    // that long (ReleaseTrigger).
    void SetTrigger(int nLevel);
    // Releases the trigger line without waiting: the settle becomes a
    // deadline that the next assertion waits for, so that the reader hands
    // out the frames behind this one at once.
    void ReleaseTrigger();
    // Wake line to a level; the driver's success flag.
    BOOL SetWake(int nLevel);
    // Wake line up, down, then 50 ms.
    void PulseWake();

    int GetModelClass() const;

private:
    BOOL UsesPinForm() const;
    BOOL WritePin(DWORD dwPin, int nLevel);
    BOOL ReadPin(DWORD dwPin, DWORD* pdwState);
    BOOL WriteCode(DWORD dwCode, DWORD dwValue);
    HANDLE GetDevice();
    BOOL PollPower(BOOL bOn);
    void WriteTrigger(int nLevel);
    void WaitTriggerSettled();

    int m_nModelClass;            // ModelClass, fixed at construction
    void* volatile m_hModuleDev;  // the BAR1: handle; 0 closed, INVALID_HANDLE_VALUE after a failed open
    volatile LONG m_dwReleasedAt; // GetTickCount just after the last trigger release (any thread)
};

#endif // OV_BARCODE_MODULE_H
