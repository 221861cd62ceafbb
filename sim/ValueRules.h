// What values the engine takes for each of its settings: a switch takes 0 or
// 1, a time or a length its range, a text printable characters. Whatever
// else a set frame carries is refused.
#pragma once

#include <string>

namespace ovsim {

class ValueRules {
public:
    // True when the engine stores value for command.
    static bool Accepts(const std::string& command, const std::string& value);
};

}  // namespace ovsim
