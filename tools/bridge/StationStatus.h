// What the station's retained status message says: online or offline, the
// engine's line, the versions, and how far its numbering and queue are.
#pragma once

#include <cstdint>
#include <string>

namespace ovbridge {

struct StationStatus {
    enum class Line { Opening, Back, Lost };

    std::string station;        // the station's name
    Line line = Line::Opening;  // opening until the library first opened the engine
    std::string engineVersion;  // the engine's version text; empty until read
    std::string toolVersion;    // ovscan's
    uint64_t lastSequence = 0;  // the number of the last barcode taken
    size_t queued = 0;          // barcodes not yet acknowledged

    // {"station", "state", "line", "engine_version", "tool_version",
    // "last_sequence", "queued", "time"}; state is "online" or "offline".
    std::string Json(const char* state) const;
};

}  // namespace ovbridge
