// The six-letter menu commands the engine understands, as its own menu lists
// them, independent of how the library numbers them.
#pragma once

#include <cstddef>

namespace ovsim {

// Every command is this many letters or digits.
constexpr size_t kMenuCommandLength = 6;

// The engine's commands, each once; *count receives how many there are.
const char* const* MenuCommands(int* count);

}  // namespace ovsim
