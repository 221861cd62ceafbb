// What the station's web server asks of the engine behind it. ovscan serve
// answers through the library; a test may answer with a stand-in.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ovserve {

class Station {
public:
    virtual ~Station() = default;

    // {"port", "version" (the engine's version text), "line" ("up" or
    // "lost"), "why" (what was seen when it was lost), "tool"}.
    virtual nlohmann::json State() = 0;

    // The current value of every readable setting of a group (its
    // groupName: "reading", "Code 39"...; empty: all), read from the engine:
    // {"C39MIN": {"value": "2", "status": "ACK"}, ...}; value is null where
    // the engine gave none, with its status (ENQ, NAK or "no answer").
    virtual nlohmann::json Values(const std::string& groupName) = 0;

    // A change that passed CheckChange, written and read back: {"command",
    // "asked", "result" ("set", "refused", "not_read_back" or "no_answer"),
    // "status" (the engine's to the change), "now" (the value read back,
    // null without one), "range" (the values it takes, "" unknown),
    // "message" (why it was not set, for people)}.
    virtual nlohmann::json Change(const std::string& command, const std::string& value) = 0;

    // An answer whose body is JSON text as it stands, its order kept.
    struct Answer {
        int status = 200;  // the HTTP status
        std::string body;  // the JSON document
    };

    // The engine's profile document; 503 with {"refused"} when the engine does not answer.
    virtual Answer SaveProfile() = 0;

    // A profile document applied (or compared, dryRun), the table of every
    // setting as the answer; 422 with {"refused", "problems"} for a document
    // that cannot be applied, before anything is sent.
    virtual Answer ApplyProfile(const std::string& document, bool dryRun, bool force) = 0;

    // Pulls the trigger once (the engine's serial trigger frame); false when the line is lost.
    virtual bool Trigger() = 0;
};

}  // namespace ovserve
