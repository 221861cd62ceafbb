// The engine's end of the serial line: the master side of a pseudo-terminal
// whose slave the library opens as COM2: through a symbolic link.
#pragma once

#include <string>

namespace ovsim {

class PtyLine {
public:
    PtyLine() = default;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;
    ~PtyLine() { Close(); }

    // Creates the pair, non-blocking on the master side, the slave in raw
    // mode at 9600 baud; false with the reason in *error.
    bool Open(std::string* error);
    // Closes both sides: the library's side of the line hangs up.
    void Close();

    // Makes linkPath a symbolic link to the slave, replacing a stale link.
    bool Link(const std::string& linkPath, std::string* error);
    // Removes the link if it still points to this line's slave.
    void Unlink();

    bool IsOpen() const { return m_master >= 0; }
    int MasterFd() const { return m_master; }
    const std::string& SlavePath() const { return m_slavePath; }

private:
    int m_master = -1;        // master side, read and written by the engine; -1 when closed
    int m_heldSlave = -1;     // a slave descriptor kept open so that the master never reads a hang-up
                              // between the library's opens; -1 when closed
    std::string m_slavePath;  // e.g. /dev/pts/7
    std::string m_linkPath;   // the symbolic link made by Link; empty when none
};

}  // namespace ovsim
