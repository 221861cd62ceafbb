// One MQTT 5 connection to the broker through libmosquitto: made, used and
// dropped whole. A bridge makes a new one after each loss, so that nothing
// of an old session (messages the library would send again on its own) is
// mixed with the queue it sends itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "BrokerUrl.h"

struct mosquitto;

namespace ovbridge {

struct ConnectionSettings {
    BrokerUrl url;            // where the broker is
    std::string clientId;     // unique per station
    std::string username;     // empty: none
    std::string password;     // with username only
    std::string caFile;       // mqtts: the CA that signed the broker's certificate; empty: the system's CAs
    std::string certFile;     // mqtts: a client certificate; empty: none
    std::string keyFile;      // its key
    std::string willTopic;    // the last will, retained at QoS 1; empty: none
    std::string willPayload;  // its message
    int keepaliveS = 10;      // how soon the broker notices a station that went silent
};

// Why a connection could not be made.
enum class ConnectFailure {
    None,
    Unreachable,  // no broker answers there (yet): worth trying again
    Tls,          // the TLS handshake failed: a certificate that is not trusted, or names another host
    Refused       // the broker refused the credentials or the client
};

struct IncomingMessage {
    std::string topic;
    std::string payload;
    std::string responseTopic;  // MQTT 5 response topic; empty when none
    std::string correlation;    // correlation data, bytes as they came
};

class MqttConnection {
public:
    // Called on libmosquitto's network thread.
    struct Events {
        std::function<void(int mid, int reason)> published;  // PUBACK of a QoS 1 message, reason code
        std::function<void()> lost;                          // the connection ended without Close
        std::function<void(const IncomingMessage&)> message;
    };

    ~MqttConnection();

    // Connects and waits for the broker's CONNACK (timeoutMs at most); null
    // with *failure and *error in words a user can act on.
    static std::unique_ptr<MqttConnection> Connect(const ConnectionSettings& settings, Events events, int timeoutMs,
                                                   ConnectFailure* failure, std::string* error);

    // QoS 1; *mid identifies the PUBACK. correlation: sent as correlation
    // data when not empty. false when the connection is gone.
    bool Publish(const std::string& topic, const std::string& payload, bool retain, int* mid,
                 const std::string& correlation = std::string());
    bool Subscribe(const std::string& topic);
    // A clean DISCONNECT: the broker drops the last will.
    void Close();

    // libmosquitto initialised once per process.
    static void InitLibrary();

private:
    MqttConnection() = default;

public:
    struct State;  // what libmosquitto's callbacks reach: the events, the CONNACK waited for

private:
    struct mosquitto* m_mosq = nullptr;  // the library's client; null once destroyed
    std::unique_ptr<State> m_state;      // handed to the callbacks
};

}  // namespace ovbridge
