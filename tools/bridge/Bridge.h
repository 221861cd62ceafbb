// A station's barcodes to the broker, none lost: each is numbered and queued
// on disk before Take returns, sent in order, and leaves the queue when the
// broker acknowledged it. The station's state goes out retained, with a last
// will that says offline; remote requests, when allowed, are run one at a
// time on a thread of their own and answered to their response topic.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DiskQueue.h"
#include "MqttConnection.h"
#include "SequenceStore.h"
#include "StationStatus.h"

namespace ovbridge {

// Why a bridge gave up; the command turns each into an exit code.
enum class BridgeFailure {
    None,
    Unreachable,  // no broker within the connect time-out
    Tls,          // the broker's certificate, or ours, was not accepted
    Refused,      // the broker refused the credentials, or a barcode
    Disk          // the queue or the sequence file cannot be written
};

struct BridgeSettings {
    ConnectionSettings connection;  // the broker and how to log in
    std::string prefix = "ovscan";  // the first level of every topic
    std::string station;            // the second
    std::string fleetTopic;         // remote requests for every station; empty: none
    bool remoteConfig = false;      // requests are taken at all
    std::string queuePath;          // the queue file
    std::string sequencePath;       // the file of the next sequence number
    size_t queueCapacity = 100000;  // records at most
    FullPolicy fullPolicy = FullPolicy::DropNewest;
    int connectTimeoutS = 0;        // the first connection must come within this; 0: wait for ever
    std::string toolVersion;        // in the status
};

// A remote request's answer, as JSON text; runs on the request thread.
using RequestHandler = std::function<std::string(const std::string& payload)>;

class Bridge {
public:
    explicit Bridge(BridgeSettings settings);
    ~Bridge();

    // Opens the queue and the sequence file; false with *error.
    bool Open(std::string* error);
    // Starts the threads; say is told what a user should know (connected,
    // lost, waiting); failed when the bridge gives up, on the bridge's thread.
    void Start(RequestHandler handler, std::function<void(const std::string&)> say,
               std::function<void(BridgeFailure, const std::string&)> failed);

    // On the library's reader thread: numbers the barcode (the fields of
    // json, a JSON object) and queues it; returns once it is on the disk.
    // false when it could not be queued (full under drop-newest, or the disk).
    bool Take(const std::string& json);

    // The engine's line and its version text, for the status.
    void SetLine(bool back, const std::string& engineVersion);
    // Runs a job on the request thread, after the requests before it (the
    // engine answers one transaction at a time).
    void RunOnEngineThread(std::function<void()> job);

    // Publishes offline, sends what is queued and waits up to waitMs for the
    // broker to acknowledge it, and disconnects; what is not acknowledged
    // stays queued.
    void Stop(int waitMs);

    std::string Topic(const std::string& leaf) const { return m_settings.prefix + "/" + m_settings.station + "/" + leaf; }
    uint64_t Taken() const;
    uint64_t Acknowledged() const;
    size_t Queued() const;
    BridgeFailure Failure() const;

private:
    void PublishLoop();
    void RequestLoop();
    bool ConnectLocked(std::unique_lock<std::mutex>& lock);
    void SendLocked();
    std::string StatusJson(const char* state) const;
    void OnPublished(int mid, int reason);
    void OnMessage(const IncomingMessage& message);
    void FailLocked(BridgeFailure failure, const std::string& why);

    struct Outgoing {
        std::string topic;
        std::string payload;
        std::string correlation;
        bool retain = false;
    };

    const BridgeSettings m_settings;      // as given
    mutable std::mutex m_mutex;           // everything below
    std::condition_variable m_changed;    // a barcode, an ack, a loss, a reply or stop
    DiskQueue m_queue;                    // taken, not yet acknowledged
    SequenceStore m_sequences;            // the station's numbering
    std::unique_ptr<MqttConnection> m_connection;  // null while the broker is away
    bool m_connectionLost = false;        // the current connection ended: make a new one
    bool m_everConnected = false;         // a first connection was made
    size_t m_next = 0;                    // index in the queue of the next record to send
    std::map<int, uint64_t> m_inFlight;   // message id of a barcode sent, and its sequence
    int m_statusMid = -1;                 // the message id of the last status sent
    bool m_statusAcked = false;           // the broker has the last status
    bool m_statusDirty = true;            // the status changed since it was sent
    std::deque<Outgoing> m_outbox;        // replies waiting for the connection
    StationStatus m_status;               // the engine's line and versions; numbers filled in when sent
    uint64_t m_taken = 0;                 // barcodes taken since the start
    uint64_t m_acknowledged = 0;          // barcodes the broker acknowledged since the start
    bool m_stopping = false;              // Stop was called
    bool m_offlineSent = false;           // Stop: the offline status was published
    BridgeFailure m_failure = BridgeFailure::None;  // why the bridge gave up
    std::string m_failureWhy;             // in words
    bool m_failureReported = false;       // the command was told, or needs no telling
    bool m_over = false;                  // Stop is done waiting: the threads end
    std::deque<std::function<void()>> m_jobs;  // for the request thread
    RequestHandler m_handler;             // answers a remote request
    std::function<void(const std::string&)> m_say;                   // tells the user
    std::function<void(BridgeFailure, const std::string&)> m_failed;  // tells the command it is over
    std::thread m_publisher;              // runs PublishLoop
    std::thread m_requests;               // runs RequestLoop
};

}  // namespace ovbridge
