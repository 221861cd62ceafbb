// serve: the station's web page on the open library: barcodes as they are
// read, the line's state, the engine's settings read and changed, and the
// trigger. The library stays open while the server runs; a lost port is
// waited for and taken up again, as scan --listen does.
#include <cstdio>
#include <mutex>

#include "Commands.h"
#include "Delivery.h"
#include "Engine.h"
#include "ExitCodes.h"
#include "LineBytes.h"
#include "Session.h"
#include "ovplatform.h"
#include "ovscanner_version.h"

#ifdef OVSCAN_WITH_SERVE
#include "EventHub.h"
#include "RequestGuard.h"
#include "StationServer.h"
#include "StationSettings.h"
#endif

namespace ovscan {

#ifndef OVSCAN_WITH_SERVE

int RunServe(const Options&, ovtools::LineRelay&)
{
    return Fail(kExitFailure, "this ovscan was built without its web server (it needs libcpp-httplib-dev and "
                              "libssl-dev at build time)");
}

#else

namespace {

// Where the library's barcode callback, which has no context, publishes.
ovserve::EventHub* g_hub = nullptr;

void OnServedBarcode(int symbologyId, const OVWCHAR* text)
{
    const auto now = std::chrono::system_clock::now();
    std::string frame;
    {
        std::lock_guard<std::mutex> lock(g_session.mutex);
        frame = TakeFrameLocked(text);
    }
    std::string line = ovtools::FormatBarcode({now, symbologyId, text, frame}, ovtools::OutputFormat::Json);
    line.pop_back();  // the newline
    if (g_hub != nullptr)
        g_hub->Publish("barcode", line);
}

// The engine through the library, one transaction at a time.
class EngineStation : public ovserve::Station {
public:
    EngineStation(const std::string& port, ovtools::LineRelay& relay) : m_port(port), m_relay(relay) {}

    // Holds the engine while the library is closed and opened again.
    std::mutex& Engine() { return m_engine; }

    // Asks the version text again, the engine locked.
    void ReadVersionLocked()
    {
        OVWCHAR version[OVSCANNER_REPLY_CHARS];
        version[0] = kUntouched;
        OVScannerGetVersion(version);
        version[OVSCANNER_REPLY_CHARS - 1] = 0;
        m_version = version[0] == kUntouched ? std::string() : Printable(version);
    }

    nlohmann::json State() override
    {
        std::string version;
        {
            std::lock_guard<std::mutex> lock(m_engine);
            version = m_version;
        }
        std::lock_guard<std::mutex> lock(g_session.mutex);
        return {{"port", m_port},
                {"version", version},
                {"line", g_session.lost ? "lost" : "up"},
                {"why", g_session.lost ? g_session.lostWhy : std::string()},
                {"tool", OVSCANNER_VERSION}};
    }

    nlohmann::json Values(const std::string& groupName) override
    {
        std::lock_guard<std::mutex> lock(m_engine);
        nlohmann::json values = nlohmann::json::object();
        for (const nlohmann::json& setting : ovserve::CatalogueJson()) {
            if (!setting["readable"].get<bool>() || (!groupName.empty() && setting["groupName"] != groupName))
                continue;
            const std::string command = setting["command"];
            values[command] = Read(command);
            if (Lost() || StopRequested())
                break;
        }
        return values;
    }

    nlohmann::json Change(const std::string& command, const std::string& value) override
    {
        std::lock_guard<std::mutex> lock(m_engine);
        nlohmann::json outcome = {{"command", command}, {"asked", value}, {"range", ovserve::RangeText(command)}};
        Reply reply;
        if (!Transact(command + value, &reply)) {
            outcome["result"] = "no answer";
            outcome["status"] = Lost() ? "line lost" : "no answer";
            outcome["now"] = nullptr;
            return outcome;
        }
        outcome["status"] = StatusName(reply.status);
        // Read back in every case: the engine may acknowledge and keep its
        // old value, and a refusal shows that nothing changed.
        const nlohmann::json now = Read(command);
        outcome["now"] = now["value"];
        if (reply.status == ovsupport::kNak)
            outcome["result"] = "refused";
        else if (reply.status == ovsupport::kEnq)
            outcome["result"] = "unknown";
        else
            outcome["result"] = now["value"] == value ? "taken" : "not taken";
        return outcome;
    }

    bool Trigger() override
    {
        if (Lost())
            return false;
        m_relay.Send(ovsupport::kTriggerOnFrame);
        return true;
    }

private:
    // {"value", "status"} of one setting, the engine locked.
    nlohmann::json Read(const std::string& command)
    {
        Reply reply;
        if (!Transact(command + "?", &reply))
            return {{"value", nullptr}, {"status", "no answer"}};
        std::string value;
        if (reply.status != ovsupport::kAck || !ValueOf(command, reply.text, &value))
            return {{"value", nullptr}, {"status", StatusName(reply.status)}};
        return {{"value", value}, {"status", "ACK"}};
    }

    const std::string m_port;      // as the user named it
    ovtools::LineRelay& m_relay;   // carries the trigger frame
    std::mutex m_engine;           // one transaction at a time, and none while the library reopens
    std::string m_version;         // the engine's version text; empty without an answer
};

// The library delivers to the page from now on.
void StartDelivery(void* window)
{
    OVScannerSetWindow(window);
    OVScannerScanStart(&OnServedBarcode);
}

void StopDelivery()
{
    OVScannerScanStop();
    OVScannerSetWindow(nullptr);
}

std::string LineEvent(const std::string& state, const std::string& why)
{
    return nlohmann::json{{"state", state}, {"why", why}}.dump();
}

// Serves until stopped; a lost port is waited for, and the library opened again on it.
int ServeUntilStopped(const Options& options, ovtools::LineRelay& relay, EngineStation& station,
                      ovserve::EventHub& hub, void* window)
{
    for (;;) {
        std::string why;
        {
            std::unique_lock<std::mutex> lock(g_session.mutex);
            g_session.changed.wait(lock, [] { return g_session.stop || g_session.lost; });
            if (g_session.stop)
                return kExitOk;
            why = g_session.lostWhy;
        }
        Complain("lost the engine: " + why);
        hub.Publish("line", LineEvent("lost", why));
        std::lock_guard<std::mutex> engine(station.Engine());
        StopDelivery();
        OVScannerClose(0);
        if (!FindPortAgain(options, relay))
            return kExitOk;
        if (int failed = OpenLibrary(options.port))
            return failed;
        StartDelivery(window);
        station.ReadVersionLocked();
        hub.Publish("line", LineEvent("back", ""));
    }
}

}  // namespace

int RunServe(const Options& options, ovtools::LineRelay& relay)
{
    ovserve::ServerConfig config;
    config.address = options.serve.address;
    config.port = options.serve.port;
    config.certFile = options.serve.certFile;
    config.keyFile = options.serve.keyFile;
    config.serverNames = options.serve.serverNames;
    config.token = ovserve::NewToken();
    if (config.token.empty())
        return Fail(kExitFailure, "cannot read /dev/urandom for the page's token");
    if (int failed = OpenLibrary(options.port))
        return failed;
    ovserve::EventHub hub;
    g_hub = &hub;
    EngineStation station(options.port, relay);
    {
        std::lock_guard<std::mutex> lock(station.Engine());
        station.ReadVersionLocked();
    }
    void* window = OVPlatformCreateWindow(u"ovscan");
    int result = kExitOk;
    {
        MessagePump pump(window);  // no-reads go to standard error
        StartDelivery(window);
        ovserve::StationServer server(station, hub, config);
        std::string error;
        if (!server.Start(&error)) {
            result = Fail(kExitFailure, error);
        } else {
            // The address on standard output alone, for a program that starts ovscan serve.
            std::printf("%s\n", server.Url().c_str());
            std::fflush(stdout);
            std::fprintf(stderr, "ovscan: the station's page is at the address above (Ctrl-C stops)%s\n",
                         options.serve.insecureReason.empty()
                             ? ""
                             : (" -- without TLS: " + options.serve.insecureReason).c_str());
            result = ServeUntilStopped(options, relay, station, hub, window);
        }
        server.Stop();
        std::lock_guard<std::mutex> engine(station.Engine());
        StopDelivery();
    }
    OVPlatformDestroyWindow(window);
    OVScannerClose(0);
    g_hub = nullptr;
    return result;
}

#endif

}  // namespace ovscan
