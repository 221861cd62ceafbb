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
#include "EngineProfile.h"
#include "EventHub.h"
#include "RequestGuard.h"
#include "StationServer.h"
#include "StationSettings.h"
#endif

namespace ovscan {

#ifndef OVSCAN_WITH_SERVE

int RunServe(const Options&, ovtools::LineRelay&)
{
    return Fail(kExitFailure, "this ovscan was built without its web server (it needs libcpp-httplib-dev at "
                              "build time, and a native build)");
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

// A value the profile library read, as the page shows it: text as it is, a number in decimal.
nlohmann::json Shown(const ovprofile::Json& value)
{
    if (value.is_null())
        return nullptr;
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string ErrorDocument(const std::string& reason, const std::vector<std::string>& problems = {})
{
    ovprofile::Json document;
    document["refused"] = reason;
    if (!problems.empty())
        document["problems"] = problems;
    return document.dump();
}

// The engine through the library and the profile library, one request at a time.
class EngineStation : public ovserve::Station {
public:
    EngineStation(const std::string& port, ovtools::LineRelay& relay, ovserve::EventHub& hub)
        : m_port(port), m_relay(relay), m_hub(hub)
    {
    }

    // Held while the library is closed, and while it is opened again.
    std::mutex& Engine() { return m_engine; }

    // Asks the version text again, the engine locked.
    void ReadVersionLocked()
    {
        const ovprofile::SettingResult read = ovprofile::Query("REVINF");
        std::lock_guard<std::mutex> lock(m_versionLock);
        m_version = read.outcome == ovprofile::Outcome::Read ? read.after.get<std::string>() : std::string();
    }

    // Answers at once, the engine busy or the line lost.
    nlohmann::json State() override
    {
        std::string version;
        {
            std::lock_guard<std::mutex> lock(m_versionLock);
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
            const ovprofile::SettingResult read = ovprofile::Query(setting["command"].get<std::string>());
            values[read.name] = {{"value", read.outcome == ovprofile::Outcome::Read ? Shown(read.after) : nullptr},
                                 {"status", read.status}};
            if (Lost() || StopRequested())
                break;
        }
        return values;
    }

    nlohmann::json Change(const std::string& command, const std::string& value) override
    {
        std::lock_guard<std::mutex> lock(m_engine);
        const ovprofile::SettingResult result = ovprofile::Set(command, value);
        nlohmann::json outcome = {{"command", command},       {"asked", value},
                                  {"result", ovprofile::OutcomeName(result.outcome)},
                                  {"status", result.status},  {"now", Shown(result.after)},
                                  {"range", result.range.empty() ? ovserve::RangeText(command) : result.range},
                                  {"message", result.message}};
        // A refusal read back shows that nothing changed.
        if (result.outcome == ovprofile::Outcome::Refused) {
            const ovprofile::SettingResult now = ovprofile::Query(command);
            if (now.outcome == ovprofile::Outcome::Read)
                outcome["now"] = Shown(now.after);
        }
        return outcome;
    }

    Answer SaveProfile() override
    {
        std::lock_guard<std::mutex> lock(m_engine);
        ovprofile::Profile profile;
        std::string error;
        if (!ovprofile::Save(&profile, Progress("save"), &error))
            return {503, ErrorDocument(error)};
        profile.savedBy = std::string("ovscan serve ") + OVSCANNER_VERSION;
        return {200, ovprofile::ToJson(profile).dump(2) + "\n"};
    }

    Answer ApplyProfile(const std::string& document, bool dryRun, bool force) override
    {
        ovprofile::Profile wanted;
        std::vector<std::string> problems;
        if (!ovprofile::ParseProfile(document, &wanted, &problems))
            return {422, ErrorDocument("the profile cannot be applied; nothing was sent", problems)};
        std::lock_guard<std::mutex> lock(m_engine);
        ovprofile::ApplyOptions options;
        options.dryRun = dryRun;
        options.force = force;
        return {200, ovprofile::ToJson(ovprofile::Apply(wanted, options, Progress("apply"))).dump()};
    }

    bool Trigger() override
    {
        if (Lost())
            return false;
        m_relay.Send(ovsupport::kTriggerOnFrame);
        return true;
    }

private:
    // Tells the page how far a save or an apply has come.
    ovprofile::Progress Progress(const std::string& what)
    {
        return [this, what](int done, int total) {
            m_hub.Publish("progress", nlohmann::json{{"what", what}, {"done", done}, {"total", total}}.dump());
        };
    }

    const std::string m_port;      // as the user named it
    ovtools::LineRelay& m_relay;   // carries the trigger frame
    ovserve::EventHub& m_hub;      // where a save's or an apply's progress goes
    std::mutex m_engine;           // one request at the engine at a time, none while the library closes or opens
    std::mutex m_versionLock;      // guards m_version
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
        {
            std::lock_guard<std::mutex> engine(station.Engine());
            StopDelivery();
            OVScannerClose(0);
        }
        // Meanwhile requests find the library closed and say that the engine does not answer.
        if (!FindPortAgain(options, relay))
            return kExitOk;
        std::lock_guard<std::mutex> engine(station.Engine());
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
    EngineStation station(options.port, relay, hub);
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
