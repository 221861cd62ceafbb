/*
 * Holds the choices for delivering barcodes: receive type, target window, callback mode, sounds
 * and delay. Setters and getters exchange each field on its own through the shared read and write
 * helpers, with no lock around them, so two values set by one call are not read as one unit. Until
 * a setter runs, all are zero: no window, callback mode and sounds off.
 */
#include "DeliveryChoices.h"

#include "../common/CoreSizes.h"  // the public names of the sound kinds

CDeliveryChoices::CDeliveryChoices()
    : m_recvType(0),
      m_hTargetWnd(NULL),
      m_bCallbackMode(0),
      m_bSuccessSound(0),
      m_bFailSound(0),
      m_successSoundType(0),
      m_failSoundType(0),
      m_delayMode(0),
      m_delay(0)
{
}

void CDeliveryChoices::SetReceiveType(int nType)
{
    SharedWrite(&m_recvType, nType);
}

void CDeliveryChoices::SetTargetWindow(HWND hWnd)
{
    SharedWritePointer(&m_hTargetWnd, hWnd);
}

void CDeliveryChoices::SetCallbackMode(BOOL bCallback)
{
    SharedWrite(&m_bCallbackMode, bCallback ? 1 : 0);
}

// A kind that is neither good-read nor no-read changes nothing here, whereas SetWavePath takes it
// as no-read.
void CDeliveryChoices::SetFeedback(int nKind, LONG bEnabled, LONG nType)
{
    if (nKind == OVSCANNER_SOUND_GOODREAD) {
        SharedWrite(&m_bSuccessSound, bEnabled);
        SharedWrite(&m_successSoundType, nType);
    } else if (nKind == OVSCANNER_SOUND_NOREAD) {
        SharedWrite(&m_bFailSound, bEnabled);
        SharedWrite(&m_failSoundType, nType);
    }
}

void CDeliveryChoices::SetDelay(int nMode, int nDelayMs)
{
    SharedWrite(&m_delayMode, nMode);
    SharedWrite(&m_delay, nDelayMs);
}

LONG CDeliveryChoices::ReceiveType() { return SharedRead(&m_recvType); }
HWND CDeliveryChoices::TargetWindow() { return (HWND)SharedReadPointer(&m_hTargetWnd); }
BOOL CDeliveryChoices::IsCallbackMode() { return SharedRead(&m_bCallbackMode) != 0; }
// Returned as stored, not reduced to 0 or 1 as callback mode is: a bEnabled of 2 reads back as 2.
LONG CDeliveryChoices::SuccessSoundFlag() { return SharedRead(&m_bSuccessSound); }
LONG CDeliveryChoices::SuccessSoundType() { return SharedRead(&m_successSoundType); }
LONG CDeliveryChoices::FailSoundType() { return SharedRead(&m_failSoundType); }
LONG CDeliveryChoices::DelayMode() { return SharedRead(&m_delayMode); }
LONG CDeliveryChoices::KeyDelay() { return SharedRead(&m_delay); }
