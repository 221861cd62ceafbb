// What delivery sees of a scanner, and nothing more: plain fields a test sets,
// wave paths of its own, and a real engine module for the trigger line and
// the ModelClass.
#pragma once

#include <string>

#include "common/UseGuard.h"
#include "delivery/IDeliveryOwner.h"
#include "delivery/ReadFeedback.h"
#include "hardware/BarcodeModule.h"
#include "ovscanner.h"

namespace deliverytest {

class FakeDeliveryOwner : public IDeliveryOwner {
public:
    LONG ReceiveType() override { return SharedRead(&recvType); }
    HWND TargetWindow() override { return static_cast<HWND>(SharedReadPointer(&hTargetWnd)); }
    BOOL IsCallbackMode() override { return SharedRead(&bCallbackMode) != 0; }
    LONG SuccessSoundFlag() override { return SharedRead(&bSuccessSound); }
    LONG SuccessSoundType() override { return SharedRead(&successSoundType); }
    LONG FailSoundType() override { return SharedRead(&failSoundType); }
    LONG KeyDelay() override { return SharedRead(&delay); }
    BYTE Prefix1() override { return prefix1; }
    BYTE Prefix2() override { return prefix2; }
    BYTE Suffix1() override { return suffix1; }
    BYTE Suffix2() override { return suffix2; }

    void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest) override
    {
        WideCopy(pszDest, cchDest, (nKind == OVSCANNER_SOUND_GOODREAD ? goodWave : failWave).c_str());
    }

    int ModelClass() override { return module.GetModelClass(); }
    void SetTrigger(int nLevel) override { module.SetTrigger(nLevel); }
    void WriteTrigger(int nLevel) override { module.WriteTrigger(nLevel); }
    CReadFeedback& Feedback() override { return feedback; }
    HANDLE StopEvent() override { return hStopEvent; }
    BOOL IsStopping() override { return SharedRead(&bStopping) != 0; }
    BOOL BeginOutput() override { return outputs.Enter(); }
    void EndOutput() override { outputs.Leave(); }

    CBarcodeModule module;  // constructed after the test has named the device
    volatile LONG recvType = OVSCANNER_RECEIVE_MESSAGE;
    void* volatile hTargetWnd = nullptr;
    volatile LONG bCallbackMode = 0;
    volatile LONG bSuccessSound = 0;
    volatile LONG successSoundType = 0;
    volatile LONG failSoundType = 0;
    volatile LONG delay = 0;
    BYTE prefix1 = 0;
    BYTE prefix2 = 0;
    BYTE suffix1 = 0;
    BYTE suffix2 = 0;
    std::u16string goodWave;
    std::u16string failWave;
    CReadFeedback feedback;  // its thread is started by a test that wants one
    HANDLE hStopEvent = nullptr;
    volatile LONG bStopping = 0;
    CUseGuard outputs;  // closed by a test as the scanner's close closes it
};

}  // namespace deliverytest
