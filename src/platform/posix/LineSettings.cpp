// DCB to termios and back, and in words.
#include "LineSettings.h"

#include <string.h>

namespace ovplatform {
namespace {

// One pair of the rate table, which both lookups below search.
struct BaudRate {
    DWORD dwRate;   // bits per second
    speed_t speed;  // the termios constant
};

// Each rate and each constant appears once, so a lookup in either direction has a single answer
// and the order does not matter.
const BaudRate kBaudRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Exact matches only, with no rounding: 14400 is not in the table, so the result is false, *pSpeed
// stays unset and TermiosOfDcb refuses the DCB.
bool SpeedOfRate(DWORD dwRate, speed_t* pSpeed)
{
    for (const BaudRate& rate : kBaudRates) {
        if (rate.dwRate == dwRate) {
            *pSpeed = rate.speed;
            return true;
        }
    }
    return false;
}

// Gives 0 for a speed outside the table, such as B0. TermiosOfDcb refuses a rate of 0, so a DCB
// read from such a tty cannot be applied as it stands.
DWORD RateOfSpeed(speed_t speed)
{
    for (const BaudRate& rate : kBaudRates) {
        if (rate.speed == speed)
            return rate.dwRate;
    }
    return 0;
}

// TermiosOfDcb clears these bits before setting its own, and TermiosTaken compares the same set.
const tcflag_t kFrameFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;  // what a DCB decides in c_cflag

}  // namespace

void SetRawMode(struct termios* pSettings)
{
    cfmakeraw(pSettings);
    // CLOCAL ignores the carrier line, and CREAD turns the receiver on.
    pSettings->c_cflag |= CLOCAL | CREAD;
    pSettings->c_cc[VMIN] = 1;
    pSettings->c_cc[VTIME] = 0;
}

DWORD TermiosOfDcb(const DCB& dcb, struct termios* pSettings)
{
    speed_t speed;
    // Every check comes before the first write to pSettings, which keeps it unchanged on failure.
    // The ByteSize range also keeps the kSizes index within 0 to 3.
    if (!SpeedOfRate(dcb.BaudRate, &speed) || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
        dcb.StopBits > TWOSTOPBITS || (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5))
        return ERROR_INVALID_PARAMETER;
    // A tty has no DSR flow control, no DTR handshake and no RTS toggling.
    if (dcb.fOutxDsrFlow || dcb.fDsrSensitivity || dcb.fDtrControl == DTR_CONTROL_HANDSHAKE ||
        dcb.fRtsControl == RTS_CONTROL_TOGGLE)
        return ERROR_NOT_SUPPORTED;
    // Must come before the frame and flow bits: cfmakeraw sets 8 data bits and clears PARENB and
    // IXON, which would undo them.
    SetRawMode(pSettings);
    cfsetispeed(pSettings, speed);
    cfsetospeed(pSettings, speed);
    tcflag_t& c = pSettings->c_cflag;
    // The size is a field of several bits, so the old one has to go first: CS7 ORed onto CS8 would
    // still read as CS8.
    c &= ~kFrameFlags;
    static const tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    c |= kSizes[dcb.ByteSize - 5];
    switch (dcb.Parity) {
    case ODDPARITY:
        c |= PARENB | PARODD;
        break;
    case EVENPARITY:
        c |= PARENB;
        break;
    case MARKPARITY:
        c |= PARENB | CMSPAR | PARODD;
        break;
    case SPACEPARITY:
        c |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // 1.5 and 2 stop bits share this flag, so DcbOfTermios reports both as TWOSTOPBITS.
    if (dcb.StopBits != ONESTOPBIT)
        c |= CSTOPB;
    // One flag covers both directions, so asking for either CTS or RTS flow control turns on both.
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        c |= CRTSCTS;
    pSettings->c_iflag &= ~(INPCK | IXON | IXOFF);
    if (dcb.fParity)
        pSettings->c_iflag |= INPCK;
    if (dcb.fOutX)
        pSettings->c_iflag |= IXON;
    if (dcb.fInX)
        pSettings->c_iflag |= IXOFF;
    // A zero character keeps the one the tty already has.
    if (dcb.XonChar != 0)
        pSettings->c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    if (dcb.XoffChar != 0)
        pSettings->c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    return ERROR_SUCCESS;
}

// Fields not assigned below stay 0 from the memset.
void DcbOfTermios(const struct termios& settings, DCB* pDcb)
{
    memset(pDcb, 0, sizeof *pDcb);
    pDcb->DCBlength = sizeof *pDcb;
    pDcb->BaudRate = RateOfSpeed(cfgetospeed(&settings));
    pDcb->fBinary = 1;
    const tcflag_t c = settings.c_cflag;
    switch (c & CSIZE) {
    case CS5:
        pDcb->ByteSize = 5;
        break;
    case CS6:
        pDcb->ByteSize = 6;
        break;
    case CS7:
        pDcb->ByteSize = 7;
        break;
    default:
        pDcb->ByteSize = 8;
        break;
    }
    // PARODD and CMSPAR count only while PARENB is set, so that is tested first.
    if ((c & PARENB) == 0)
        pDcb->Parity = NOPARITY;
    else if (c & CMSPAR)
        pDcb->Parity = (c & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        pDcb->Parity = (c & PARODD) ? ODDPARITY : EVENPARITY;
    pDcb->StopBits = (c & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    pDcb->fParity = (settings.c_iflag & INPCK) ? 1 : 0;
    pDcb->fOutxCtsFlow = (c & CRTSCTS) ? 1 : 0;
    pDcb->fOutX = (settings.c_iflag & IXON) ? 1 : 0;
    pDcb->fInX = (settings.c_iflag & IXOFF) ? 1 : 0;
    pDcb->XonChar = static_cast<CHAR>(settings.c_cc[VSTART]);
    pDcb->XoffChar = static_cast<CHAR>(settings.c_cc[VSTOP]);
    pDcb->fDtrControl = DTR_CONTROL_DISABLE;
    pDcb->fRtsControl = (c & CRTSCTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
}

// Differences in c_iflag or c_cc, such as flow characters, do not make this false.
bool TermiosTaken(const struct termios& wanted, const struct termios& applied)
{
    return cfgetospeed(&applied) == cfgetospeed(&wanted) && cfgetispeed(&applied) == cfgetispeed(&wanted) &&
           (applied.c_cflag & kFrameFlags) == (wanted.c_cflag & kFrameFlags);
}

std::string DescribeSettings(const DCB& dcb)
{
    static const char* const kParity[] = {"no parity", "odd parity", "even parity", "mark parity", "space parity"};
    static const char* const kStopBits[] = {"1 stop bit", "1.5 stop bits", "2 stop bits"};
    // A value beyond its table is shown as a number: Parity 7 becomes "parity 7".
    return std::to_string(dcb.BaudRate) + " baud, " + std::to_string(dcb.ByteSize) + " data bits, " +
           (dcb.Parity < 5 ? kParity[dcb.Parity] : "parity " + std::to_string(dcb.Parity)) + ", " +
           (dcb.StopBits < 3 ? kStopBits[dcb.StopBits] : "stop bits " + std::to_string(dcb.StopBits));
}

}  // namespace ovplatform
