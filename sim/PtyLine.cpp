/*
 * Sets up a pseudo-terminal pair and the symbolic link through which its slave is found. Open must
 * succeed before Link, which needs the slave's path. Close forgets the descriptors but keeps that
 * path, so Unlink can still recognise its own link afterwards.
 */
#include "PtyLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace ovsim {
namespace {

std::string Reason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool MakeRaw(int fd)
{
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return false;
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    settings.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read on the slave returns at once, even without data. The settings belong
    // to the terminal, not to this descriptor.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

bool PtyLine::Open(std::string* error)
{
    Close();
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        *error = Reason("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, name, sizeof name) != 0) {
        *error = Reason("grantpt/unlockpt/ptsname");
        // Close comes after Reason, because closing descriptors may overwrite errno.
        Close();
        return false;
    }
    m_slavePath = name;
    int flags = fcntl(m_master, F_GETFL);
    if (flags < 0 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = Reason("fcntl");
        Close();
        return false;
    }
    m_heldSlave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_heldSlave < 0 || !MakeRaw(m_heldSlave)) {
        *error = Reason("slave side");
        Close();
        return false;
    }
    return true;
}

void PtyLine::Close()
{
    if (m_heldSlave >= 0)
        close(m_heldSlave);
    if (m_master >= 0)
        close(m_master);
    m_heldSlave = -1;
    m_master = -1;
}

bool PtyLine::Link(const std::string& linkPath, std::string* error)
{
    char target[256];
    ssize_t n = readlink(linkPath.c_str(), target, sizeof target - 1);
    // readlink fails on anything but a link, so an ordinary file at this path is kept and symlink
    // then reports the error.
    if (n >= 0)
        unlink(linkPath.c_str());  // a link left behind by an earlier run
    if (symlink(m_slavePath.c_str(), linkPath.c_str()) != 0) {
        *error = Reason(("symlink " + linkPath).c_str());
        return false;
    }
    m_linkPath = linkPath;
    return true;
}

void PtyLine::Unlink()
{
    if (m_linkPath.empty())
        return;
    char target[256];
    ssize_t n = readlink(m_linkPath.c_str(), target, sizeof target - 1);
    // readlink adds no terminator, hence the explicit length. A link that now points elsewhere is
    // left alone.
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == m_slavePath)
        unlink(m_linkPath.c_str());
    m_linkPath.clear();
}

}  // namespace ovsim
