// A serial line that hangs up (the adapter pulled, the engine's
// pseudo-terminal closed) is lost, not closed: its tty is dropped, and the
// same path is opened again under the same handle, with the settings the
// library gave the line, once the path is back.
#ifndef OV_LINE_RECONNECT_H
#define OV_LINE_RECONNECT_H

#include "SerialLine.h"

namespace ovplatform {

// Drops the tty of a line that hung up, and tells the host.
void LoseLine(SerialLine* pLine);

// One try at bringing a lost line back; true when it is open again.
bool ReopenLine(SerialLine* pLine);

}  // namespace ovplatform

#endif  // OV_LINE_RECONNECT_H
