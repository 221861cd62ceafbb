// Turns each decoded frame into what the application sees.
#ifndef OV_DISPATCHER_H
#define OV_DISPATCHER_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"

class IDeliveryOwner;

enum {
    FRAME_HEADER_BYTES = 4,
    NOREAD_FRAME_BYTES = 6
};

// Called on the reader thread for every frame the engine ended with ETX
// (cbFrame 0..1023): releases the trigger line, gives feedback, identifies the
// symbology and delivers the text in the receive type in force.
void ProcessScanData(IDeliveryOwner* pOwner, const BYTE* pFrame, int cbFrame);

#endif // OV_DISPATCHER_H
