#include "BarcodeModule.h"

#include "ModelDetection.h"

static const WCHAR DRIVER_NAME[] = TEXT("BAR1:");
static const WCHAR TRIGGER_ERROR_TEXT[] = TEXT("Barcode module pins controlled error!");
static const WCHAR TRIGGER_ERROR_CAPTION[] = TEXT("ERROR");

// A level is judged by its low 8 bits: 0 is low, anything else high.
static BOOL IsHigh(int nLevel)
{
    return (nLevel & 0xFF) != 0;
}

static BOOL IsOpenHandle(HANDLE hDevice)
{
    return hDevice != NULL && hDevice != INVALID_HANDLE_VALUE;
}

CBarcodeModule::CBarcodeModule()
    : m_nModelClass(DetectModelClass()),
      m_hModuleDev(NULL),
      m_dwReleasedAt((LONG)(GetTickCount() - TRIGGER_SETTLE_TICKS))
{
}

int CBarcodeModule::GetModelClass() const
{
    return m_nModelClass;
}

// Classes 3 and 4 address single pins; every other class, unknown included,
// has one control code per line operation.
BOOL CBarcodeModule::UsesPinForm() const
{
    return m_nModelClass >= MODEL_CLASS_PIN_FORM_MIN && m_nModelClass <= MODEL_CLASS_LED3;
}

HANDLE CBarcodeModule::GetDevice()
{
    return SharedReadPointer(&m_hModuleDev);
}

BOOL CBarcodeModule::OpenDriver()
{
    HANDLE hOld = SharedTakePointer(&m_hModuleDev);
    if (IsOpenHandle(hOld))
        CloseHandle(hOld);
    HANDLE hDevice = CreateFileW(DRIVER_NAME, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    SharedWritePointer(&m_hModuleDev, hDevice);
    return hDevice != INVALID_HANDLE_VALUE;
}

BOOL CBarcodeModule::CloseDriver()
{
    HANDLE hDevice = SharedTakePointer(&m_hModuleDev);
    if (IsOpenHandle(hDevice))
        CloseHandle(hDevice);
    return TRUE;
}

BOOL CBarcodeModule::WritePin(DWORD dwPin, int nLevel)
{
    PinRecord record;
    memset(&record, 0, sizeof(record));
    record.dwPin = dwPin;
    record.dwLevel = IsHigh(nLevel) ? 1 : 0;
    return DeviceIoControl(GetDevice(), IOCTL_PIN_WRITE, &record, sizeof(record), NULL, 0, NULL, NULL);
}

BOOL CBarcodeModule::ReadPin(DWORD dwPin, DWORD* pdwState)
{
    PinRecord record;
    record.dwPin = dwPin;
    record.dwLevel = 1;
    BOOL bRead = DeviceIoControl(GetDevice(), IOCTL_PIN_READ, NULL, 0, &record, sizeof(record), NULL, NULL);
    *pdwState = record.dwLevel & 0xFF;
    return bRead;
}

BOOL CBarcodeModule::WriteCode(DWORD dwCode, DWORD dwValue)
{
    DWORD dwInput = dwValue;
    return DeviceIoControl(GetDevice(), dwCode, &dwInput, sizeof(dwInput), NULL, 0, NULL, NULL);
}

BOOL CBarcodeModule::ReadPower(DWORD* pdwState)
{
    if (GetDevice() == INVALID_HANDLE_VALUE)
        return FALSE;
    if (UsesPinForm())
        return ReadPin(PIN_POWER, pdwState);
    DWORD dwOutput = 0;
    BOOL bRead = DeviceIoControl(GetDevice(), IOCTL_READ_POWER, NULL, 0, &dwOutput, sizeof(dwOutput), NULL, NULL);
    *pdwState = dwOutput;
    return bRead;
}

BOOL CBarcodeModule::WritePower(DWORD dwLevel)
{
    if (GetDevice() == INVALID_HANDLE_VALUE)
        return FALSE;
    if (UsesPinForm())
        return WritePin(PIN_POWER, (int)dwLevel);
    // The code form takes the value itself.
    return WriteCode(IOCTL_WRITE_POWER, dwLevel);
}

// Follows the power line until it reads the wanted state: 1 exactly for on,
// 0 for off. A failed read ends the poll as a success; a line that never gets
// there within POWER_POLL_MAX_READS reads is a failure.
BOOL CBarcodeModule::PollPower(BOOL bOn)
{
    for (int nRead = 0; nRead < POWER_POLL_MAX_READS; ++nRead) {
        if (nRead > 0)
            Sleep(POWER_POLL_PAUSE_MS);
        DWORD dwState = 0;
        if (!ReadPower(&dwState))
            return TRUE;
        if (bOn ? dwState == 1 : dwState == 0)
            return TRUE;
    }
    return FALSE;
}

BOOL CBarcodeModule::SetEnginePower(BOOL bOn)
{
    DWORD dwState = 0;
    if (!ReadPower(&dwState))
        return FALSE;
    if (dwState != 0 && !bOn) {
        // Power first, then the trigger line down with it.
        WritePower(0);
        SetTrigger(TRIGGER_ASSERTED);
        return PollPower(FALSE);
    }
    if (dwState == 0 && bOn) {
        // The trigger line idles before the engine gets power.
        SetTrigger(TRIGGER_RELEASED);
        WritePower(1);
        return PollPower(TRUE);
    }
    return TRUE;  // already in the wanted state
}

void CBarcodeModule::SetTrigger(int nLevel)
{
    if (IsHigh(nLevel)) {
        ReleaseTrigger();
        Sleep(TRIGGER_RELEASE_WAIT_MS);
        return;
    }
    WaitTriggerSettled();
    WriteTrigger(nLevel);
}

void CBarcodeModule::ReleaseTrigger()
{
    WriteTrigger(TRIGGER_RELEASED);
    SharedWrite(&m_dwReleasedAt, (LONG)GetTickCount());
}

// The engine needs the released level to settle before the next assert. The
// release may have come from another thread (the reader after a frame), so
// the time left is read from the shared word and slept in one go.
void CBarcodeModule::WaitTriggerSettled()
{
    DWORD dwSince = GetTickCount() - (DWORD)SharedRead(&m_dwReleasedAt);
    if (dwSince < (DWORD)TRIGGER_SETTLE_TICKS)
        Sleep((DWORD)TRIGGER_SETTLE_TICKS - dwSince);
}

void CBarcodeModule::WriteTrigger(int nLevel)
{
    BOOL bHigh = IsHigh(nLevel);
    BOOL bWritten;
    if (UsesPinForm())
        bWritten = WritePin(PIN_TRIGGER, nLevel);
    else
        bWritten = WriteCode(IOCTL_WRITE_TRIGGER, bHigh ? TRIGGER_CODE_RELEASE : TRIGGER_CODE_ASSERT);

    if (!bWritten)
        bWritten = WriteCode(IOCTL_TRIGGER_FALLBACK, bHigh ? TRIGGER_FALLBACK_RELEASE : TRIGGER_FALLBACK_ASSERT);
    if (!bWritten)
        MessageBoxW(NULL, TRIGGER_ERROR_TEXT, TRIGGER_ERROR_CAPTION, MB_OKCANCEL);
}

BOOL CBarcodeModule::SetWake(int nLevel)
{
    if (UsesPinForm())
        return WritePin(PIN_WAKE, nLevel);
    return WriteCode(IOCTL_WRITE_WAKE, IsHigh(nLevel) ? WAKE_CODE_HIGH : WAKE_CODE_LOW);
}

void CBarcodeModule::PulseWake()
{
    SetWake(1);
    SetWake(0);
    Sleep(WAKE_PULSE_WAIT_MS);
}
