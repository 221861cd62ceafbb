// What delivery sees of a scanner, and nothing more: the choices and
// characters a test sets, wave paths of its own, the LED pulses, and a real
// engine module for the trigger line and the ModelClass.
#pragma once

#include <string>

#include "common/UseGuard.h"
#include "delivery/DeliveryChoices.h"
#include "delivery/IDeliveryOwner.h"
#include "delivery/ReadFeedback.h"
#include "hardware/BarcodeModule.h"
#include "ovscanner.h"

namespace deliverytest {

class FakeDeliveryOwner : public IDeliveryOwner {
public:
    CDeliveryChoices& Choices() override { return choices; }
    // Delivery reads the delay alone; mode 4 is the one that takes it as given.
    void SetKeyDelay(LONG nMs) { choices.SetDelay(4, nMs); }
    BYTE Prefix1() override { return prefix1; }
    BYTE Prefix2() override { return prefix2; }
    BYTE Suffix1() override { return suffix1; }
    BYTE Suffix2() override { return suffix2; }

    void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest) override
    {
        // Any kind other than the good read gets the fail sound. The buffer size goes along so
        // that the copy can keep to it.
        WideCopy(pszDest, cchDest, (nKind == OVSCANNER_SOUND_GOODREAD ? goodWave : failWave).c_str());
    }

    int ModelClass() override { return module.GetModelClass(); }
    void ReleaseTrigger() override { module.ReleaseTrigger(); }
    CReadFeedback& Feedback() override { return feedback; }
    HANDLE StopEvent() override { return hStopEvent; }
    BOOL IsStopping() override { return SharedRead(&bStopping) != 0; }
    BOOL BeginOutput() override { return outputs.Enter(); }
    void EndOutput() override { outputs.Leave(); }

    CBarcodeModule module;  // constructed after the test has named the device
    CDeliveryChoices choices;  // receive type 0, no window, no feedback, no delay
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
