// A session's timeline as a Value Change Dump (.vcd), the text format that
// waveform viewers open: the board's power, trigger and wake lines, and the
// serial bytes each way, both as 8-bit values (bits 7 to 0 of one name, a bus
// in the viewer) and as the UART wires would carry them at 9600 baud (start
// bit, eight data bits LSB first, stop bit). Every signal is a 1-bit wire, so
// that readers without vector support open the file too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LineRecorder.h"
#include "Simulator.h"

namespace ovsim {

class VcdTrace {
public:
    // One bit on the line at 9600 baud, microseconds.
    static constexpr double kBitUs = 1000000.0 / 9600.0;
    // One byte with its start and stop bit.
    static constexpr double kByteUs = 10 * kBitUs;

    // Both directions of the line, as the simulator logged them.
    void AddLine(const std::vector<LineRecord>& records);
    // The board lines; without any, the three lines stay unknown ('x') for
    // the whole dump, as when no board was wired to the simulator.
    void AddBoard(const std::vector<BoardLineRecord>& records);

    // The whole dump. Time 0 is the earliest record; each byte of a record
    // takes its own byte time from the record's time on, later when the
    // previous byte of that direction has not left the line yet.
    std::string Text(const std::string& date) const;
    // Text() with the current date, written to path; false with the reason in *error.
    bool Write(const std::string& path, std::string* error) const;

private:
    struct Change {
        uint64_t timeUs;    // since the earliest record
        std::string value;  // "1!" or "b00010110 $": value and identifier
    };

    uint64_t Origin() const;
    void AddBoardChanges(uint64_t origin, std::vector<Change>* changes) const;
    void AddByteChanges(uint64_t origin, bool fromLibrary, std::vector<Change>* changes) const;

    std::vector<LineRecord> m_line;        // both directions, as logged
    std::vector<BoardLineRecord> m_board;  // the lines after each change
};

// The simulator's session so far (line log and board log) as a .vcd file;
// false with the reason in *error (may be null).
bool WriteVcd(const Simulator& sim, const std::string& path, std::string* error = nullptr);

}  // namespace ovsim
