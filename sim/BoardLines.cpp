/*
 * Turns driver control calls into changes and readings of three simulated lines. Control sorts a
 * call by which buffer it carries and the exact size, then picks the action by code. Pin records
 * go on to WritePin and ReadPin, while single-word writes go straight to WritePower, WriteTrigger
 * and WriteWake, where pin writes end too. The levels last written are the shared state against
 * which edges are judged, so power must be on before the trigger falls for a scan to be reported.
 */
#include "BoardLines.h"

#include <cstring>

namespace ovsim {
namespace {

// Control codes; 1 and 2 mean different things in the two forms, told apart
// by the buffers the call carries.
const uint32_t kPinWriteOrTriggerFallback = 1;
const uint32_t kPinReadOrPowerWrite = 2;
const uint32_t kPowerRead = 3;
const uint32_t kWakeWrite = 6;
const uint32_t kTriggerWrite = 7;

const uint32_t kPinRecordBytes = 8;
const uint32_t kWordBytes = 4;

uint32_t Word(const void* buffer, uint32_t index)
{
    uint32_t value;
    // Copied bytewise because a caller's buffer need not be aligned for uint32_t; the word is in
    // host byte order.
    std::memcpy(&value, static_cast<const uint8_t*>(buffer) + index * kWordBytes, kWordBytes);
    return value;
}

void PutWord(void* buffer, uint32_t index, uint32_t value)
{
    std::memcpy(static_cast<uint8_t*>(buffer) + index * kWordBytes, &value, kWordBytes);
}

// Level 1 or 0 for one of a line's two codes; -1 for any other value.
int LevelOfCode(uint32_t value, uint32_t codeHigh, uint32_t codeLow)
{
    return value == codeHigh ? 1 : value == codeLow ? 0 : -1;
}

}  // namespace

bool BoardLines::Control(uint32_t code, const void* in, uint32_t cbIn, void* out, uint32_t cbOut, bool* scan)
{
    *scan = false;
    // The four shapes exclude one another and sizes must match exactly, so a call with both
    // buffers, or with 5 bytes, is refused under every code.
    const bool pinIn = in != nullptr && cbIn == kPinRecordBytes && out == nullptr;
    const bool wordIn = in != nullptr && cbIn == kWordBytes && out == nullptr;
    const bool pinOut = in == nullptr && out != nullptr && cbOut == kPinRecordBytes;
    const bool wordOut = in == nullptr && out != nullptr && cbOut == kWordBytes;
    int level = -1;
    switch (code) {
    case kPinWriteOrTriggerFallback:
        if (pinIn)
            return WritePin(Word(in, 0), Word(in, 1), scan);
        // Word 0 gives level 1 (released) and word 2 gives level 0 (asserted); any other word
        // gives -1, which writes nothing and refuses the call.
        level = wordIn ? LevelOfCode(Word(in, 0), 0, 2) : -1;
        if (level >= 0)
            WriteTrigger(level, scan);
        return level >= 0;
    case kPinReadOrPowerWrite:
        if (pinOut) {
            uint32_t state;
            // The output buffer also carries input: its first word names the pin, and only the
            // second is overwritten. An unknown pin leaves it untouched.
            if (!ReadPin(Word(out, 0), &state))
                return false;
            PutWord(out, 1, state);
            return true;
        }
        if (wordIn)
            WritePower(Word(in, 0));
        return wordIn;
    case kPowerRead:
        if (wordOut)
            PutWord(out, 0, m_power);
        return wordOut;
    case kTriggerWrite:
        level = wordIn ? LevelOfCode(Word(in, 0), 7, 6) : -1;
        if (level >= 0)
            WriteTrigger(level, scan);
        return level >= 0;
    case kWakeWrite:
        level = wordIn ? LevelOfCode(Word(in, 0), 5, 4) : -1;
        if (level >= 0)
            WriteWake(level);
        return level >= 0;
    default:
        return false;
    }
}

bool BoardLines::WritePin(uint32_t pin, uint32_t level, bool* scan)
{
    // Only the low byte of the level counts: 0x100 writes 0 and 0x101 writes 1.
    const int bit = (level & 0xFF) != 0 ? 1 : 0;
    switch (pin) {
    case kPowerPin:
        WritePower(bit);
        return true;
    case kTriggerPin:
        WriteTrigger(bit, scan);
        return true;
    case kWakePin:
        WriteWake(bit);
        return true;
    default:
        return false;
    }
}

bool BoardLines::ReadPin(uint32_t pin, uint32_t* level) const
{
    switch (pin) {
    case kPowerPin:
        *level = m_power & 0xFF;
        return true;
    case kTriggerPin:
        *level = static_cast<uint32_t>(m_trigger);
        return true;
    case kWakePin:
        *level = static_cast<uint32_t>(m_wake);
        return true;
    default:
        return false;
    }
}

void BoardLines::WritePower(uint32_t value)
{
    // The engine keeps its settings across power cycles: only the line changes.
    if (m_power == 0 && value != 0)
        ++m_powerUps;
    m_power = value;
}

void BoardLines::WriteTrigger(int level, bool* scan)
{
    // The engine scans on the edge, and only when it has power.
    *scan = m_trigger == 1 && level == 0 && m_power != 0;
    // Stored after the comparison, which needs the previous level. It is stored without power too,
    // so switching power on while the trigger is held starts no scan; a release and a new fall are
    // needed.
    m_trigger = level;
}

void BoardLines::WriteWake(int level)
{
    // Levels 1, 0, 0 count one pulse. The line starts at 0, so a first write of 0 counts none.
    if (m_wake == 1 && level == 0)
        ++m_wakePulses;
    m_wake = level;
}

}  // namespace ovsim
