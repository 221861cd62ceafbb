#include "VcdTrace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace ovsim {
namespace {

// Identifiers of the signals in the dump: punctuation only, and never '#'
// or '$', which readers take for a time stamp or a keyword.
const char kPower[] = "!";
const char kTrigger[] = "\"";
const char kWake[] = "%";
const char kTxd[] = "&";
const char kRxd[] = "'";
// The bits of the byte values, 7 down to 0: one wire each, declared as bits
// of one name, which waveform viewers show as an 8-bit bus. Readers that take
// no vectors (PulseView among them) still take single-bit wires.
const char* const kToEngineBits[8] = {"(", ")", "*", "+", ",", "-", ".", "/"};
const char* const kFromEngineBits[8] = {":", ";", "<", "=", ">", "?", "@", "["};

// Bit levels of one byte on a UART wire: start bit, data LSB first, stop bit.
const int kFrameBits = 10;

std::string Bit(int level, const char* id)
{
    return std::string(1, level ? '1' : '0') + id;
}

int UartLevel(uint8_t value, int bitIndex)
{
    if (bitIndex == 0)
        return 0;
    if (bitIndex == kFrameBits - 1)
        return 1;
    return (value >> (bitIndex - 1)) & 1;
}

uint64_t Rounded(double us)
{
    return static_cast<uint64_t>(std::llround(us));
}

std::string Today()
{
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

void VcdTrace::AddLine(const std::vector<LineRecord>& records)
{
    m_line.insert(m_line.end(), records.begin(), records.end());
}

void VcdTrace::AddBoard(const std::vector<BoardLineRecord>& records)
{
    m_board.insert(m_board.end(), records.begin(), records.end());
}

uint64_t VcdTrace::Origin() const
{
    uint64_t origin = UINT64_MAX;
    for (const LineRecord& r : m_line)
        origin = std::min(origin, r.timeUs);
    for (const BoardLineRecord& r : m_board)
        origin = std::min(origin, r.timeUs);
    return origin == UINT64_MAX ? 0 : origin;
}

void VcdTrace::AddBoardChanges(uint64_t origin, std::vector<Change>* changes) const
{
    const BoardLineRecord* last = nullptr;
    for (const BoardLineRecord& r : m_board) {
        uint64_t t = r.timeUs - origin;
        if (last == nullptr || last->power != r.power)
            changes->push_back(Change{t, Bit(r.power ? 1 : 0, kPower)});
        if (last == nullptr || last->trigger != r.trigger)
            changes->push_back(Change{t, Bit(r.trigger, kTrigger)});
        if (last == nullptr || last->wake != r.wake)
            changes->push_back(Change{t, Bit(r.wake, kWake)});
        last = &r;
    }
}

// Bytes read in one piece arrived together, but took a byte time each on the
// real line: they are laid out one after the other from the record's time on.
void VcdTrace::AddByteChanges(uint64_t origin, bool fromLibrary, std::vector<Change>* changes) const
{
    const char* const* bits = fromLibrary ? kToEngineBits : kFromEngineBits;
    const char* wire = fromLibrary ? kTxd : kRxd;
    double lineFreeAt = 0;  // when the previous byte's stop bit has ended, us since origin
    int level = 1;          // the wire idles high
    int value = -1;         // the byte value shown; -1 before the first byte
    for (const LineRecord& r : m_line) {
        if (r.fromLibrary != fromLibrary)
            continue;
        for (uint8_t byte : r.bytes) {
            double start = std::max(static_cast<double>(r.timeUs - origin), lineFreeAt);
            for (int bit = 7; bit >= 0; --bit) {
                int now = (byte >> bit) & 1;
                if (value < 0 || ((value >> bit) & 1) != now)
                    changes->push_back(Change{Rounded(start), Bit(now, bits[7 - bit])});
            }
            value = byte;
            for (int i = 0; i < kFrameBits; ++i) {
                int next = UartLevel(byte, i);
                if (next != level)
                    changes->push_back(Change{Rounded(start + i * kBitUs), Bit(next, wire)});
                level = next;
            }
            lineFreeAt = start + kByteUs;
        }
    }
}

std::string VcdTrace::Text(const std::string& date) const
{
    const uint64_t origin = Origin();
    std::vector<Change> changes;
    AddBoardChanges(origin, &changes);
    AddByteChanges(origin, true, &changes);
    AddByteChanges(origin, false, &changes);
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.timeUs < b.timeUs; });

    std::ostringstream out;
    out << "$date\n   " << date << "\n$end\n"
        << "$version\n   ovscanner simulated engine\n$end\n"
        << "$comment\n   tx_to_engine and txd: bytes the library sent; rx_from_engine and rxd: bytes the\n"
        << "   engine sent, as 8-bit values and as UART wires at 9600 baud 8N1; power, trigger\n"
        << "   and wake: the BAR1: board lines, x where no board was wired\n$end\n"
        << "$timescale 1 us $end\n"
        << "$scope module ovscanner $end\n"
        << "$var wire 1 " << kPower << " power $end\n"
        << "$var wire 1 " << kTrigger << " trigger $end\n"
        << "$var wire 1 " << kWake << " wake $end\n";
    for (int bit = 7; bit >= 0; --bit)
        out << "$var wire 1 " << kToEngineBits[7 - bit] << " tx_to_engine [" << bit << "] $end\n";
    for (int bit = 7; bit >= 0; --bit)
        out << "$var wire 1 " << kFromEngineBits[7 - bit] << " rx_from_engine [" << bit << "] $end\n";
    out << "$var wire 1 " << kTxd << " txd $end\n"
        << "$var wire 1 " << kRxd << " rxd $end\n"
        << "$upscope $end\n"
        << "$enddefinitions $end\n"
        << "#0\n$dumpvars\nx" << kPower << "\nx" << kTrigger << "\nx" << kWake << "\n";
    for (int i = 0; i < 8; ++i)
        out << "x" << kToEngineBits[i] << "\nx" << kFromEngineBits[i] << "\n";
    out << "1" << kTxd << "\n1" << kRxd << "\n$end\n";
    uint64_t now = 0;
    for (const Change& c : changes) {
        if (c.timeUs != now)
            out << "#" << c.timeUs << "\n";
        now = c.timeUs;
        out << c.value << "\n";
    }
    // Room after the last change, so that viewers show its stop bit.
    out << "#" << now + Rounded(kByteUs) << "\n";
    return out.str();
}

bool VcdTrace::Write(const std::string& path, std::string* error) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file << Text(Today());
    file.close();
    if (!file) {
        if (error != nullptr)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteVcd(const Simulator& sim, const std::string& path, std::string* error)
{
    VcdTrace trace;
    trace.AddLine(sim.LineLog());
    trace.AddBoard(sim.BoardLog());
    return trace.Write(path, error);
}

}  // namespace ovsim
