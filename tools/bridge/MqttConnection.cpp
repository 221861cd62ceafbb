/*
 * Runs one libmosquitto client from handshake to destruction and turns its callbacks into the
 * owner's events. Connect sets the options, opens the socket, starts the network thread and sleeps
 * until a callback records a CONNACK, an end or a TLS error in the shared State. State's mutex
 * guards those results; the owner's handlers are called without it. Until Connect succeeds a
 * failure is told by its return value, afterwards by the lost event. Close and the destructor both
 * end the thread before freeing the client, but differ in what becomes of the last will.
 */
#include "MqttConnection.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace ovbridge {

// Shared by the thread in Connect and the network thread. The library holds a plain pointer to it,
// so it has to outlive the client. events is filled before the client exists and not changed
// after, which lets the callbacks read it without the mutex.
struct MqttConnection::State {
    Events events;                     // what the owner is told
    std::mutex mutex;
    std::condition_variable changed;   // connack or lost changed
    bool connack = false;              // the broker answered the CONNECT
    int reason = -1;                   // its reason code
    bool lost = false;                 // the connection ended
    std::string tlsError;              // what OpenSSL said of a failed handshake
    bool established = false;          // Connect returned it: a loss from now on is told
    std::atomic<bool> closing{false};  // Close was asked: an end that is no loss
};

namespace {

void OnConnect(struct mosquitto*, void* obj, int reason, int, const mosquitto_property*)
{
    auto* state = static_cast<MqttConnection::State*>(obj);
    std::lock_guard<std::mutex> lock(state->mutex);
    state->connack = true;
    state->reason = reason;
    state->changed.notify_all();
}

void OnDisconnect(struct mosquitto*, void* obj, int, const mosquitto_property*)
{
    auto* state = static_cast<MqttConnection::State*>(obj);
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->lost = true;
        // Read under the mutex that Connect holds while it sets established, so an end nobody
        // asked for is either seen by Connect or told through events.lost, not both.
        tell = state->established;
        state->changed.notify_all();
    }
    if (tell && !state->closing && state->events.lost)
        state->events.lost();
}

// The PUBACK can arrive on the network thread before the caller of Publish has noted its mid, so a
// handler must cope with a mid it does not know yet.
void OnPublish(struct mosquitto*, void* obj, int mid, int reason, const mosquitto_property*)
{
    auto* state = static_cast<MqttConnection::State*>(obj);
    if (state->events.published)
        state->events.published(mid, reason);
}

void OnMessage(struct mosquitto*, void* obj, const struct mosquitto_message* message, const mosquitto_property* props)
{
    auto* state = static_cast<MqttConnection::State*>(obj);
    if (!state->events.message)
        return;
    // Everything is copied, since the library frees the message and its properties once the
    // callback returns.
    IncomingMessage incoming;
    incoming.topic = message->topic;
    incoming.payload.assign(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
    char* responseTopic = nullptr;
    // The read functions hand out an allocated copy that is ours to free, or return null when the
    // property is absent, which leaves the field empty.
    if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) != nullptr &&
        responseTopic != nullptr) {
        incoming.responseTopic = responseTopic;
        free(responseTopic);
    }
    void* correlation = nullptr;
    uint16_t length = 0;
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false) != nullptr &&
        correlation != nullptr) {
        incoming.correlation.assign(static_cast<const char*>(correlation), length);
        free(correlation);
    }
    state->events.message(incoming);
}

// A failed TLS handshake is only logged by the library, which then tries again on its own.
void OnLog(struct mosquitto*, void* obj, int level, const char* text)
{
    if ((level & MOSQ_LOG_ERR) == 0 || text == nullptr || std::strstr(text, "SSL") == nullptr)
        return;
    auto* state = static_cast<MqttConnection::State*>(obj);
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->tlsError.empty())
        state->tlsError = text;
    state->changed.notify_all();
}

std::string Where(const ConnectionSettings& s)
{
    return (s.url.tls ? "mqtts://" : "mqtt://") + s.url.host + ":" + std::to_string(s.url.port);
}

// Why a handshake that the library logged as failed did (tlsError: its log line).
std::string TlsFailureText(const ConnectionSettings& settings, const std::string& tlsError)
{
    // An alert is the broker's refusal of us; otherwise we refused its certificate.
    const bool brokerRefused = tlsError.find("alert") != std::string::npos;
    return "the TLS handshake with " + Where(settings) + " failed (" + tlsError + "): " +
           (brokerRefused ? std::string("the broker wants a client certificate of its CA (--cert and --key)")
                          : "its certificate is not signed by the CA (--ca), has expired, or does not name " +
                                settings.url.host);
}

}  // namespace

void MqttConnection::InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Ends the connection so that the broker publishes the last will, unlike Close. After Close m_mosq
// is null and nothing is left to do. Failed Connects end here too, some before the thread was
// started; loop_stop then just returns an error.
MqttConnection::~MqttConnection()
{
    if (m_mosq == nullptr)
        return;
    // Set first, so that the end asked for next is not told as a loss.
    m_state->closing = true;
    // Asked to end, the network thread stops trying to reconnect and
    // returns; cancelling it could leave one of the library's locks held.
    mosquitto_disconnect_v5(m_mosq, MQTT_RC_DISCONNECT_WITH_WILL_MSG, nullptr);
    mosquitto_loop_stop(m_mosq, false);
    // The network thread has ended, so no callback can still be using the client or State, which
    // is released only after this body.
    mosquitto_destroy(m_mosq);
}

std::unique_ptr<MqttConnection> MqttConnection::Connect(const ConnectionSettings& settings, Events events,
                                                        int timeoutMs, ConnectFailure* failure, std::string* error)
{
    InitLibrary();
    *failure = ConnectFailure::Unreachable;
    // Owns the client from here on, so each early return below cleans up through the destructor.
    std::unique_ptr<MqttConnection> connection(new MqttConnection());
    connection->m_state.reset(new State());
    connection->m_state->events = std::move(events);
    struct mosquitto* mosq = mosquitto_new(settings.clientId.c_str(), true, connection->m_state.get());
    if (mosq == nullptr) {
        *error = "libmosquitto could not make a client: " + std::string(std::strerror(errno));
        return nullptr;
    }
    connection->m_mosq = mosq;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(mosq, OnConnect);
    mosquitto_disconnect_v5_callback_set(mosq, OnDisconnect);
    mosquitto_publish_v5_callback_set(mosq, OnPublish);
    mosquitto_message_v5_callback_set(mosq, OnMessage);
    mosquitto_log_callback_set(mosq, OnLog);
    if (!settings.username.empty() &&
        mosquitto_username_pw_set(mosq, settings.username.c_str(), settings.password.c_str()) != MOSQ_ERR_SUCCESS) {
        *error = "the user name or password is not valid UTF-8";
        *failure = ConnectFailure::Refused;
        return nullptr;
    }
    if (settings.url.tls) {
        const char* ca = settings.caFile.empty() ? nullptr : settings.caFile.c_str();
        if (ca == nullptr)
            mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        // The library refuses a call with neither a CA file nor a CA folder, so the system's
        // folder is named when no file is given.
        int rc = mosquitto_tls_set(mosq, ca, ca == nullptr ? "/etc/ssl/certs" : nullptr,
                                   settings.certFile.empty() ? nullptr : settings.certFile.c_str(),
                                   settings.keyFile.empty() ? nullptr : settings.keyFile.c_str(), nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);  // 1: the broker's certificate is verified
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = "the TLS files cannot be used (--ca, --cert, --key): " + std::string(mosquitto_strerror(rc));
            *failure = ConnectFailure::Tls;
            return nullptr;
        }
    }
    // The will travels inside the CONNECT packet, so it has to be set before connecting.
    if (!settings.willTopic.empty())
        mosquitto_will_set_v5(mosq, settings.willTopic.c_str(), static_cast<int>(settings.willPayload.size()),
                              settings.willPayload.data(), 1, true, nullptr);
    // Does not wait for the broker's CONNACK. Log callbacks made during the call run on this
    // thread and OnLog takes the mutex, so the mutex must not be held here.
    int rc = mosquitto_connect_bind_v5(mosq, settings.url.host.c_str(), settings.url.port, settings.keepaliveS,
                                       nullptr, nullptr);
    // Kept at once, as later calls may overwrite errno.
    const int connectErrno = errno;
    if (rc == MOSQ_ERR_TLS) {
        *failure = ConnectFailure::Tls;
        *error = "the TLS handshake with " + Where(settings) +
                 " failed: its certificate is not signed by the CA (--ca), has expired, or does not name " +
                 settings.url.host;
        return nullptr;
    }
    std::string tlsError;
    {
        std::lock_guard<std::mutex> lock(connection->m_state->mutex);
        tlsError = connection->m_state->tlsError;
    }
    // The broker's refusal can end the connect itself: a client certificate
    // refused under TLS 1.3 comes once the client has finished its part, and
    // the library then fails the CONNECT it writes with EPROTO, logging the
    // alert only when OpenSSL kept it.
    if (rc != MOSQ_ERR_SUCCESS && settings.url.tls &&
        (!tlsError.empty() || (rc == MOSQ_ERR_ERRNO && connectErrno == EPROTO))) {
        *failure = ConnectFailure::Tls;
        *error = !tlsError.empty() ? TlsFailureText(settings, tlsError)
                                   : "the TLS connection with " + Where(settings) +
                                         " was cut in its handshake: does the broker want a client certificate of "
                                         "its CA (--cert and --key), or is its certificate not signed by the CA (--ca)?";
        return nullptr;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = "no broker at " + Where(settings) + ": " +
                 (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(connectErrno)) : std::string(mosquitto_strerror(rc)));
        return nullptr;
    }
    // Nothing reads the CONNACK until this thread runs; from here on the callbacks come on it.
    mosquitto_loop_start(mosq);
    State& state = *connection->m_state;
    // Declared after connection, so an early return releases the mutex before the destructor waits
    // for the network thread, whose callbacks need it. The other order could hang.
    std::unique_lock<std::mutex> lock(state.mutex);
    // The condition is tested before sleeping, so an answer that came between loop_start and the
    // lock is not missed. On a timeout *failure is still Unreachable.
    if (!state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state.connack || state.lost || !state.tlsError.empty(); })) {
        *error = Where(settings) + " did not answer the connection within " + std::to_string(timeoutMs / 1000) + " s";
        return nullptr;
    }
    if (!state.tlsError.empty() && !state.connack) {
        *failure = ConnectFailure::Tls;
        *error = TlsFailureText(settings, state.tlsError);
        return nullptr;
    }
    // A refusal is left for the next check even if the broker has already hung up: with connack
    // set, reason 135 and lost set, both halves are false. Accepted but already lost counts as
    // closed.
    if (!state.connack || (state.reason == 0 && state.lost)) {
        // Cut before the CONNACK: over TLS, most often a certificate the broker does not take.
        *failure = settings.url.tls ? ConnectFailure::Tls : ConnectFailure::Unreachable;
        *error = Where(settings) + " closed the connection before accepting it" +
                 (settings.url.tls ? std::string(" (does it want a client certificate, --cert and --key?)") : "");
        return nullptr;
    }
    if (state.reason != 0) {
        *failure = ConnectFailure::Refused;
        *error = Where(settings) + " refused the bridge: " + mosquitto_reason_string(state.reason) +
                 (state.reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD || state.reason == MQTT_RC_NOT_AUTHORIZED
                      ? std::string(" (check --username and the password of --password-file or OVSCAN_MQTT_PASSWORD)")
                      : std::string());
        return nullptr;
    }
    // The mutex has been held since lost was checked, so no end can slip in between unreported.
    state.established = true;
    *failure = ConnectFailure::None;
    return connection;
}

// True means that the library took the message, not that the broker has it; the PUBACK comes later
// through events.published with the same mid.
bool MqttConnection::Publish(const std::string& topic, const std::string& payload, bool retain, int* mid,
                             const std::string& correlation)
{
    mosquitto_property* props = nullptr;
    mosquitto_property_add_string(&props, MQTT_PROP_CONTENT_TYPE, "application/json");
    if (!correlation.empty())
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<uint16_t>(correlation.size()));
    const int rc = mosquitto_publish_v5(m_mosq, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                        1, retain, props);
    // The library does not take over the properties, so they are freed whether or not the publish
    // succeeded.
    mosquitto_property_free_all(&props);
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::Subscribe(const std::string& topic)
{
    return mosquitto_subscribe_v5(m_mosq, nullptr, topic.c_str(), 1, 0, nullptr) == MOSQ_ERR_SUCCESS;
}

// Waits for the network thread to end, so it must not be called from an event handler or while
// holding a lock that a handler needs.
void MqttConnection::Close()
{
    if (m_mosq == nullptr)
        return;
    m_state->closing = true;
    mosquitto_disconnect_v5(m_mosq, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    // Makes a second Close and the destructor do nothing.
    m_mosq = nullptr;
}

}  // namespace ovbridge
