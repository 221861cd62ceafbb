/*
 * Moves barcodes from the caller's thread to an MQTT broker by way of a disk queue. Take numbers
 * and queues a barcode and wakes PublishLoop, which connects, sends and reconnects; OnPublished,
 * on libmosquitto's thread, takes acknowledged records off the queue. Remote requests go the other
 * way: OnMessage makes a job of each, RequestLoop runs it, and the reply leaves through m_outbox.
 * The threads share their state under m_mutex and wake each other through m_changed. The order of
 * calls is Open, Start, Take as often as needed, then Stop.
 */
#include "Bridge.h"

#include <mosquitto.h>

#include <chrono>

#include <nlohmann/json.hpp>

namespace ovbridge {
namespace {

using Clock = std::chrono::steady_clock;

// Barcodes sent and not yet acknowledged, at most: enough to fill a slow
// link's round trip, few enough that a reconnection sends little twice.
const size_t kWindow = 32;
// How long the broker gets to answer a connection, ms.
const int kConnackMs = 10000;
// Between two attempts to reach the broker.
const auto kRetry = std::chrono::seconds(1);

}  // namespace

Bridge::Bridge(BridgeSettings settings) : m_settings(std::move(settings))
{
    m_status.station = m_settings.station;
    m_status.toolVersion = m_settings.toolVersion;
}

Bridge::~Bridge()
{
    Stop(0);
}

bool Bridge::Open(std::string* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The sequence file first: its lock keeps a second bridge off the queue.
    if (!m_sequences.Open(m_settings.sequencePath, 0, error) ||
        !m_queue.Open(m_settings.queuePath, m_settings.queueCapacity, m_settings.fullPolicy, error))
        return false;
    // Take queues a record before it commits the number, so after a crash between the two the
    // queue can hold a number that the sequence file does not know. Without this step that number
    // could be given out twice.
    m_sequences.RaiseAbove(m_queue.LastSequence());
    return true;
}

void Bridge::Start(RequestHandler handler, std::function<void(const std::string&)> say,
                   std::function<void(BridgeFailure, const std::string&)> failed)
{
    // Set before the threads start, because they read these without further care. say may be
    // called with m_mutex held, so it must not call a bridge method that locks; failed is called
    // without the lock.
    m_handler = std::move(handler);
    m_say = std::move(say);
    m_failed = std::move(failed);
    m_publisher = std::thread(&Bridge::PublishLoop, this);
    m_requests = std::thread(&Bridge::RequestLoop, this);
}

bool Bridge::Take(const std::string& json)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string error;
    QueuedRecord record;
    // With sequence 7, station dock and json {"code":"x"}, the payload becomes
    // {"sequence":7,"station":"dock","code":"x"}: substr(1) drops the opening brace and keeps the
    // closing one. An empty object, {}, has length 2 and only adds the closing brace.
    record.sequence = m_sequences.Next();
    // The sequence first: the queue finds it there when it reads the file again.
    record.payload = "{\"sequence\":" + std::to_string(record.sequence) +
                     ",\"station\":" + nlohmann::json(m_settings.station).dump() +
                     (json.size() > 2 ? "," + json.substr(1) : std::string("}"));
    bool dropped = false;
    const bool queued = m_queue.Append(record, &dropped, &error);
    // m_next is an index, so it shifts with the records: at 3 in a queue of 5, losing the front
    // makes index 2 the next to send. At 0 the new front is the next to send and the index stays
    // right.
    if (dropped && queued && m_next > 0)
        --m_next;  // drop-oldest took the front away, sent or not
    if (dropped && m_say)
        m_say("the queue is full (" + std::to_string(m_settings.queueCapacity) + " barcodes): " +
              (queued ? "dropped the oldest, " + std::to_string(m_queue.At(0).sequence - 1) + " and before"
                      : "dropped barcode " + std::to_string(record.sequence)));
    // A record dropped by the policy is no disk failure, and the bridge goes on.
    if (!queued && !dropped)
        FailLocked(BridgeFailure::Disk, error);
    // Committed once queued (a dropped barcode keeps its number too: the gap shows the drop).
    if ((queued || dropped) && !m_sequences.Commit(record.sequence, &error))
        FailLocked(BridgeFailure::Disk, error);
    if (queued)
        ++m_taken;
    m_changed.notify_all();
    return queued;
}

void Bridge::SetLine(bool back, const std::string& engineVersion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status.line = back ? StationStatus::Line::Back : StationStatus::Line::Lost;
    if (!engineVersion.empty())
        m_status.engineVersion = engineVersion;
    m_statusDirty = true;
    m_changed.notify_all();
}

void Bridge::RunOnEngineThread(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
    m_changed.notify_all();
}

// Must not be called on either of the bridge's own threads, since it joins both. The inner block
// gives up the lock before the joins because the threads need it to finish.
void Bridge::Stop(int waitMs)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
        // The offline status and what is in flight get their acknowledgement, or the time is up.
        m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            // Without a connection, or after a failure, no more acknowledgements are to be
            // expected, so the wait ends early. m_next at the end of the queue means that nothing
            // is left to send.
            return !m_publisher.joinable() || m_failure != BridgeFailure::None || m_connection == nullptr ||
                   (m_offlineSent && m_statusAcked && m_inFlight.empty() && m_next >= m_queue.Size());
        });
        // Jobs not yet begun are discarded; one that is running finishes before the join below
        // returns.
        m_jobs.clear();
        m_failureReported = true;  // the command is ending: no one to tell
        m_over = true;
        m_changed.notify_all();
    }
    if (m_publisher.joinable())
        m_publisher.join();
    if (m_requests.joinable())
        m_requests.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string error;
    if (!m_queue.Compact(&error) && m_say)
        m_say(error);
}

uint64_t Bridge::Taken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_taken;
}

uint64_t Bridge::Acknowledged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acknowledged;
}

size_t Bridge::Queued() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.Size();
}

BridgeFailure Bridge::Failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

void Bridge::FailLocked(BridgeFailure failure, const std::string& why)
{
    // The first failure stays. It ends PublishLoop, while Take still queues what it is given.
    if (m_failure != BridgeFailure::None)
        return;
    m_failure = failure;
    m_failureWhy = why;
    m_changed.notify_all();
}

std::string Bridge::StatusJson(const char* state) const
{
    // Works on a copy, with the two numbers read at this moment; the caller holds m_mutex.
    StationStatus status = m_status;
    status.lastSequence = m_sequences.Last();
    status.queued = m_queue.Size();
    return status.Json(state);
}

void Bridge::OnPublished(int mid, int reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (mid == m_statusMid) {
        m_statusAcked = true;
        m_changed.notify_all();
        return;
    }
    auto sent = m_inFlight.find(mid);
    if (sent == m_inFlight.end())
        return;  // a reply: sent once, not tracked
    const uint64_t sequence = sent->second;
    m_inFlight.erase(sent);
    // In MQTT 5 the reason codes from 0x80 up are failures; 0x10, no matching subscribers, still
    // counts as success. A refused barcode stays in the queue.
    if (reason >= 0x80) {
        FailLocked(BridgeFailure::Refused, "the broker refused barcode " + std::to_string(sequence) + " on " +
                                               Topic("barcode") + ": " + mosquitto_reason_string(reason) +
                                               " (does its ACL let this station write there?)");
        return;
    }
    // One acknowledgement can remove no record or several. With 5, 6 and 7 sent, m_next is 3:
    // acknowledging 6 first removes none, then 5 removes both, and m_next becomes 1, just past 7.
    // A barcode that drop-oldest already took away removes nothing by itself.
    const size_t before = m_queue.Size();
    std::string error;
    if (!m_queue.Acknowledge(sequence, &error))
        FailLocked(BridgeFailure::Disk, error);
    const size_t removed = before - m_queue.Size();
    m_next = m_next > removed ? m_next - removed : 0;
    ++m_acknowledged;
    m_changed.notify_all();
}

void Bridge::OnMessage(const IncomingMessage& message)
{
    if (!m_settings.remoteConfig)
        return;
    if (message.topic != Topic("set") && message.topic != m_settings.fleetTopic)
        return;
    const std::string topic = message.responseTopic.empty() ? Topic("result") : message.responseTopic;
    // The job keeps its own copies, as it runs later on the request thread. The handler runs
    // without m_mutex, which is taken only to hand over the reply.
    RunOnEngineThread([this, message, topic] {
        Outgoing reply;
        reply.topic = topic;
        reply.payload = m_handler ? m_handler(message.payload) : std::string("{}");
        reply.correlation = message.correlation;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outbox.push_back(reply);
        m_changed.notify_all();
    });
}

void Bridge::RequestLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_over || !m_jobs.empty(); });
        if (m_over)
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Jobs take m_mutex themselves, and a slow one must not hold up Take.
        lock.unlock();
        job();
        lock.lock();
    }
}

// Sends what waits: the status when it changed, replies, then barcodes in
// order while the window has room.
void Bridge::SendLocked()
{
    // No online status once stopping: it would replace the retained offline one.
    if (m_statusDirty && !m_stopping) {
        int mid = 0;
        if (m_connection->Publish(Topic("status"), StatusJson("online"), true, &mid)) {
            m_statusMid = mid;
            m_statusAcked = false;
            m_statusDirty = false;
        }
    }
    while (!m_outbox.empty()) {
        const Outgoing& reply = m_outbox.front();
        int mid = 0;
        if (!m_connection->Publish(reply.topic, reply.payload, reply.retain, &mid, reply.correlation))
            break;
        m_outbox.pop_front();
    }
    // Publish and the entry in m_inFlight share one hold of m_mutex, so OnPublished cannot look
    // for a message id before it is there. With 50 queued, 32 go out and m_next stays at 32 until
    // an acknowledgement makes room.
    while (m_inFlight.size() < kWindow && m_next < m_queue.Size()) {
        const QueuedRecord& record = m_queue.At(m_next);
        int mid = 0;
        if (!m_connection->Publish(Topic("barcode"), record.payload, false, &mid))
            break;  // the connection is going; its loss is reported
        m_inFlight[mid] = record.sequence;
        ++m_next;
    }
}

void Bridge::PublishLoop()
{
    const Clock::time_point started = Clock::now();
    std::string lastWait;  // the last reason given for waiting, said once
    MqttConnection::Events events;
    events.published = [this](int mid, int reason) { OnPublished(mid, reason); };
    events.lost = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connectionLost = true;
        m_changed.notify_all();
    };
    events.message = [this](const IncomingMessage& message) { OnMessage(message); };

    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_failure == BridgeFailure::None && !m_over) {
        if (m_connectionLost) {
            // Everything in flight goes again on the next connection, from the front of the queue.
            std::unique_ptr<MqttConnection> dead = std::move(m_connection);
            m_connectionLost = false;
            // Cleared before the lock is released, so that a late acknowledgement from the dead
            // connection finds no entry.
            m_inFlight.clear();
            m_next = 0;
            m_statusMid = -1;
            m_statusDirty = true;
            lock.unlock();
            dead.reset();  // joins libmosquitto's thread, whose callbacks take the lock
            if (m_say)
                m_say("lost the broker; barcodes are kept on disk until it is back");
            lock.lock();
            continue;
        }
        if (m_connection == nullptr) {
            if (m_stopping)
                break;
            ConnectionSettings settings = m_settings.connection;
            settings.willTopic = Topic("status");
            // The broker holds the will from the connection on, so its numbers are those of this
            // moment.
            settings.willPayload = StatusJson("offline");
            // Connecting can take seconds, and Take would be stalled for as long as the lock was
            // held.
            lock.unlock();
            ConnectFailure failure = ConnectFailure::None;
            std::string error;
            std::unique_ptr<MqttConnection> connection =
                MqttConnection::Connect(settings, events, kConnackMs, &failure, &error);
            lock.lock();
            if (connection) {
                m_connection = std::move(connection);
                m_everConnected = true;
                m_statusDirty = true;
                m_next = 0;
                m_inFlight.clear();
                if (m_settings.remoteConfig) {
                    m_connection->Subscribe(Topic("set"));
                    if (!m_settings.fleetTopic.empty())
                        m_connection->Subscribe(m_settings.fleetTopic);
                }
                if (m_say)
                    m_say("connected to the broker; " + std::to_string(m_queue.Size()) + " barcode(s) queued");
                lastWait.clear();
                // Back to the top, because a stop or a loss may have come while the lock was free.
                continue;
            }
            // These two end the bridge at once; other failures are tried again after kRetry.
            if (failure == ConnectFailure::Tls || failure == ConnectFailure::Refused) {
                FailLocked(failure == ConnectFailure::Tls ? BridgeFailure::Tls : BridgeFailure::Refused, error);
                break;
            }
            const int timeout = m_settings.connectTimeoutS;
            // The limit covers the first connection only; after one success the bridge waits for
            // the broker without limit.
            if (!m_everConnected && timeout > 0 && Clock::now() - started >= std::chrono::seconds(timeout)) {
                FailLocked(BridgeFailure::Unreachable,
                           error + " (for " + std::to_string(timeout) + " s, --connect-timeout)");
                break;
            }
            if (error != lastWait && m_say)
                m_say("waiting for the broker: " + error + " (barcodes are kept on disk)");
            lastWait = error;
            // A new barcode notifies this too, but the predicate keeps the pause whole; Stop cuts
            // it short.
            m_changed.wait_for(lock, kRetry, [&] { return m_stopping || m_over; });
            continue;
        }
        SendLocked();
        if (m_stopping && !m_offlineSent) {
            int mid = 0;
            if (m_connection->Publish(Topic("status"), StatusJson("offline"), true, &mid)) {
                // From here on, the acknowledgement of an earlier online status no longer sets
                // m_statusAcked.
                m_statusMid = mid;
                m_statusAcked = false;
            }
            m_offlineSent = true;
        }
        // The lock has been held since the loop's condition was last read, so no change slips by
        // unseen. A spurious wake-up only goes round once more.
        m_changed.wait(lock);
    }
    // With m_connection null, the notify below lets a waiting Stop see that nothing more will be
    // acknowledged.
    std::unique_ptr<MqttConnection> last = std::move(m_connection);
    const bool failed = m_failure != BridgeFailure::None && !m_failureReported;
    m_failureReported = true;
    const BridgeFailure failure = m_failure;
    const std::string why = m_failureWhy;
    m_changed.notify_all();
    // Destroying the connection joins a thread whose callbacks take the lock, and the failed
    // callback may query the bridge, so both happen unlocked.
    lock.unlock();
    if (last && m_offlineSent)
        last->Close();
    last.reset();
    if (failed && m_failed)
        m_failed(failure, why);
}

}  // namespace ovbridge
