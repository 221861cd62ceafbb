// Message queues and power notifications. The host plays the power manager:
// each broadcast puts one record in every registered queue. A registration
// is the queue's writer, so a queue without one has nothing more to read.
#include "PlatformInternal.h"

#include "ovplatform.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace ovplatform {
namespace {

// Keeps message queues in memory and feeds them with power records sent by the host.
// CreateMsgQueue makes a queue, RequestPowerNotifications attaches a registration to it, and a
// broadcast copies its bytes into the queue behind each listed registration, where ReadMsgQueue
// takes them oldest first. A registration shares ownership of its queue, so the queue object can
// outlive its handle until the registration is stopped. The manager and every queue have a lock of
// their own; where both are held, the manager's is taken first.
const DWORD kMaxQueueMessages = 4096;          // largest dwMaxMessages accepted
const DWORD kMaxQueueMessageBytes = 64 * 1024;  // largest cbMaxMessage accepted
const DWORD kKnownQueueFlags = 0x3;             // no-precommit and allow-broken: accepted, change nothing here
const uint32_t kBroadcastRecordBytes = 20;      // the record OVPlatformPowerBroadcast sends

class MessageQueue : public HandleObject {
public:
    explicit MessageQueue(const MSGQUEUEOPTIONS& options)
        : HandleObject(HandleKind::MessageQueue), m_dwMaxMessages(options.dwMaxMessages),
          m_cbMaxMessage(options.cbMaxMessage), m_bReadAccess(options.bReadAccess != FALSE)
    {
    }

    bool CanRead() const { return m_bReadAccess; }

    // Queues one record; false when the queue is closed, full, or the record too large.
    bool Put(const BYTE* pData, uint32_t cbData)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A registration can still lead here after the queue was closed, hence the first test. A
        // full queue refuses the new record and keeps the old ones.
        if (m_bClosed || cbData > m_cbMaxMessage || m_records.size() >= m_dwMaxMessages)
            return false;
        m_records.emplace_back(pData, pData + cbData);
        m_changed.notify_one();
        return true;
    }

    // The next record, waiting up to dwTimeout; FALSE with the reason otherwise.
    BOOL Take(BYTE* pBuffer, DWORD cbBuffer, DWORD* pcbRead, DWORD dwTimeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // With no registration the wait ends at once, even for INFINITE, since nothing could
        // arrive. Records already queued keep the queue ready after the last writer has left.
        auto ready = [this] { return !m_records.empty() || m_bClosed || m_nWriters == 0; };
        bool bReady = true;
        if (dwTimeout == INFINITE)
            m_changed.wait(lock, ready);
        else
            bReady = m_changed.wait_until(lock, Deadline(dwTimeout), ready);
        if (!bReady) {
            SetLastError(ERROR_TIMEOUT);
            return FALSE;
        }
        // Tested after the wait, so records left behind by a departed writer are still handed out
        // before the reader is told of the disconnection.
        if (m_records.empty()) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);  // no writer left, or the queue closed
            return FALSE;
        }
        std::vector<BYTE> record = std::move(m_records.front());
        m_records.pop_front();
        if (record.size() > cbBuffer) {
            SetLastError(kErrorInsufficientBuffer);  // the record is dropped
            return FALSE;
        }
        // A record may have no bytes, and pBuffer may then be null, so memcpy is skipped.
        if (!record.empty())
            memcpy(pBuffer, record.data(), record.size());
        *pcbRead = static_cast<DWORD>(record.size());
        return TRUE;
    }

    void AddWriter()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nWriters;
    }

    void RemoveWriter()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nWriters;
        // Readers blocked in Take must test the writer count again; without this an INFINITE wait
        // would sleep on after the last registration stopped.
        m_changed.notify_all();
    }

    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_bClosed;
    }

    // Drops the unread records and wakes every waiting reader, which then finds the queue empty
    // and fails with ERROR_PIPE_NOT_CONNECTED.
    BOOL OnClose() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
        m_records.clear();
        m_changed.notify_all();
        return TRUE;
    }

private:
    const DWORD m_dwMaxMessages;              // records the queue holds at most
    const DWORD m_cbMaxMessage;               // largest record, bytes
    const bool m_bReadAccess;                 // this handle reads
    std::mutex m_mutex;                       // guards the fields below
    std::condition_variable m_changed;        // a record came, a writer left or the queue closed
    std::deque<std::vector<BYTE>> m_records;  // oldest first
    int m_nWriters = 0;                       // registrations feeding the queue
    bool m_bClosed = false;                   // CloseMsgQueue was called
};

// Counts as one writer of its queue from construction until OnClose. OnClose must run once per
// registration, or the writer count no longer matches the registrations.
class PowerRegistration : public HandleObject {
public:
    explicit PowerRegistration(std::shared_ptr<MessageQueue> queue)
        : HandleObject(HandleKind::PowerRegistration), m_queue(std::move(queue))
    {
        m_queue->AddWriter();
    }

    MessageQueue& Queue() const { return *m_queue; }

    BOOL OnClose() override
    {
        m_queue->RemoveWriter();
        return TRUE;
    }

private:
    std::shared_ptr<MessageQueue> m_queue;  // where the records go
};

// The live registrations, in the order they were made.
struct PowerManager {
    std::mutex mutex;                                               // guards the fields below
    std::vector<std::shared_ptr<PowerRegistration>> registrations;  // live registrations
};

PowerManager& Manager()
{
    static PowerManager* manager = new PowerManager;  // never destroyed, like the handles
    return *manager;
}

std::atomic<bool> g_bNotificationsAvailable{true};  // RequestPowerNotifications may succeed

// dwSize must match the structure exactly, both limits must be above zero, and a flag outside the
// known two bits, such as 0x4, is refused.
bool ValidOptions(const MSGQUEUEOPTIONS* pOptions)
{
    return pOptions != nullptr && pOptions->dwSize == sizeof(MSGQUEUEOPTIONS) &&
           (pOptions->dwFlags & ~kKnownQueueFlags) == 0 && pOptions->dwMaxMessages > 0 &&
           pOptions->dwMaxMessages <= kMaxQueueMessages && pOptions->cbMaxMessage > 0 &&
           pOptions->cbMaxMessage <= kMaxQueueMessageBytes;
}

// Returns the number of registrations whose queue accepted the record. A queue registered twice
// gets the record twice and counts as two.
int Broadcast(const BYTE* pData, uint32_t cbData)
{
    // The list is copied so that the records are queued without the manager's lock. The shared
    // pointers keep a registration alive if it is stopped meanwhile; its queue may then still get
    // this record.
    std::vector<std::shared_ptr<PowerRegistration>> registrations;
    {
        std::lock_guard<std::mutex> lock(Manager().mutex);
        registrations = Manager().registrations;
    }
    int nDelivered = 0;
    for (const auto& registration : registrations) {
        if (registration->Queue().Put(pData, cbData))
            ++nDelivered;
    }
    return nDelivered;
}

}  // namespace
}  // namespace ovplatform

using namespace ovplatform;

HANDLE CreateMsgQueue(LPCWSTR pszName, MSGQUEUEOPTIONS* pOptions)
{
    // A name is reported as ERROR_NOT_SUPPORTED even when the options are invalid too.
    if (pszName != nullptr || !ValidOptions(pOptions)) {
        SetLastError(pszName != nullptr ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return RegisterHandle(std::make_shared<MessageQueue>(*pOptions));
}

BOOL ReadMsgQueue(HANDLE hQueue, LPVOID pBuffer, DWORD cbBuffer, LPDWORD pcbRead, DWORD dwTimeout,
                  DWORD* pdwFlags)
{
    // The results are cleared before any check, so a failed read leaves a count of 0.
    if (pcbRead != nullptr)
        *pcbRead = 0;
    if (pdwFlags != nullptr)
        *pdwFlags = 0;
    auto queue = Lookup<MessageQueue>(hQueue, HandleKind::MessageQueue);
    if (!queue)
        return FALSE;
    if (!queue->CanRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A null buffer of size 0 passes, but only an empty record fits it; Take drops a longer one.
    if ((pBuffer == nullptr && cbBuffer > 0) || pcbRead == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return queue->Take(static_cast<BYTE*>(pBuffer), cbBuffer, pcbRead, dwTimeout);
}

BOOL CloseMsgQueue(HANDLE hQueue)
{
    std::shared_ptr<HandleObject> queue = TakeHandle(hQueue, HandleKind::MessageQueue);
    return queue ? queue->OnClose() : FALSE;
}

HANDLE RequestPowerNotifications(HANDLE hQueue, DWORD)
{
    if (!g_bNotificationsAvailable.load()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto queue = Lookup<MessageQueue>(hQueue, HandleKind::MessageQueue);
    if (!queue)
        return nullptr;
    // The constructor takes the queue's lock to add the writer, and does so before the manager's
    // lock is taken.
    auto registration = std::make_shared<PowerRegistration>(queue);
    std::lock_guard<std::mutex> lock(Manager().mutex);
    Manager().registrations.push_back(registration);
    return RegisterHandle(registration);
}

DWORD StopPowerNotifications(HANDLE hRegistration)
{
    std::shared_ptr<HandleObject> object = TakeHandle(hRegistration, HandleKind::PowerRegistration);
    if (!object)
        return ERROR_INVALID_HANDLE;
    {
        // The registration leaves the list before its writer is removed, so a broadcast that
        // starts later no longer finds it. The lock is released before OnClose takes the queue's.
        std::lock_guard<std::mutex> lock(Manager().mutex);
        auto& registrations = Manager().registrations;
        for (auto it = registrations.begin(); it != registrations.end(); ++it) {
            if (it->get() == object.get()) {
                registrations.erase(it);
                break;
            }
        }
    }
    object->OnClose();
    return ERROR_SUCCESS;
}

extern "C" {

OVPLATFORM_API int OVPlatformPowerBroadcast(uint32_t message, uint32_t flags)
{
    // Bytes other than Message and Flags stay zero.
    BYTE record[kBroadcastRecordBytes] = {};
    memcpy(record + offsetof(POWER_BROADCAST, Message), &message, 4);
    memcpy(record + offsetof(POWER_BROADCAST, Flags), &flags, 4);
    return Broadcast(record, sizeof record);
}

OVPLATFORM_API int OVPlatformPowerBroadcastRaw(const void* pData, uint32_t cbData)
{
    // Null with a length of 0 is allowed and sends an empty record. A record too long for a queue
    // is refused by that queue alone.
    if (pData == nullptr && cbData > 0)
        return 0;
    return Broadcast(static_cast<const BYTE*>(pData), cbData);
}

OVPLATFORM_API void OVPlatformSetPowerNotificationsAvailable(int bAvailable)
{
    // Affects later requests; registrations already made go on receiving.
    g_bNotificationsAvailable.store(bAvailable != 0);
}

OVPLATFORM_API int OVPlatformPowerRegistrations(void)
{
    std::lock_guard<std::mutex> lock(Manager().mutex);
    int n = 0;
    for (const auto& registration : Manager().registrations) {
        // Closing a queue does not remove its registrations from the list, so those are passed
        // over in the count.
        if (registration->Queue().IsOpen())
            ++n;
    }
    return n;
}

}  // extern "C"
