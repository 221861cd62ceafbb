// Losing a hung-up serial line and bringing it back. WaitCommEvent does both,
// so that the reader's usual retry brings the line back; the host sees each
// change in OVPlatformGetLineState and the event log.
#include "LineReconnect.h"

#include "LineSettings.h"

#include "ovplatform.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace ovplatform {

void LoseLine(SerialLine* pLine)
{
    if (!pLine->DropLine())
        return;
    SetLineState(pLine->Entry(), OVPLATFORM_LINE_LOST);
    std::u16string text = FromUtf8(pLine->Entry() + ": " + pLine->Path() +
                                   " hung up; it is opened again when the path is back");
    LogEvent(OVPLATFORM_EVENT_LINE, OVPLATFORM_LINE_LOST, 0, 0, 0, text.c_str());
}

// A pseudo-terminal's number goes to whichever program makes the next one,
// so such a line only comes back through a link made anew, never by its own
// /dev/pts name.
bool ReopenLine(SerialLine* pLine)
{
    const PathIdentity& was = pLine->Identity();
    struct stat link;
    if (lstat(pLine->Path().c_str(), &link) != 0)
        return false;
    int64_t changedNs = static_cast<int64_t>(link.st_ctim.tv_sec) * 1000000000 + link.st_ctim.tv_nsec;
    const bool bSameLink = link.st_dev == was.device && link.st_ino == was.inode && changedNs == was.changedNs;
    if (was.bPseudoTerminal && (!S_ISLNK(link.st_mode) || bSameLink))
        return false;
    TtyOpen opened = OpenTty(pLine->Path(), pLine->ShareMode());
    if (opened.fd < 0)
        return false;
    DCB dcb;
    struct termios settings;
    bool bSettled = true;
    if (pLine->KeptSettings(&dcb)) {
        bSettled = tcgetattr(opened.fd, &settings) == 0 && TermiosOfDcb(dcb, &settings) == ERROR_SUCCESS &&
                   tcsetattr(opened.fd, TCSANOW, &settings) == 0;
        if (bSettled)
            pLine->ApplyModemControls(opened.fd, dcb);
    }
    if (!bSettled || !pLine->AdoptLine(opened.fd, opened.identity)) {
        ioctl(opened.fd, TIOCNXCL);
        close(opened.fd);
        return false;
    }
    SetLineState(pLine->Entry(), OVPLATFORM_LINE_OPEN);
    std::u16string text = FromUtf8(pLine->Entry() + ": " + pLine->Path() + " is back" +
                                   (pLine->KeptSettings(&dcb) ? ", at " + DescribeSettings(dcb) : std::string()));
    LogEvent(OVPLATFORM_EVENT_LINE, OVPLATFORM_LINE_OPEN, 0, 0, 0, text.c_str());
    return true;
}

}  // namespace ovplatform
