#include "BridgeOptions.h"

#include "Arguments.h"
#include "BrokerUrl.h"
#include "CommandLine.h"
#include "Options.h"
#include "Session.h"

namespace ovscan {

const char kBridgeHelp[] =
    "Bridge:\n"
    "  ovscan bridge --broker mqtt://HOST --station NAME listens to the engine as\n"
    "  scan --listen does and publishes each barcode at QoS 1 on\n"
    "  PREFIX/NAME/barcode as one JSON object: the fields of --format json (time,\n"
    "  symbology, name, text, raw) with \"station\" and \"sequence\", a number that\n"
    "  rises by one a barcode and goes on across restarts. The station's state is\n"
    "  retained on PREFIX/NAME/status: state (online; the last will and a clean\n"
    "  stop say offline), line (opening, back, lost), engine_version,\n"
    "  tool_version, last_sequence, queued, time.\n"
    "  Nothing is lost: each barcode is written to the queue file and flushed to\n"
    "  the disk before the engine's next frame is read, sent in order, and removed\n"
    "  only when the broker acknowledged it (PUBACK). A broker that is away, or a\n"
    "  bridge killed and started again, costs no barcode: the queue is sent when\n"
    "  the broker is back. Delivery is at least once and in order per station: a\n"
    "  barcode may come twice (sent again after a loss), so a consumer drops those\n"
    "  whose (station, sequence) it has seen (examples/fleet_consumer.py).\n"
    "  The queue holds --queue-size barcodes (default 100000, about 30 MB); when\n"
    "  it is full, drop-newest (default) keeps the queue and drops the new barcode,\n"
    "  drop-oldest drops the oldest; either is said on standard error and is\n"
    "  seen as a gap in the sequence.\n"
    "  With --remote-config (off by default) the bridge takes requests on\n"
    "  PREFIX/NAME/set and on --fleet-topic: {\"query\": \"C39MIN\"},\n"
    "  {\"set\": \"C39MIN\", \"value\": 4} (written and read back; a refusal gives\n"
    "  the setting's range) or {\"profile\": {...}, \"dry_run\": false} (the table of\n"
    "  profile apply). The answer goes to the request's MQTT 5 response topic with\n"
    "  its correlation data, or to PREFIX/NAME/result when it has none.\n"
    "  mqtts:// verifies the broker's certificate and name (--ca, or the system's\n"
    "  CAs). The password is read from --password-file or OVSCAN_MQTT_PASSWORD.\n"
    "  A mosquitto ACL that lets each station (its user name = NAME) write only\n"
    "  its own topics and read only its requests:\n"
    "    pattern write ovscan/%u/barcode\n"
    "    pattern write ovscan/%u/status\n"
    "    pattern write ovscan/%u/result\n"
    "    pattern read  ovscan/%u/set\n"
    "    pattern read  ovscan/fleet/set\n"
    "    pattern write ovscan/replies/%u/#\n"
    "  (a requester then asks for replies under ovscan/replies/NAME/).\n";

namespace {

void AddBridgeValue(ovtools::CommandLine& line, Options* options, const char* name, const char* valueName,
                    const char* description, const std::string& accepts,
                    std::function<bool(const std::string&, BridgeOptions*)> apply)
{
    const std::string option = name;
    line.AddValue(option, valueName, description, ": " + accepts, [=](const std::string& value) {
        options->bridge.given = true;
        if (!apply(value, &options->bridge))
            throw ovtools::UsageError(option + " takes " + accepts + ", not \"" + value + "\"");
    });
}

// A topic level of the station's name: no /, + or # and not empty.
bool TopicLevel(const std::string& value)
{
    return !value.empty() && value.find_first_of("/+#") == std::string::npos;
}

}  // namespace

void DefineBridgeOptions(ovtools::CommandLine& line, Options* options)
{
    line.Group("Bridge (ovscan bridge)");
    AddBridgeValue(line, options, "--broker", "URL", "the MQTT 5 broker: mqtt://HOST[:PORT] (1883) or\nmqtts://HOST[:PORT] (8883)",
                   "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]", [](const std::string& v, BridgeOptions* b) {
                       ovbridge::BrokerUrl url;
                       std::string error;
                       b->broker = v;
                       return ovbridge::ParseBrokerUrl(v, &url, &error);
                   });
    AddBridgeValue(line, options, "--station", "NAME", "this station's name, the second topic level", "a name without /, + or #",
                   [](const std::string& v, BridgeOptions* b) { b->station = v; return TopicLevel(v); });
    AddBridgeValue(line, options, "--topic-prefix", "P", "the first topic level (default: ovscan)",
                   "a topic without + or # that does not end in /", [](const std::string& v, BridgeOptions* b) {
                       b->topicPrefix = v;
                       return !v.empty() && v.back() != '/' && v.find_first_of("+#") == std::string::npos;
                   });
    AddBridgeValue(line, options, "--queue", "FILE",
                   "the queue on disk (default: $STATE_DIRECTORY, else\n~/.local/state/ovscan, NAME.queue; NAME.seq beside it)",
                   "a file name", [](const std::string& v, BridgeOptions* b) { b->queueFile = v; return !v.empty(); });
    AddBridgeValue(line, options, "--queue-size", "N", "barcodes the queue holds at most (default 100000)",
                   "a whole number from 1 to 10000000",
                   [](const std::string& v, BridgeOptions* b) { return ovtools::ParseInt(v, 1, 10000000, &b->queueSize); });
    AddBridgeValue(line, options, "--queue-full", "POLICY", "drop-newest (default) or drop-oldest (see Bridge)",
                   "drop-newest or drop-oldest", [](const std::string& v, BridgeOptions* b) {
                       b->queueFull = v;
                       return v == "drop-newest" || v == "drop-oldest";
                   });
    AddBridgeValue(line, options, "--ca", "FILE", "mqtts: the CA certificate the broker's is verified with\n(default: the system's)",
                   "a PEM file", [](const std::string& v, BridgeOptions* b) { b->caFile = v; return !v.empty(); });
    AddBridgeValue(line, options, "--cert", "FILE", "mqtts: this station's client certificate (with --key)",
                   "a PEM file", [](const std::string& v, BridgeOptions* b) { b->certFile = v; return !v.empty(); });
    AddBridgeValue(line, options, "--key", "FILE", "mqtts: the client certificate's key", "a PEM file",
                   [](const std::string& v, BridgeOptions* b) { b->keyFile = v; return !v.empty(); });
    AddBridgeValue(line, options, "--username", "NAME", "the broker's user (its password: --password-file or\n$OVSCAN_MQTT_PASSWORD)",
                   "a user name", [](const std::string& v, BridgeOptions* b) { b->username = v; return !v.empty(); });
    AddBridgeValue(line, options, "--password-file", "FILE", "the password, the file's first line", "a readable file",
                   [](const std::string& v, BridgeOptions* b) { b->passwordFile = v; return !v.empty(); });
    line.AddFlag("--remote-config", "take settings, queries and profiles on PREFIX/NAME/set\n(off by default)", [options] {
        options->bridge.given = true;
        options->bridge.remoteConfig = true;
    });
    AddBridgeValue(line, options, "--fleet-topic", "TOPIC", "with --remote-config: requests for every station too",
                   "a topic without + or #", [](const std::string& v, BridgeOptions* b) {
                       b->fleetTopic = v;
                       return !v.empty() && v.find_first_of("+#") == std::string::npos;
                   });
    AddBridgeValue(line, options, "--connect-timeout", "S",
                   "exit 14 when no broker answers within S s of the start\n(default 0: keep trying, barcodes queue on disk)",
                   "a whole number of seconds from 0 to 86400",
                   [](const std::string& v, BridgeOptions* b) { return ovtools::ParseInt(v, 0, 86400, &b->connectTimeoutS); });
    line.Group("Options");
}

bool CheckBridgeOptions(const Options& options)
{
    const BridgeOptions& b = options.bridge;
    if (options.command != "bridge")
        return !b.given || Complain("--broker, --station, --queue... belong to bridge");
    if (b.broker.empty() || b.station.empty())
        return Complain("bridge needs --broker URL and --station NAME (see --help)");
    if (b.certFile.empty() != b.keyFile.empty())
        return Complain("--cert and --key go together");
    if ((!b.caFile.empty() || !b.certFile.empty()) && b.broker.compare(0, 8, "mqtts://") != 0)
        return Complain("--ca, --cert and --key belong to an mqtts:// broker");
    if (!b.fleetTopic.empty() && !b.remoteConfig)
        return Complain("--fleet-topic takes requests, which only --remote-config allows");
    if (!b.passwordFile.empty() && b.username.empty())
        return Complain("--password-file needs --username");
    return true;
}

}  // namespace ovscan
