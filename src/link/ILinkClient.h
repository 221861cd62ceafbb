// What the engine link asks of the scanner it serves, and nothing more: a
// serial device's client gets its received data and is asked little else.
// Everything the link works with (the port, the buffers, the locks, the reply
// slot, the reader's input) is its own (EngineLink.h).
#ifndef OV_ILINK_CLIENT_H
#define OV_ILINK_CLIENT_H

#include "../platform/Platform.h"

class ILinkClient {
public:
    // Pulses the engine's wake line; each transaction does so before its frame.
    virtual void WakeEngine() = 0;
    // One barcode frame, without its ETX (and without one leading '.'); on
    // the reader thread, outside the framer, one at a time.
    virtual void DeliverDataFrame(const BYTE* pFrame, int cbFrame) = 0;
    // Nonzero once the close has begun: no transaction begins or waits any
    // more, and the reader ends.
    virtual BOOL IsStopping() = 0;
    // FALSE while the device sleeps: the reader discards what arrives.
    virtual BOOL IsAwake() = 0;

protected:
    ~ILinkClient() {}
};

#endif // OV_ILINK_CLIENT_H
