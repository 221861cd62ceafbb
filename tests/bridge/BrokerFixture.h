// A real mosquitto on a free loopback port of its own (a password file, and
// certificates made with openssl for TLS), a consumer that reads what the
// bridge publishes, and ovscan bridge with ovscan-sim as child processes.
#pragma once

#include <arpa/inet.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace ovtest {

// Every wait on the broker, the bridge or the engine ends by this; generous
// for a loaded machine, never reached when things work.
const int kDeadlineMs = 30000;

inline int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

inline bool PortAccepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Runs a shell command line; true when it exits 0.
inline bool Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits for a condition, looking again every few milliseconds; false at the deadline.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = kDeadlineMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        usleep(20000);
    }
    return true;
}

// The broker, with users and (when tls) a CA, a server certificate for
// 127.0.0.1 and a second CA that signed nothing of it.
class Broker {
public:
    // clientCertificates: the TLS listener takes only clients with a certificate of its CA.
    Broker(const std::string& folder, bool tls, bool clientCertificates = false)
        : m_folder(folder), m_tls(tls), m_clientCertificates(clientCertificates), m_port(FreeLoopbackPort())
    {
    }
    ~Broker() { Stop(); }

    // Users and their passwords, and the TLS files; false with *error.
    // acl: the lines of an ACL file (the consumer may read and write all); empty: none.
    bool Prepare(std::string* error, const std::string& acl = std::string())
    {
        m_acl = acl;
        std::remove((m_folder + "/broker.log").c_str());
        const std::string passwords = m_folder + "/passwords";
        if (!Shell("mosquitto_passwd -b -c '" + passwords + "' station s3cret") ||
            !Shell("mosquitto_passwd -b '" + passwords + "' consumer c0nsume")) {
            *error = "mosquitto_passwd failed";
            return false;
        }
        if (m_tls && !MakeCertificates()) {
            *error = "openssl could not make the test certificates";
            return false;
        }
        // Root hands the broker to this user, not to the mosquitto user
        // that could not read a 0700 folder.
        const passwd* user = getpwuid(geteuid());
        std::ofstream conf(m_folder + "/mosquitto.conf");
        conf << "listener " << m_port << " 127.0.0.1\n"
             << "allow_anonymous false\n"
             << "password_file " << passwords << "\n"
             << "persistence true\npersistence_location " << m_folder << "/\n"
             << "log_dest file " << m_folder << "/broker.log\n";
        if (user != nullptr)
            conf << "user " << user->pw_name << "\n";
        if (!acl.empty()) {
            std::ofstream(m_folder + "/acl") << acl << "\nuser consumer\ntopic readwrite #\n";
            conf << "acl_file " << m_folder << "/acl\n";
        }
        if (m_tls)
            conf << "cafile " << m_folder << "/ca.pem\ncertfile " << m_folder << "/server.pem\nkeyfile " << m_folder
                 << "/server.key\n"
                 << (m_clientCertificates ? "require_certificate true\n" : "");
        return conf.good();
    }

    // A port that another program took since it was chosen is given up for a
    // new one at the first start; a restart keeps its port, as the bridge's
    // URL names it.
    bool Start()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (StartOnce())
                return true;
            m_process.Finish(kDeadlineMs);
            if (m_started)
                return false;
            m_port = FreeLoopbackPort();
            std::string error;
            if (!Prepare(&error, m_acl))
                return false;
        }
        return false;
    }

    // As a service manager stops it: it saves its sessions and goes.
    void Stop()
    {
        m_process.Signal(SIGTERM);
        m_process.Finish(kDeadlineMs);
    }

    int Port() const { return m_port; }

private:
    // Started, and its own log says it listens (not another broker on the port).
    bool StartOnce()
    {
        const size_t before = Count(" running");
        const size_t errors = Count("Error: ");  // as in "Error: Address already in use"
        m_process.RunOnHost();
        if (!m_process.Start(MOSQUITTO_PATH, {"-c", m_folder + "/mosquitto.conf"}))
            return false;
        if (!WaitFor([&] { return Count(" running") > before || Count("Error: ") > errors; }) ||
            Count(" running") <= before || !PortAccepts(m_port))
            return false;
        m_started = true;
        return true;
    }

    // How often the log says this: " running" once a broker listens.
    size_t Count(const std::string& words) const
    {
        const std::string log = ReadText(m_folder + "/broker.log");
        size_t count = 0;
        for (size_t at = log.find(words); at != std::string::npos; at = log.find(words, at + 1))
            ++count;
        return count;
    }

public:
    std::string Url() const { return std::string(m_tls ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(m_port); }
    std::string Ca() const { return m_folder + "/ca.pem"; }
    std::string OtherCa() const { return m_folder + "/other-ca.pem"; }
    std::string ClientCert() const { return m_folder + "/client.pem"; }
    std::string ClientKey() const { return m_folder + "/client.key"; }

private:
    bool MakeCertificates()
    {
        const std::string f = "'" + m_folder + "'";
        const std::string quiet = " -subj '/CN=";
        return Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + f + "/ca.key -out " + f +
                     "/ca.pem" + quiet + "test CA'") &&
               Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + f + "/other-ca.key -out " + f +
                     "/other-ca.pem" + quiet + "another CA'") &&
               Shell("openssl req -newkey rsa:2048 -nodes -keyout " + f + "/server.key -out " + f + "/server.csr" +
                     quiet + "127.0.0.1'") &&
               Shell("printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > " + f + "/san.ext") &&
               Shell("openssl x509 -req -in " + f + "/server.csr -CA " + f + "/ca.pem -CAkey " + f +
                     "/ca.key -CAcreateserial -days 2 -extfile " + f + "/san.ext -out " + f + "/server.pem") &&
               Shell("openssl req -newkey rsa:2048 -nodes -keyout " + f + "/client.key -out " + f + "/client.csr" +
                     quiet + "station'") &&
               Shell("openssl x509 -req -in " + f + "/client.csr -CA " + f + "/ca.pem -CAkey " + f +
                     "/ca.key -CAcreateserial -days 2 -out " + f + "/client.pem");
    }

    std::string m_folder;    // its configuration, users, certificates, log and saved sessions
    bool m_tls;              // the listener takes TLS only
    bool m_clientCertificates;  // and clients with a certificate only
    int m_port;              // on 127.0.0.1
    std::string m_acl;       // the lines of its ACL file; empty: none
    bool m_started = false;  // it listened once: its port is the bridge's
    ChildProcess m_process;  // the running broker
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::string correlation;  // MQTT 5 correlation data
    nlohmann::json Json() const { return nlohmann::json::parse(payload, nullptr, false); }
};

// A consumer with a session the broker keeps (also across its restart), so
// that nothing published while it reconnects passes it by.
class Consumer {
public:
    Consumer(int port, const std::string& id, const std::string& topic, const std::string& caFile = std::string())
        : m_topic(topic)
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(id.c_str(), false, this);
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_username_pw_set(m_mosq, "consumer", "c0nsume");
        if (!caFile.empty())
            mosquitto_tls_set(m_mosq, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        mosquitto_connect_v5_callback_set(m_mosq, [](mosquitto* m, void* self, int rc, int, const mosquitto_property*) {
            auto* c = static_cast<Consumer*>(self);
            if (rc == 0)
                mosquitto_subscribe_v5(m, nullptr, c->m_topic.c_str(), 1, 0, nullptr);
        });
        mosquitto_subscribe_v5_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
            auto* c = static_cast<Consumer*>(self);
            std::lock_guard<std::mutex> lock(c->m_mutex);
            c->m_subscribed = true;
        });
        mosquitto_message_v5_callback_set(
            m_mosq, [](mosquitto*, void* self, const mosquitto_message* m, const mosquitto_property* props) {
                auto* c = static_cast<Consumer*>(self);
                Received r;
                r.topic = m->topic;
                r.payload.assign(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen));
                r.retained = m->retain;
                void* data = nullptr;
                uint16_t length = 0;
                if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &data, &length, false) && data) {
                    r.correlation.assign(static_cast<const char*>(data), length);
                    free(data);
                }
                std::lock_guard<std::mutex> lock(c->m_mutex);
                c->m_received.push_back(r);
            });
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        mosquitto_property* props = nullptr;
        mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 3600);
        mosquitto_connect_bind_v5(m_mosq, "127.0.0.1", port, 10, nullptr, props);
        mosquitto_property_free_all(&props);
        mosquitto_loop_start(m_mosq);
    }
    ~Consumer()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }

    bool WaitSubscribed()
    {
        return WaitFor([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_subscribed;
        });
    }

    std::vector<Received> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    bool Publish(const std::string& topic, const std::string& payload, bool retain = false)
    {
        return mosquitto_publish_v5(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                                    retain, nullptr) == MOSQ_ERR_SUCCESS;
    }

    // Publishes a request with a response topic and correlation data.
    bool Request(const std::string& topic, const std::string& payload, const std::string& responseTopic,
                 const std::string& correlation)
    {
        mosquitto_property* props = nullptr;
        mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<uint16_t>(correlation.size()));
        const int rc = mosquitto_publish_v5(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                            payload.data(), 1, false, props);
        mosquitto_property_free_all(&props);
        return rc == MOSQ_ERR_SUCCESS;
    }

private:
    std::string m_topic;                // what it subscribes to
    mosquitto* m_mosq = nullptr;        // its client
    std::mutex m_mutex;                 // what follows
    bool m_subscribed = false;          // the broker granted the subscription
    std::vector<Received> m_received;   // every message, as it came
};

}  // namespace ovtest
