// The tools' place on the serial line: the library opens a pseudo-terminal
// of ours as COM2:, and a thread copies every byte between it and the real
// port. Standing in the line lets a tool see what the library cannot hand
// out (the status byte of each reply, a barcode's bytes as they came), send
// the trigger frames, which get no reply, without a transaction that waits
// for one, and notice at once when the port goes away (adapter pulled,
// simulator ended) and take it up again when it comes back, while the
// library's own line stays open.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "PtyLine.h"

namespace ovtools {

class LineRelay {
public:
    struct Listener {
        std::function<void(uint8_t status)> reply;          // an engine reply ended in ACK, NAK or ENQ
        std::function<void(const std::string& frame)> data;  // a barcode frame, ETX included
        std::function<void(const std::string& why)> lost;   // the port went away; once per loss
    };

    // Calls happen on the relay's thread, before the library sees the bytes.
    explicit LineRelay(Listener listener) : m_listener(std::move(listener)) {}
    ~LineRelay() { Stop(); }
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    // Opens the port (raw 9600 8N1, held against other programs) and the
    // library's side, and starts copying; false with *error set.
    bool Start(const std::string& port, std::string* error);
    void Stop();

    // The pseudo-terminal the library is to open as COM2:.
    const std::string& LibrarySide() const { return m_pty.SlavePath(); }

    // Sends bytes to the engine between two of the library's frames, and
    // returns at once.
    void Send(const std::string& bytes);

    // After a loss: opens the port again; false (with *error) while it is not back.
    bool Reopen(std::string* error);
    // Whether the port's path may name the engine again. A pseudo-terminal's
    // number goes to whichever program makes the next one, so a lost one
    // comes back only through a link made anew, never by its /dev/pts name:
    // opening that would take another program's line. False with *why.
    bool MayComeBack(std::string* why) const;
    bool Connected() const;

private:
    void Run();
    void FromLibrary();
    void FromEngine();
    void Watch(uint8_t byte);
    void Lose(const std::string& why);
    void Flush();
    void Wake();

    const Listener m_listener;    // told about replies, barcodes and losses
    std::string m_port;           // the real port's path, as given
    ovsim::PtyLine m_pty;         // the library's side of the line
    mutable std::mutex m_mutex;   // guards the four fields below
    int m_real = -1;              // the real port; -1 while it is lost
    bool m_pseudoTerminal = false;  // the port last opened was a pseudo-terminal
    struct stat m_opened {};      // the port's path (the link itself) as it was when last opened
    std::string m_toEngine;       // bytes waiting for the real port
    std::string m_injected;       // the tool's own frames, held until the library is between frames
    bool m_libraryMidFrame = false;  // the library has written part of a frame (no LF yet)
    int m_wake[2] = {-1, -1};     // pipe that wakes the thread for new work or the stop
    bool m_quit = false;          // asks the thread to end; guarded by m_mutex
    std::string m_frame;          // engine bytes since the last reply or barcode (thread only)
    bool m_afterStatus = false;   // the last engine byte ended a reply: a '.' may follow (thread only)
    std::thread m_thread;         // runs Run
};

}  // namespace ovtools
