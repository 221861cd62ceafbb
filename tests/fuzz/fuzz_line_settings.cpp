// The line settings as termios and back. A DCB that TermiosOfDcb takes reads
// back through DcbOfTermios with every field a termios holds unchanged, and
// the DCB read from any termios builds that same termios again.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/posix/LineSettings.h"

namespace {

using ovplatform::DcbOfTermios;
using ovplatform::TermiosOfDcb;

// What a DCB decides in c_cflag and c_iflag; the rest of termios is raw mode.
const tcflag_t kFrameFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
const tcflag_t kInputFlags = INPCK | IXON | IXOFF;

// The frame a c_cflag gives the line: without parity, odd and stick parity mean nothing.
tcflag_t EffectiveFrame(tcflag_t c)
{
    c &= kFrameFlags;
    if ((c & PARENB) == 0)
        c &= ~(PARODD | CMSPAR);
    return c;
}

// A tty's settings before a DCB is applied: anything at all.
struct termios AnyTermios(FuzzedDataProvider& input)
{
    struct termios t;
    memset(&t, 0, sizeof t);
    t.c_iflag = input.ConsumeIntegral<tcflag_t>();
    t.c_oflag = input.ConsumeIntegral<tcflag_t>();
    t.c_cflag = input.ConsumeIntegral<tcflag_t>();
    t.c_lflag = input.ConsumeIntegral<tcflag_t>();
    t.c_cc[VSTART] = input.ConsumeIntegral<cc_t>();
    t.c_cc[VSTOP] = input.ConsumeIntegral<cc_t>();
    return t;
}

DCB AnyDcb(FuzzedDataProvider& input)
{
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    // Mostly the rates a line has, now and then any number.
    static const DWORD kRates[] = {50, 300, 1200, 9600, 19200, 38400, 57600, 115200, 230400, 4000000};
    dcb.BaudRate = input.ConsumeBool() ? input.PickValueInArray(kRates) : input.ConsumeIntegral<DWORD>();
    dcb.fParity = input.ConsumeBool();
    dcb.fOutxCtsFlow = input.ConsumeBool();
    dcb.fOutxDsrFlow = input.ConsumeIntegralInRange(0, 7) == 0;
    dcb.fDtrControl = input.ConsumeIntegralInRange(0, 3);
    dcb.fDsrSensitivity = input.ConsumeIntegralInRange(0, 7) == 0;
    dcb.fOutX = input.ConsumeBool();
    dcb.fInX = input.ConsumeBool();
    dcb.fRtsControl = input.ConsumeIntegralInRange(0, 3);
    dcb.ByteSize = input.ConsumeIntegralInRange<BYTE>(4, 9);
    dcb.Parity = input.ConsumeIntegralInRange<BYTE>(0, 5);
    dcb.StopBits = input.ConsumeIntegralInRange<BYTE>(0, 3);
    dcb.XonChar = static_cast<CHAR>(input.ConsumeIntegral<uint8_t>());
    dcb.XoffChar = static_cast<CHAR>(input.ConsumeIntegral<uint8_t>());
    return dcb;
}

void Require(bool bHolds)
{
    if (!bHolds)
        abort();
}

// The DCB read back holds every field of the one applied that a termios can
// hold. 1.5 stop bits are the tty's second stop bit with 5 data bits, and read
// back as two; RTS handshake and CTS flow are the one CRTSCTS.
void CheckReadBack(const DCB& wanted, const struct termios& before, const struct termios& applied)
{
    DCB back;
    DcbOfTermios(applied, &back);
    Require(back.DCBlength == sizeof(DCB) && back.fBinary == 1);
    Require(back.BaudRate == wanted.BaudRate);
    Require(back.ByteSize == wanted.ByteSize);
    Require(back.Parity == wanted.Parity);
    BYTE stopBits = wanted.StopBits == ONE5STOPBITS ? TWOSTOPBITS : wanted.StopBits;
    Require(back.StopBits == stopBits);
    Require(back.fParity == wanted.fParity);
    bool bRtsCts = wanted.fOutxCtsFlow || wanted.fRtsControl == RTS_CONTROL_HANDSHAKE;
    Require(back.fOutxCtsFlow == (bRtsCts ? 1u : 0u));
    Require(back.fRtsControl == (bRtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE));
    Require(back.fOutX == wanted.fOutX && back.fInX == wanted.fInX);
    // A zero character leaves the tty's own.
    Require(back.XonChar == (wanted.XonChar != 0 ? wanted.XonChar : static_cast<CHAR>(before.c_cc[VSTART])));
    Require(back.XoffChar == (wanted.XoffChar != 0 ? wanted.XoffChar : static_cast<CHAR>(before.c_cc[VSTOP])));

    // And that DCB builds the same termios again.
    struct termios again = before;
    Require(TermiosOfDcb(back, &again) == ERROR_SUCCESS);
    Require(cfgetospeed(&again) == cfgetospeed(&applied) && cfgetispeed(&again) == cfgetispeed(&applied));
    Require((again.c_cflag & kFrameFlags) == (applied.c_cflag & kFrameFlags));
    Require((again.c_iflag & kInputFlags) == (applied.c_iflag & kInputFlags));
    Require(again.c_cc[VSTART] == applied.c_cc[VSTART] && again.c_cc[VSTOP] == applied.c_cc[VSTOP]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    struct termios before = AnyTermios(input);
    DCB wanted = AnyDcb(input);

    struct termios applied = before;
    DWORD dwResult = TermiosOfDcb(wanted, &applied);
    if (dwResult != ERROR_SUCCESS) {
        // Refused: only for a value no line takes or what a tty cannot do, and untouched.
        Require(dwResult == ERROR_INVALID_PARAMETER || dwResult == ERROR_NOT_SUPPORTED);
        Require(memcmp(&applied, &before, sizeof before) == 0);
        return 0;
    }
    Require(wanted.ByteSize >= 5 && wanted.ByteSize <= 8 && wanted.Parity <= SPACEPARITY &&
            wanted.StopBits <= TWOSTOPBITS);
    Require(ovplatform::TermiosTaken(applied, applied));
    CheckReadBack(wanted, before, applied);

    // From the other side: whatever termios a tty reports, at a speed the
    // table knows, reads as a DCB that builds its frame again.
    DCB reported;
    DcbOfTermios(before, &reported);
    if (reported.BaudRate != 0) {
        struct termios rebuilt = before;
        Require(TermiosOfDcb(reported, &rebuilt) == ERROR_SUCCESS);
        Require(cfgetospeed(&rebuilt) == cfgetospeed(&before));
        Require(EffectiveFrame(rebuilt.c_cflag) == EffectiveFrame(before.c_cflag));
        Require((rebuilt.c_iflag & kInputFlags) == (before.c_iflag & kInputFlags));
    }
    return 0;
}
