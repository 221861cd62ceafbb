// Types 8-bit characters as key events of the United States layout.
#ifndef OV_KEYBOARD_H
#define OV_KEYBOARD_H

#include "../platform/Platform.h"

class IDeliveryOwner;

// The virtual key and shift state of a character; FALSE (outputs untouched)
// for 0x80..0xFF, which are not typed.
BOOL CharToVirtualKey(BYTE ch, BYTE* pbyVirtualKey, int* pnShift);

// Waits the scanner's inter-key delay, read at this moment. It waits on the
// stop event where the scanner has one, so that closing the scanner cuts a
// long delay short.
void WaitKeyDelay(IDeliveryOwner* pOwner);

// Key events of one character, each followed by the scanner's inter-key delay;
// the delay ends early once the scanner is closing.
void TypeCharacter(IDeliveryOwner* pOwner, BYTE ch);

#endif // OV_KEYBOARD_H
