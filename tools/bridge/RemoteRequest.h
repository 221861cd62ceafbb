// A remote request to a station, as JSON, and its answer: one setting read,
// one setting written with read-back (a refusal carries the setting's
// range), or a whole profile applied with the table of what happened.
//   {"query": "C39MIN"}
//   {"set": "C39MIN", "value": 5}
//   {"profile": {...a saved profile...}, "dry_run": false, "force": false}
// Runs the engine's transactions on the calling thread: one request at a time.
#pragma once

#include <functional>
#include <string>

namespace ovbridge {

// The answer as JSON text: {"station", "request", "ok", "result"} or, for a
// request that cannot be read, {"station", "ok": false, "error"}.
// stop is asked between two settings of a profile: true ends it there.
std::string AnswerRequest(const std::string& payload, const std::string& station,
                          const std::function<bool()>& stop = std::function<bool()>());

}  // namespace ovbridge
