/*
 * Splits a broker URL from left to right: the scheme sets tls, one trailing slash is dropped, and
 * the host ends at the closing bracket or the first colon. On failure *url may already be partly
 * filled, so it counts only after true.
 */
#include "BrokerUrl.h"

#include <cstdlib>

namespace ovbridge {

bool ParseBrokerUrl(const std::string& text, BrokerUrl* url, std::string* error)
{
    const std::string forms = " (mqtt://HOST[:PORT] or mqtts://HOST[:PORT])";
    std::string rest;
    if (text.compare(0, 7, "mqtt://") == 0) {
        url->tls = false;
        rest = text.substr(7);
    } else if (text.compare(0, 8, "mqtts://") == 0) {
        url->tls = true;
        rest = text.substr(8);
    } else {
        *error = "the broker URL " + text + " has no mqtt:// or mqtts://" + forms;
        return false;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string portText;
    bool hasPort = false;  // a colon that starts the port
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            *error = "the broker URL " + text + " opens [ without ]" + forms;
            return false;
        }
        // For [::1]:8884, close is 4: the host is ::1 and the port text begins at index 6.
        url->host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                *error = "the broker URL " + text + " has something after ] that is not :PORT" + forms;
                return false;
            }
            portText = rest.substr(close + 2);
            hasPort = true;
        }
    } else {
        // An IPv6 address needs its brackets: a bare fe80::1 splits into host fe80 and port text
        // :1, which is turned down below.
        const size_t colon = rest.find(':');
        url->host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            hasPort = true;
        }
    }
    if (url->host.empty() || url->host.find_first_of("/@?#") != std::string::npos) {
        *error = "the broker URL " + text + " names no host (no user, path or query either)" + forms;
        return false;
    }
    url->port = url->tls ? 8883 : 1883;
    // A colon with nothing after it is an error, not the default port. A number too big for strtol
    // comes back as LONG_MAX and fails the range check.
    if (hasPort) {
        char* end = nullptr;
        const long port = std::strtol(portText.c_str(), &end, 10);
        if (portText.empty() || *end != 0 || port < 1 || port > 65535) {
            *error = "the broker URL " + text + " has no port from 1 to 65535 after the colon" + forms;
            return false;
        }
        url->port = static_cast<int>(port);
    }
    return true;
}

}  // namespace ovbridge
