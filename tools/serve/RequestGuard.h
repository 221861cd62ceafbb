// Who may use the station's page: every request must name the server by one
// of its own host names (a DNS-rebinding name is refused), and every request
// that changes something must be a POST, carry the token printed at start,
// come from no other origin, and find a free slot.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace ovserve {

// What a request shows the guard.
struct RequestFacts {
    std::string method;        // "GET", "POST", ...
    std::string host;          // the Host header, as sent
    std::string origin;        // the Origin header; empty when not sent
    std::string fetchSite;     // the Sec-Fetch-Site header; empty when not sent
    std::string token;         // the X-Ovscan-Token header
    bool changes = false;      // the path is one that changes something
};

struct Verdict {
    int status = 200;     // 200 to go on, else the HTTP status of the refusal
    std::string reason;   // why it was refused, for the user
    bool Allowed() const { return status == 200; }
};

class RequestGuard {
public:
    // hosts: "name:port" as a client writes Host ("127.0.0.1:8470");
    // scheme: "http" or "https", for the origins these make.
    RequestGuard(std::string token, std::vector<std::string> hosts, std::string scheme);

    Verdict Check(const RequestFacts& request) const;

    // The request's Origin is one of the server's own.
    bool OwnOrigin(const std::string& origin) const;
    // The token matches, compared in a time that does not depend on where it differs.
    bool TokenMatches(const std::string& token) const;

private:
    const std::string m_token;               // printed at start; changes need it
    const std::vector<std::string> m_hosts;  // the Host values that name this server
    const std::string m_scheme;              // of the server's own origins
};

// At most limit holders at once: what changes the engine waits its turn
// here, and one more than the limit is refused rather than queued.
class Slots {
public:
    explicit Slots(int limit);
    // A slot, or false when all are taken.
    bool TryTake();
    void Give();

private:
    const int m_limit;           // holders at most
    std::atomic<int> m_held{0};  // holders now
};

// Holds a slot of Slots for one request.
class SlotHold {
public:
    explicit SlotHold(Slots& slots) : m_slots(slots), m_held(slots.TryTake()) {}
    ~SlotHold()
    {
        if (m_held)
            m_slots.Give();
    }
    SlotHold(const SlotHold&) = delete;
    SlotHold& operator=(const SlotHold&) = delete;
    bool Held() const { return m_held; }

private:
    Slots& m_slots;     // where the slot came from
    const bool m_held;  // a slot was free
};

// A new token: 32 hex digits from the kernel's random source; empty when it cannot be read.
std::string NewToken();

// 127.0.0.0/8, ::1 and localhost.
bool IsLoopback(const std::string& address);

}  // namespace ovserve
