// The line settings of a serial port (DCB) as a tty's termios and back, and
// in words: pure conversions, apart from the device, so that every mapping
// can be checked as a table. The modem-line controls (DTR, and RTS without
// handshake) are no termios setting; the serial line applies and reports them.
#ifndef OV_LINE_SETTINGS_H
#define OV_LINE_SETTINGS_H

#include "PlatformPosix.h"

#include <termios.h>

#include <string>

namespace ovplatform {

// Raw mode: bytes pass unchanged. VMIN 1 makes a non-blocking read of an
// empty line fail with EAGAIN, so that a read of 0 bytes means a hang-up.
void SetRawMode(struct termios* pSettings);

// Builds the termios of a DCB onto pSettings (the tty's current settings), in
// raw mode. ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for a value no line
// takes, ERROR_NOT_SUPPORTED for what a tty cannot do (DSR flow control, DTR
// handshake, RTS toggling); pSettings is then unchanged.
DWORD TermiosOfDcb(const DCB& dcb, struct termios* pSettings);

// The inverse: the DCB of a termios, modem-line controls left at disabled
// (RTS_CONTROL_HANDSHAKE when RTS/CTS flow control is on).
void DcbOfTermios(const struct termios& settings, DCB* pDcb);

// True when the tty took what was asked: tcsetattr succeeds when any part was
// applied, so the result is read back and compared.
bool TermiosTaken(const struct termios& wanted, const struct termios& applied);

// "9600 baud, 8 data bits, no parity, 1 stop bit", for the log and the reasons.
std::string DescribeSettings(const DCB& dcb);

}  // namespace ovplatform

#endif  // OV_LINE_SETTINGS_H
