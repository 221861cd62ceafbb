/*
 * Builds the status message as one line of JSON from the station's fields and the current UTC
 * time; ordered_json keeps the members in the order they are added.
 */
#include "StationStatus.h"

#include <ctime>

#include <nlohmann/json.hpp>

namespace ovbridge {

std::string StationStatus::Json(const char* state) const
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Room for the twenty characters and the terminating zero.
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
    nlohmann::ordered_json status;
    status["station"] = station;
    status["state"] = state;
    status["line"] = line == Line::Opening ? "opening" : line == Line::Back ? "back" : "lost";
    status["engine_version"] = engineVersion;
    status["tool_version"] = toolVersion;
    status["last_sequence"] = lastSequence;
    status["queued"] = queued;
    status["time"] = time;
    return status.dump();
}

}  // namespace ovbridge
