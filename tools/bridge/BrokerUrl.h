// Where the broker is: mqtt://HOST[:PORT] or mqtts://HOST[:PORT].
#pragma once

#include <string>

namespace ovbridge {

struct BrokerUrl {
    bool tls = false;  // mqtts: the broker's certificate is verified
    std::string host;  // a name or an address ([::1] without its brackets)
    int port = 0;      // 1883 for mqtt, 8883 for mqtts when the URL gives none
};

// false with *error saying what the URL lacks.
bool ParseBrokerUrl(const std::string& text, BrokerUrl* url, std::string* error);

}  // namespace ovbridge
