// The engine's power, trigger and wake lines as the BAR1: board driver sees
// them. Answers both forms of the driver: the pin form (code 1 writes and
// code 2 reads an 8-byte {pin, level} record) and the code form (code 3 reads
// power, code 2 writes it, code 7 sets the trigger with 7/6, code 6 the wake
// line with 5/4, code 1 the trigger with 0/2).
#pragma once

#include <cstdint>

namespace ovsim {

class BoardLines {
public:
    static constexpr uint32_t kPowerPin = 0x04414108;
    static constexpr uint32_t kTriggerPin = 0x04214104;
    static constexpr uint32_t kWakePin = 0x04114104;

    // One control call; true when it was understood. *scan becomes true when
    // the call asserted the trigger after a release while the power was on.
    bool Control(uint32_t code, const void* in, uint32_t cbIn, void* out, uint32_t cbOut, bool* scan);

    bool PoweredOn() const { return m_power != 0; }
    int TriggerLevel() const { return m_trigger; }
    int WakeLevel() const { return m_wake; }
    int WakePulses() const { return m_wakePulses; }
    int PowerCycles() const { return m_powerUps; }

private:
    bool WritePin(uint32_t pin, uint32_t level, bool* scan);
    bool ReadPin(uint32_t pin, uint32_t* level) const;
    void WritePower(uint32_t value);
    void WriteTrigger(int level, bool* scan);
    void WriteWake(int level);

    uint32_t m_power = 0;  // power line: the value last written, 0 off
    int m_trigger = 1;     // trigger line level: 1 released, 0 asserted
    int m_wake = 0;        // wake line level
    int m_wakePulses = 0;  // falls of the wake line from 1 to 0 so far
    int m_powerUps = 0;    // times the power went from off to on
};

}  // namespace ovsim
