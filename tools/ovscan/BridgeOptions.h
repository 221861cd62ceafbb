// ovscan bridge's own options: the broker, the station's topics, the queue on
// disk, TLS and the login. The password never comes from the command line.
#pragma once

#include <string>

namespace ovtools {
class CommandLine;
}

namespace ovscan {

struct BridgeOptions {
    bool given = false;              // a bridge-only option was given
    std::string broker;              // --broker URL
    std::string station;             // --station NAME
    std::string topicPrefix = "ovscan";  // --topic-prefix
    std::string queueFile;           // --queue FILE; empty: in the state folder, per station
    int queueSize = 100000;          // --queue-size N barcodes
    std::string queueFull = "drop-newest";  // --queue-full drop-newest|drop-oldest
    std::string caFile;              // --ca FILE
    std::string certFile;            // --cert FILE
    std::string keyFile;             // --key FILE
    std::string username;            // --username NAME
    std::string passwordFile;        // --password-file FILE
    bool remoteConfig = false;       // --remote-config
    std::string fleetTopic;          // --fleet-topic TOPIC
    int connectTimeoutS = 0;         // --connect-timeout S; 0 waits for ever
};

struct Options;

// The bridge's options, under a heading of their own in the help.
void DefineBridgeOptions(ovtools::CommandLine& line, Options* options);
// The words that fit together only for a bridge; false after saying why.
bool CheckBridgeOptions(const Options& options);
// The help's section on the bridge: topics, messages, the delivery contract, the ACL.
extern const char kBridgeHelp[];

}  // namespace ovscan
