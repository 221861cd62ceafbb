// bridge: the engine listened to as scan --listen does, each barcode queued
// on disk and published to an MQTT broker, the station's state retained
// beside it, and remote requests answered when allowed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Bridge.h"
#include "Commands.h"
#include "Delivery.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "RemoteRequest.h"
#include "Session.h"
#include "Utf16Text.h"
#include "ovscanner_version.h"

namespace ovscan {
namespace {

// How long a stopping bridge waits for the broker to take what is in flight, ms.
const int kStopWaitMs = 3000;
// Between two attempts to open an engine that failed, s.
const int kEngineRetryS = 2;

// The folder of the queue when --queue is not given: systemd's state
// directory, else the user's.
std::string StateFolder()
{
    const char* state = std::getenv("STATE_DIRECTORY");
    if (state != nullptr && state[0] == '/')
        return std::string(state).substr(0, std::string(state).find(':'));
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/ovscan";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] != 0 ? home : ".") + "/.local/state/ovscan";
}

// The password from its file (the first line) or the environment; false after saying why not.
bool ReadPassword(const BridgeOptions& options, std::string* password)
{
    if (!options.passwordFile.empty()) {
        std::ifstream file(options.passwordFile);
        if (!file.is_open())
            return Complain("cannot read --password-file " + options.passwordFile + ": " + std::strerror(errno));
        std::getline(file, *password);
        if (!password->empty() && password->back() == '\r')
            password->pop_back();
        return true;
    }
    const char* variable = std::getenv("OVSCAN_MQTT_PASSWORD");
    if (variable != nullptr)
        *password = variable;
    return true;
}

bool MakeSettings(const Options& options, ovbridge::BridgeSettings* settings)
{
    const BridgeOptions& b = options.bridge;
    std::string error;
    if (!ovbridge::ParseBrokerUrl(b.broker, &settings->connection.url, &error))
        return Complain(error);
    settings->connection.clientId = "ovscan-bridge-" + b.station;
    settings->connection.username = b.username;
    if (!b.username.empty() && !ReadPassword(b, &settings->connection.password))
        return false;
    settings->connection.caFile = b.caFile;
    settings->connection.certFile = b.certFile;
    settings->connection.keyFile = b.keyFile;
    settings->prefix = b.topicPrefix;
    settings->station = b.station;
    settings->fleetTopic = b.fleetTopic;
    settings->remoteConfig = b.remoteConfig;
    settings->queuePath = b.queueFile;
    if (settings->queuePath.empty()) {
        const std::string folder = StateFolder();
        std::error_code made;
        std::filesystem::create_directories(folder, made);
        settings->queuePath = folder + "/" + b.station + ".queue";
    }
    const std::string base = settings->queuePath.size() > 6 &&
                                     settings->queuePath.compare(settings->queuePath.size() - 6, 6, ".queue") == 0
                                 ? settings->queuePath.substr(0, settings->queuePath.size() - 6)
                                 : settings->queuePath;
    settings->sequencePath = base + ".seq";
    settings->queueCapacity = static_cast<size_t>(b.queueSize);
    settings->fullPolicy =
        b.queueFull == "drop-oldest" ? ovbridge::FullPolicy::DropOldest : ovbridge::FullPolicy::DropNewest;
    settings->connectTimeoutS = b.connectTimeoutS;
    settings->toolVersion = OVSCANNER_VERSION;
    return true;
}

int ExitFor(ovbridge::BridgeFailure failure)
{
    switch (failure) {
    case ovbridge::BridgeFailure::None: return kExitOk;
    case ovbridge::BridgeFailure::Unreachable: return kExitBrokerAbsent;
    case ovbridge::BridgeFailure::Refused: return kExitBrokerRefused;
    case ovbridge::BridgeFailure::Tls: return kExitBrokerTls;
    case ovbridge::BridgeFailure::Disk: return kExitFailure;
    }
    return kExitFailure;
}

// The engine's version text, read on the bridge's request thread after each open.
std::string EngineVersion()
{
    OVWCHAR text[OVSCANNER_REPLY_CHARS] = {0};
    if (OVScannerGetVersion(text) != 1)
        return std::string();
    text[OVSCANNER_REPLY_CHARS - 1] = 0;
    return Printable(text);
}

// Tells the bridge each time the library opened the engine (its line is
// back) and each time the line went away.
class LineWatcher {
public:
    explicit LineWatcher(ovbridge::Bridge& bridge) : m_bridge(bridge), m_thread(&LineWatcher::Run, this) {}
    ~LineWatcher()
    {
        {
            std::lock_guard<std::mutex> lock(g_session.mutex);
            m_quit = true;
            g_session.changed.notify_all();
        }
        m_thread.join();
    }

private:
    void Run()
    {
        int opens = 0;
        bool lost = false;
        std::unique_lock<std::mutex> lock(g_session.mutex);
        for (;;) {
            g_session.changed.wait(lock, [&] { return m_quit || g_session.opens != opens || g_session.lost != lost; });
            if (m_quit)
                return;
            const bool opened = g_session.opens != opens;
            opens = g_session.opens;
            lost = g_session.lost;
            lock.unlock();
            if (lost)
                m_bridge.SetLine(false, std::string());
            else if (opened)
                m_bridge.RunOnEngineThread([this] { m_bridge.SetLine(true, EngineVersion()); });
            lock.lock();
        }
    }

    ovbridge::Bridge& m_bridge;  // told of the line
    bool m_quit = false;         // under the session's lock: Run ends
    std::thread m_thread;        // runs Run
};

}  // namespace

int RunBridge(const Options& options, ovtools::LineRelay& relay, Clock::time_point start)
{
    ovbridge::BridgeSettings settings;
    if (!MakeSettings(options, &settings))
        return kExitUsage;
    ovbridge::Bridge bridge(settings);
    std::string error;
    if (!bridge.Open(&error))
        return Fail(kExitFailure, error);
    ovbridge::BridgeFailure failure = ovbridge::BridgeFailure::None;
    std::mutex failureMutex;
    const std::string station = settings.station;
    // A stop ends a profile between two settings, rather than after all of them.
    bridge.Start([station](const std::string& payload) { return ovbridge::AnswerRequest(payload, station, StopRequested); },
                 [](const std::string& notice) { Complain("bridge: " + notice); },
                 [&](ovbridge::BridgeFailure why, const std::string& words) {
                     Complain("bridge: " + words);
                     {
                         std::lock_guard<std::mutex> lock(failureMutex);
                         failure = why;
                     }
                     RequestStop();
                 });
    std::fprintf(stderr, "ovscan: bridge: station %s, queue %s (%zu barcode(s) waiting)\n", station.c_str(),
                 settings.queuePath.c_str(), bridge.Queued());
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.sink = [&bridge](const ovtools::ScannedBarcode& barcode) {
            std::string line = ovtools::FormatBarcode(barcode, ovtools::OutputFormat::Json);
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            bridge.Take(line);
        };
    }
    Options listening = options;
    listening.listen = true;
    int result = kExitOk;
    {
        LineWatcher watcher(bridge);
        // A station keeps its bridge: an engine that could not be opened, or
        // did not answer, is tried again while its barcodes wait.
        for (;;) {
            result = RunDelivery(listening, relay, start, nullptr);
            if ((result != kExitFailure && result != kExitNoAnswer) || StopRequested())
                break;
            Complain("bridge: trying the engine again in " + std::to_string(kEngineRetryS) + " s");
            std::unique_lock<std::mutex> lock(g_session.mutex);
            g_session.changed.wait_for(lock, std::chrono::seconds(kEngineRetryS), [] { return g_session.stop; });
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        g_session.sink = nullptr;
    }
    bridge.Stop(kStopWaitMs);
    std::fprintf(stderr, "ovscan: bridge: %llu barcode(s) taken, %llu acknowledged by the broker, %zu queued\n",
                 static_cast<unsigned long long>(bridge.Taken()), static_cast<unsigned long long>(bridge.Acknowledged()),
                 bridge.Queued());
    std::lock_guard<std::mutex> lock(failureMutex);
    return failure != ovbridge::BridgeFailure::None ? ExitFor(failure) : result;
}

}  // namespace ovscan
