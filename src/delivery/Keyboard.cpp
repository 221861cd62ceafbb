#include "Keyboard.h"

#include "DeliveryChoices.h"
#include "IDeliveryOwner.h"
#include "../common/CoreSizes.h"

// The OEM keys of the United States layout. Own names: the system headers
// define the VK_OEM_ names as macros on some targets and not on others.
enum {
    KEY_OEM_1 = 0xBA,       // ; :
    KEY_OEM_PLUS = 0xBB,    // = +
    KEY_OEM_COMMA = 0xBC,   // , <
    KEY_OEM_MINUS = 0xBD,   // - _
    KEY_OEM_PERIOD = 0xBE,  // . >
    KEY_OEM_2 = 0xBF,       // / ?
    KEY_OEM_3 = 0xC0,       // ` ~
    KEY_OEM_4 = 0xDB,       // [ {
    KEY_OEM_5 = 0xDC,       // \ |
    KEY_OEM_6 = 0xDD,       // ] }
    KEY_OEM_7 = 0xDE        // ' "
};

// A printable character that is neither a letter, a digit nor the space: the
// key it sits on in the United States layout, and whether shift is held.
struct PunctuationKey {
    char ch;
    BYTE byVirtualKey;
    int nShift;
};

static const PunctuationKey PUNCTUATION_KEYS[] = {
    { '!', '1', 1 },
    { '"', KEY_OEM_7, 1 },
    { '#', '3', 1 },
    { '$', '4', 1 },
    { '%', '5', 1 },
    { '&', '7', 1 },
    { '\'', KEY_OEM_7, 0 },
    { '(', '9', 1 },
    { ')', '0', 1 },
    { '*', '8', 1 },
    { '+', KEY_OEM_PLUS, 1 },
    { ',', KEY_OEM_COMMA, 0 },
    { '-', KEY_OEM_MINUS, 0 },
    { '.', KEY_OEM_PERIOD, 0 },
    { '/', KEY_OEM_2, 0 },
    { ':', KEY_OEM_1, 1 },
    { ';', KEY_OEM_1, 0 },
    { '<', KEY_OEM_COMMA, 1 },
    { '=', KEY_OEM_PLUS, 0 },
    { '>', KEY_OEM_PERIOD, 1 },
    { '?', KEY_OEM_2, 1 },
    { '@', '2', 1 },
    { '[', KEY_OEM_4, 0 },
    { '\\', KEY_OEM_5, 0 },
    { ']', KEY_OEM_6, 0 },
    { '^', '6', 1 },
    { '_', KEY_OEM_MINUS, 1 },
    { '`', KEY_OEM_3, 0 },
    { '{', KEY_OEM_4, 1 },
    { '|', KEY_OEM_5, 1 },
    { '}', KEY_OEM_6, 1 },
    { '~', KEY_OEM_3, 1 }
};

static void SetKey(BYTE byVirtualKey, int nShift, BYTE* pbyVirtualKey, int* pnShift)
{
    *pbyVirtualKey = byVirtualKey;
    *pnShift = nShift;
}

BOOL CharToVirtualKey(BYTE ch, BYTE* pbyVirtualKey, int* pnShift)
{
    if (ch >= 0x80)
        return FALSE;
    // Control characters, including DEL, go out as the virtual key of the
    // same value: CR is Enter, TAB is Tab, and the others pass through.
    if (ch < 0x20 || ch == 0x7F || ch == ' ' || (ch >= '0' && ch <= '9')) {
        SetKey(ch, 0, pbyVirtualKey, pnShift);
        return TRUE;
    }
    if (ch >= 'A' && ch <= 'Z') {
        SetKey(ch, 1, pbyVirtualKey, pnShift);
        return TRUE;
    }
    if (ch >= 'a' && ch <= 'z') {
        SetKey((BYTE)(ch - 0x20), 0, pbyVirtualKey, pnShift);
        return TRUE;
    }
    for (int i = 0; i < CountOf(PUNCTUATION_KEYS); ++i) {
        if ((BYTE)PUNCTUATION_KEYS[i].ch == ch) {
            SetKey(PUNCTUATION_KEYS[i].byVirtualKey, PUNCTUATION_KEYS[i].nShift, pbyVirtualKey, pnShift);
            return TRUE;
        }
    }
    return FALSE;  // not reached: every printable ASCII character has a row
}

void WaitKeyDelay(IDeliveryOwner* pOwner)
{
    LONG nDelay = pOwner->Choices().KeyDelay();
    if (nDelay <= 0 || pOwner->IsStopping())
        return;
    if (pOwner->StopEvent() != NULL)
        WaitForSingleObject(pOwner->StopEvent(), (DWORD)nDelay);
    else
        Sleep((DWORD)nDelay);
}

// Key-down events carry the silent flag (no key click), key-up events do not;
// the scan code is left to the system. A character is one output, delays
// included (close cuts them short), so that a shift is never left down.
void TypeCharacter(IDeliveryOwner* pOwner, BYTE ch)
{
    BYTE byVirtualKey = 0;
    int nShift = 0;
    if (!CharToVirtualKey(ch, &byVirtualKey, &nShift))
        return;
    if (!pOwner->BeginOutput())
        return;

    if (nShift)
        keybd_event(VK_SHIFT, 0, KEYEVENTF_SILENT, 0);
    keybd_event(byVirtualKey, 0, KEYEVENTF_SILENT, 0);
    keybd_event(byVirtualKey, 0, KEYEVENTF_KEYUP, 0);
    WaitKeyDelay(pOwner);

    if (nShift) {
        keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
        WaitKeyDelay(pOwner);
    }
    pOwner->EndOutput();
}
