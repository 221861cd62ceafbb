#include "StationServer.h"

#include <httplib.h>

#include <chrono>

#include "PageAssets.h"
#include "StationSettings.h"

namespace ovserve {
namespace {

// How long an event stream waits for an event before it sends a comment:
// a write is what finds a subscriber that left, and until then its stream
// holds a thread and a slot.
const auto kKeepAlive = std::chrono::seconds(2);
// Threads that answer requests besides those that hold event streams; a
// browser keeps up to six connections open to a server.
const int kRequestThreads = 16;
// An idle connection is closed after this, s; it also bounds how long a stop waits.
const int kKeepAliveSeconds = 2;

// The paths that only read; every other path under /api/ changes something.
bool IsReadOnlyPath(const std::string& path)
{
    return path.compare(0, 5, "/api/") != 0 || path == "/api/state" || path == "/api/catalogue" ||
           path == "/api/values" || path == "/api/profile";
}

void Refuse(httplib::Response& res, int status, const std::string& reason)
{
    res.status = status;
    res.set_content(nlohmann::json{{"refused", reason}}.dump(), "application/json");
}

void SendJson(httplib::Response& res, const nlohmann::json& body)
{
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

// "[::1]" for an IPv6 address, as Host writes it.
std::string HostName(const std::string& address)
{
    return address.find(':') != std::string::npos && address[0] != '[' ? "[" + address + "]" : address;
}

}  // namespace

StationServer::StationServer(Station& station, EventHub& hub, ServerConfig config)
    : m_station(station), m_hub(hub), m_config(std::move(config)), m_changes(m_config.maxChanges),
      m_streams(m_config.maxStreams)
{
}

StationServer::~StationServer()
{
    Stop();
}

bool StationServer::Start(std::string* error)
{
    const bool tls = !m_config.certFile.empty();
    if (tls) {
        auto secure = std::make_unique<httplib::SSLServer>(m_config.certFile.c_str(), m_config.keyFile.c_str());
        if (!secure->is_valid()) {
            *error = "cannot use the certificate " + m_config.certFile + " with the key " + m_config.keyFile +
                     " (both PEM files, readable, the key the certificate's)";
            return false;
        }
        m_server = std::move(secure);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    const int threads = m_config.maxStreams + kRequestThreads;
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m_server->set_payload_max_length(m_config.maxBody);
    m_server->set_keep_alive_timeout(kKeepAliveSeconds);
    m_port = m_config.port == 0 ? m_server->bind_to_any_port(m_config.address)
                                : (m_server->bind_to_port(m_config.address, m_config.port) ? m_config.port : -1);
    if (m_port <= 0) {
        *error = "cannot listen on " + m_config.address + (m_config.port ? ":" + std::to_string(m_config.port) : "") +
                 " (in use, or not an address of this machine)";
        return false;
    }
    std::vector<std::string> hosts;
    const std::string port = ":" + std::to_string(m_port);
    hosts.push_back(HostName(m_config.address) + port);
    // Every address includes the loopback one.
    if (IsLoopback(m_config.address) || m_config.address == "0.0.0.0" || m_config.address == "::") {
        for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
            hosts.push_back(name + port);
    }
    for (const std::string& name : m_config.serverNames)
        hosts.push_back(HostName(name) + port);
    m_guard = std::make_unique<RequestGuard>(m_config.token, hosts, tls ? "https" : "http");
    Route();
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return true;
}

void StationServer::Stop()
{
    if (!m_server)
        return;
    m_hub.Close();  // the streams end, so that their threads are free to join
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

std::string StationServer::Url() const
{
    const std::string scheme = m_config.certFile.empty() ? "http" : "https";
    // The name a client on another machine uses, where one was given (an address such as 0.0.0.0 is none).
    const std::string host = IsLoopback(m_config.address)      ? "127.0.0.1"
                             : !m_config.serverNames.empty() ? HostName(m_config.serverNames[0])
                                                               : HostName(m_config.address);
    return scheme + "://" + host + ":" + std::to_string(m_port) + "/#token=" + m_config.token;
}

void StationServer::Route()
{
    httplib::Server& server = *m_server;
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        RequestFacts facts;
        facts.method = req.method;
        facts.host = req.get_header_value("Host");
        facts.origin = req.get_header_value("Origin");
        facts.fetchSite = req.get_header_value("Sec-Fetch-Site");
        // A change carries the token in a header of its own, which a page of
        // another origin cannot send without the browser asking first; the
        // token= of a query is for subscribing to the events alone.
        facts.token = req.get_header_value("X-Ovscan-Token");
        facts.changes = !IsReadOnlyPath(req.path);
        const Verdict verdict = m_guard->Check(facts);
        if (verdict.Allowed())
            return httplib::Server::HandlerResponse::Unhandled;
        Refuse(res, verdict.status, verdict.reason);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        // The page runs only its own scripts and is shown in no other site's frame.
        res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
    });

    for (const char* path : {"/", "/app.js", "/style.css"}) {
        server.Get(path, [](const httplib::Request& req, httplib::Response& res) {
            const PageAsset* asset = FindPageAsset(req.path);
            res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->type);
        });
    }
    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) { SendJson(res, m_station.State()); });
    server.Get("/api/catalogue", [](const httplib::Request&, httplib::Response& res) { SendJson(res, CatalogueJson()); });
    // A group at a time: the engine answers some twenty settings a second.
    server.Get("/api/values", [this](const httplib::Request& req, httplib::Response& res) {
        SendJson(res, m_station.Values(req.get_param_value("group")));
    });

    server.Post("/api/set", [this](const httplib::Request& req, httplib::Response& res) {
        const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("command") || !body["command"].is_string() ||
            !body.contains("value") || !body["value"].is_string())
            return Refuse(res, 400, "the body must be JSON: {\"command\": \"C39MIN\", \"value\": \"4\"}");
        const std::string command = body["command"];
        const std::string value = body["value"];
        const Verdict verdict = CheckChange(command, value);
        if (!verdict.Allowed())
            return Refuse(res, verdict.status, verdict.reason);
        SlotHold slot(m_changes);
        if (!slot.Held())
            return Refuse(res, 429, "too many changes at once; try again when one has finished");
        SendJson(res, m_station.Change(command, value));
    });
    // The profile: downloaded by GET, applied by POST. Each holds the engine
    // for seconds, so each takes a slot as a change does.
    server.Get("/api/profile", [this](const httplib::Request&, httplib::Response& res) {
        SlotHold slot(m_changes);
        if (!slot.Held())
            return Refuse(res, 429, "too many changes at once; try again when one has finished");
        const Station::Answer answer = m_station.SaveProfile();
        res.status = answer.status;
        if (answer.status == 200)
            res.set_header("Content-Disposition", "attachment; filename=\"engine-profile.json\"");
        res.set_header("Cache-Control", "no-store");
        res.set_content(answer.body, "application/json");
    });
    server.Post("/api/profile/apply", [this](const httplib::Request& req, httplib::Response& res) {
        SlotHold slot(m_changes);
        if (!slot.Held())
            return Refuse(res, 429, "too many changes at once; try again when one has finished");
        const Station::Answer answer =
            m_station.ApplyProfile(req.body, req.get_param_value("dry_run") == "1", req.get_param_value("force") == "1");
        res.status = answer.status;
        res.set_header("Cache-Control", "no-store");
        res.set_content(answer.body, "application/json");
    });
    server.Post("/api/trigger", [this](const httplib::Request&, httplib::Response& res) {
        SlotHold slot(m_changes);
        if (!slot.Held())
            return Refuse(res, 429, "too many changes at once; try again when one has finished");
        if (!m_station.Trigger())
            return Refuse(res, 503, "the line to the engine is lost");
        SendJson(res, nlohmann::json{{"triggered", true}});
    });

    // Another origin (a local web application) may subscribe when it shows
    // the token; the page itself needs none.
    server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string origin = req.get_header_value("Origin");
        const bool withToken = m_guard->TokenMatches(req.get_param_value("token"));
        if (!origin.empty() && !m_guard->OwnOrigin(origin)) {
            if (!withToken)
                return Refuse(res, 403, "another origin subscribes with ?token= (the token ovscan serve printed)");
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Vary", "Origin");
        }
        auto slot = std::make_shared<SlotHold>(m_streams);
        if (!slot->Held())
            return Refuse(res, 503, "too many event streams open");
        res.set_header("Cache-Control", "no-store");
        auto last = std::make_shared<uint64_t>(m_hub.LastId());
        auto greeted = std::make_shared<bool>(false);
        EventHub& hub = m_hub;
        res.set_chunked_content_provider("text/event-stream", [&hub, slot, last, greeted](size_t, httplib::DataSink& sink) {
            if (!*greeted) {
                *greeted = true;  // the headers go out now, so the subscriber knows it is connected
                const std::string hello = "retry: 2000\n: connected\n\n";
                return sink.write(hello.data(), hello.size());
            }
            StationEvent event;
            if (hub.WaitAfter(*last, std::chrono::steady_clock::now() + kKeepAlive, &event)) {
                *last = event.id;
                const std::string frame = EventStreamFrame(event);
                return sink.write(frame.data(), frame.size());
            }
            if (hub.Closed()) {
                sink.done();
                return true;
            }
            const std::string comment = ": still here\n\n";
            return sink.write(comment.data(), comment.size());
        });
    });
}

}  // namespace ovserve
