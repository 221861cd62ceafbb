// The line settings of a serial port as termios and back, without a device:
// what each DCB becomes, what reads back from it, and what is refused.
#include <gtest/gtest.h>

#include <string.h>

#include "platform/posix/LineSettings.h"

namespace {

using ovplatform::DcbOfTermios;
using ovplatform::TermiosOfDcb;

// Converts DCBs to termios with TermiosOfDcb and back with DcbOfTermios, purely in memory, and
// compares both directions with tables. Each conversion starts from Cooked, whose flags are mostly
// the opposite of what is wanted, so a field that is not written shows up. The two directions are
// not exact inverses: some DCB settings share one tty setting and read back in a single form,
// which the tables list separately. The last tests cover refused settings and TermiosTaken, which
// compares the settings asked for with those a tty kept.
const tcflag_t kFrameFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

DCB Line(DWORD dwBaud, BYTE byteSize, BYTE parity, BYTE stopBits)
{
    DCB dcb;
    // Clears the bit fields too, so a plain Line asks for no flow control and no parity check.
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = dwBaud;
    dcb.ByteSize = byteSize;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    return dcb;
}

// A termios as a tty might have it before the DCB is applied: cooked, odd
// settings everywhere, so that a conversion that forgets a field shows.
struct termios Cooked()
{
    struct termios t;
    // The refusal test compares whole structs with memcmp, so no byte may be left undefined.
    memset(&t, 0, sizeof t);
    t.c_iflag = ICRNL | IXON | INPCK;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
    cfsetispeed(&t, B300);
    cfsetospeed(&t, B300);
    return t;
}

// The stop bits read back have a field of their own because 1.5 stop bits come back as 2; the rest
// of the frame must return as it was given.
struct FrameCase {
    DCB wanted;           // what SetCommState is asked
    speed_t speed;        // the termios speed
    tcflag_t frame;       // the c_cflag bits of kFrameFlags
    BYTE stopBitsBack;    // what GetCommState reports for the stop bits
};

TEST(LineSettings, EachFrameBecomesItsTermiosAndReadsBack)
{
    // CMSPAR turns parity into a fixed bit, and PARODD then picks which: with it the bit is mark,
    // without it space.
    const FrameCase cases[] = {
        {Line(9600, 8, NOPARITY, ONESTOPBIT), B9600, CS8, ONESTOPBIT},
        {Line(115200, 7, EVENPARITY, TWOSTOPBITS), B115200, CS7 | PARENB | CSTOPB, TWOSTOPBITS},
        {Line(1200, 6, ODDPARITY, ONESTOPBIT), B1200, CS6 | PARENB | PARODD, ONESTOPBIT},
        {Line(50, 7, MARKPARITY, ONESTOPBIT), B50, CS7 | PARENB | CMSPAR | PARODD, ONESTOPBIT},
        {Line(4000000, 8, SPACEPARITY, TWOSTOPBITS), B4000000, CS8 | PARENB | CMSPAR | CSTOPB, TWOSTOPBITS},
        // 1.5 stop bits exist with 5 data bits only, as the tty's second stop bit.
        {Line(300, 5, NOPARITY, ONE5STOPBITS), B300, CS5 | CSTOPB, TWOSTOPBITS},
    };
    for (const FrameCase& c : cases) {
        // The casts to int make the BYTE fields print as numbers instead of characters.
        SCOPED_TRACE(testing::Message() << c.wanted.BaudRate << " " << int(c.wanted.ByteSize) << " parity "
                                        << int(c.wanted.Parity) << " stop " << int(c.wanted.StopBits));
        struct termios t = Cooked();
        ASSERT_EQ(TermiosOfDcb(c.wanted, &t), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        // The masked flags must match exactly, so bits that have to be cleared count as well: for
        // 8 data bits, no parity and one stop bit, the PARENB, CSTOPB and CRTSCTS set by Cooked
        // must all be gone.
        EXPECT_EQ(t.c_cflag & kFrameFlags, c.frame);
        // Raw whatever the tty had: no echo, no line editing, no translation.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | INPCK), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));

        DCB back;
        DcbOfTermios(t, &back);
        EXPECT_EQ(back.DCBlength, sizeof(DCB));
        // Line leaves fBinary at 0, so the 1 comes from the conversion and not from the DCB asked
        // for.
        EXPECT_EQ(back.fBinary, 1u);
        EXPECT_EQ(back.BaudRate, c.wanted.BaudRate);
        EXPECT_EQ(back.ByteSize, c.wanted.ByteSize);
        EXPECT_EQ(back.Parity, c.wanted.Parity);
        EXPECT_EQ(back.StopBits, c.stopBitsBack);
        EXPECT_EQ(back.fOutxCtsFlow, 0u);
        EXPECT_EQ(back.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    }
}

struct FlowCase {
    const char* what;
    DCB wanted;
    tcflag_t cflag;        // CRTSCTS or 0
    tcflag_t iflag;        // of INPCK | IXON | IXOFF
    DWORD ctsBack;         // fOutxCtsFlow read back
    DWORD rtsBack;         // fRtsControl read back
};

DCB WithFlow(DWORD cts, DWORD rts, DWORD parityCheck, DWORD outX, DWORD inX)
{
    DCB dcb = Line(9600, 8, NOPARITY, ONESTOPBIT);
    dcb.fOutxCtsFlow = cts;
    dcb.fRtsControl = rts;
    dcb.fParity = parityCheck;
    dcb.fOutX = outX;
    dcb.fInX = inX;
    // The two characters are set in each case, with or without XON/XOFF, and the test expects them
    // in c_cc and in the DCB read back even when flow control is off.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

TEST(LineSettings, FlowControlAndParityCheckingMapOntoTheTtysOwn)
{
    const FlowCase cases[] = {
        {"none", WithFlow(0, RTS_CONTROL_DISABLE, 0, 0, 0), 0, 0, 0, RTS_CONTROL_DISABLE},
        {"CTS", WithFlow(1, RTS_CONTROL_DISABLE, 0, 0, 0), CRTSCTS, 0, 1, RTS_CONTROL_HANDSHAKE},
        // RTS handshake alone is the same tty setting, and reads back as both.
        {"RTS handshake", WithFlow(0, RTS_CONTROL_HANDSHAKE, 0, 0, 0), CRTSCTS, 0, 1, RTS_CONTROL_HANDSHAKE},
        {"RTS on is a modem line", WithFlow(0, RTS_CONTROL_ENABLE, 0, 0, 0), 0, 0, 0, RTS_CONTROL_DISABLE},
        {"XON/XOFF out", WithFlow(0, RTS_CONTROL_DISABLE, 0, 1, 0), 0, IXON, 0, RTS_CONTROL_DISABLE},
        {"XON/XOFF in", WithFlow(0, RTS_CONTROL_DISABLE, 0, 0, 1), 0, IXOFF, 0, RTS_CONTROL_DISABLE},
        {"parity check", WithFlow(0, RTS_CONTROL_DISABLE, 1, 0, 0), 0, INPCK, 0, RTS_CONTROL_DISABLE},
        {"all", WithFlow(1, RTS_CONTROL_HANDSHAKE, 1, 1, 1), CRTSCTS, INPCK | IXON | IXOFF, 1, RTS_CONTROL_HANDSHAKE},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Cooked has CRTSCTS, IXON and INPCK on, so the "none" case shows that the conversion
        // clears them and does not only add flags.
        struct termios t = Cooked();
        ASSERT_EQ(TermiosOfDcb(c.wanted, &t), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(t.c_cflag & CRTSCTS, c.cflag);
        EXPECT_EQ(t.c_iflag & (INPCK | IXON | IXOFF), c.iflag);
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);

        DCB back;
        DcbOfTermios(t, &back);
        // CRTSCTS is one switch for both directions, so the tty cannot tell which half was asked
        // for. CTS alone therefore reads back as CTS with RTS handshake.
        EXPECT_EQ(back.fOutxCtsFlow, c.ctsBack);
        EXPECT_EQ(back.fRtsControl, c.rtsBack);
        EXPECT_EQ(back.fParity, c.wanted.fParity);
        EXPECT_EQ(back.fOutX, c.wanted.fOutX);
        EXPECT_EQ(back.fInX, c.wanted.fInX);
        EXPECT_EQ(back.XonChar, 0x11);
        EXPECT_EQ(back.XoffChar, 0x13);
        EXPECT_EQ(back.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    }
}

TEST(LineSettings, EveryStandardSpeedRoundTrips)
{
    // A termios speed is a constant such as B9600 and not the number itself, so each rate needs an
    // entry in both directions; a missing or swapped one fails here.
    const DWORD rates[] = {50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
                           2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
                           576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    for (DWORD dwRate : rates) {
        struct termios t = Cooked();
        ASSERT_EQ(TermiosOfDcb(Line(dwRate, 8, NOPARITY, ONESTOPBIT), &t), static_cast<DWORD>(ERROR_SUCCESS))
            << dwRate;
        DCB back;
        DcbOfTermios(t, &back);
        EXPECT_EQ(back.BaudRate, dwRate);
    }
}

struct RefusedCase {
    const char* what;
    DCB wanted;
    DWORD dwError;
};

// The DCB is taken by value, so the shared base stays as it is for the next case. The lambdas
// capture nothing, which lets them convert to a plain function pointer.
DCB With(DCB dcb, void (*change)(DCB*))
{
    change(&dcb);
    return dcb;
}

TEST(LineSettings, WhatNoLineOrNoTtyCanDoIsRefusedAndLeavesTheSettingsAlone)
{
    const DCB base = Line(9600, 8, NOPARITY, ONESTOPBIT);
    // Two errors are kept apart: ERROR_INVALID_PARAMETER for a speed, size, parity or stop bit
    // value that is not accepted, and ERROR_NOT_SUPPORTED for valid DCB settings that have no tty
    // counterpart. Each case changes a good line in one respect.
    const RefusedCase cases[] = {
        {"speed between the standard ones", Line(14400, 8, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
        {"speed one off", Line(9601, 8, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
        {"speed 0", Line(0, 8, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
        {"4 data bits", Line(9600, 4, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
        {"9 data bits", Line(9600, 9, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
        {"parity 5", Line(9600, 8, 5, ONESTOPBIT), ERROR_INVALID_PARAMETER},
        {"stop bits 3", Line(9600, 8, NOPARITY, 3), ERROR_INVALID_PARAMETER},
        {"1.5 stop bits with 8 data bits", Line(9600, 8, NOPARITY, ONE5STOPBITS), ERROR_INVALID_PARAMETER},
        {"DSR flow", With(base, [](DCB* d) { d->fOutxDsrFlow = 1; }), ERROR_NOT_SUPPORTED},
        {"DSR sensitivity", With(base, [](DCB* d) { d->fDsrSensitivity = 1; }), ERROR_NOT_SUPPORTED},
        {"DTR handshake", With(base, [](DCB* d) { d->fDtrControl = DTR_CONTROL_HANDSHAKE; }), ERROR_NOT_SUPPORTED},
        {"RTS toggle", With(base, [](DCB* d) { d->fRtsControl = RTS_CONTROL_TOGGLE; }), ERROR_NOT_SUPPORTED},
    };
    for (const RefusedCase& c : cases) {
        struct termios t = Cooked();
        const struct termios before = t;
        EXPECT_EQ(TermiosOfDcb(c.wanted, &t), c.dwError) << c.what;
        // A refusal must come before anything is written: not even the fields that were
        // acceptable, such as the speed in the DSR case, may have changed.
        EXPECT_EQ(memcmp(&t, &before, sizeof t), 0) << c.what;
    }
}

TEST(LineSettings, ATtyThatKeptPartOfTheFrameIsSeenAsRefusing)
{
    struct termios wanted = Cooked();
    ASSERT_EQ(TermiosOfDcb(Line(9600, 7, EVENPARITY, ONESTOPBIT), &wanted), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(ovplatform::TermiosTaken(wanted, wanted));

    // A pseudo-terminal keeps 8 data bits and no parity; a tty may lack the speed.
    struct termios kept = wanted;
    // Turns the 7 data bits and even parity asked for into 8 and none, while the speed and the
    // other flags stay equal.
    kept.c_cflag = (kept.c_cflag & ~(CSIZE | PARENB)) | CS8;
    EXPECT_FALSE(ovplatform::TermiosTaken(wanted, kept));
    struct termios slower = wanted;
    // Only the output speed drops to 4800; the input speed is still 9600, and that one difference
    // has to be enough.
    cfsetospeed(&slower, B4800);
    EXPECT_FALSE(ovplatform::TermiosTaken(wanted, slower));
    // Flags outside the frame do not count.
    struct termios other = wanted;
    // The conversion had cleared IXON, since the DCB asks for no XON/XOFF, so this is a real
    // difference, and it must be ignored.
    other.c_iflag |= IXON;
    EXPECT_TRUE(ovplatform::TermiosTaken(wanted, other));
}

}  // namespace
