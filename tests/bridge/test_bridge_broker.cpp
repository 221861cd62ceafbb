// ovscan bridge against a real mosquitto and ovscan-sim: barcodes through a
// broker that goes away and a bridge that is killed, the failures a user
// must be told of, remote requests, and the station's retained state.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "BrokerFixture.h"
#include "TempDir.h"

namespace {

using ovtest::Broker;
using ovtest::ChildProcess;
using ovtest::Consumer;
using ovtest::kDeadlineMs;
using ovtest::Received;
using ovtest::SimProcess;
using ovtest::WaitFor;
using nlohmann::json;

// The queue file's records: their sequences, oldest first.
std::vector<uint64_t> QueuedSequences(const std::string& path)
{
    std::vector<uint64_t> sequences;
    std::istringstream lines(ovtest::ReadText(path));
    for (std::string line; std::getline(lines, line);) {
        // The bridge may be writing the file during this read. Parsing without exceptions turns a
        // half-written line into a discarded value, which is no object and is skipped. A file that
        // does not exist yet reads as empty text and gives no sequences.
        json record = json::parse(line, nullptr, false);
        if (record.is_object() && record.contains("sequence"))
            sequences.push_back(record["sequence"].get<uint64_t>());
    }
    return sequences;
}

// The barcodes a consumer saw, each (station, sequence) once, in the order first seen.
std::vector<json> Deduplicated(const std::vector<Received>& messages)
{
    std::vector<json> barcodes;
    std::set<std::pair<std::string, uint64_t>> seen;
    for (const Received& m : messages) {
        // "/barcode" is 8 characters long; the size check comes first because size() - 8 would
        // wrap round for a shorter topic.
        if (m.topic.size() < 8 || m.topic.compare(m.topic.size() - 8, 8, "/barcode") != 0)
            continue;
        json barcode = m.Json();
        // insert() reports true only for a pair not seen before, so a redelivered barcode is
        // dropped. The station is part of the key because every station counts for itself: s1 with
        // 1 and s2 with 1 are two barcodes. The order of first arrival is kept, not sorted, so
        // that ExpectInOrderOnce can still notice a wrong one.
        if (seen.insert({barcode["station"].get<std::string>(), barcode["sequence"].get<uint64_t>()}).second)
            barcodes.push_back(barcode);
    }
    return barcodes;
}

// The last status the consumer saw, null when none.
json LastStatus(const std::vector<Received>& messages)
{
    // A default json is null, and each match overwrites the one before it. Callers ask is_object()
    // before they index it, which covers both no status yet and a payload that does not parse.
    json status;
    for (const Received& m : messages) {
        if (m.topic == "ovscan/s1/status")
            status = m.Json();
    }
    return status;
}

std::string Dump(const std::vector<Received>& messages)
{
    std::string text;
    for (const Received& m : messages)
        text += m.topic + (m.retained ? " (retained) " : " ") + m.payload + "\n";
    return text;
}

// Gives each test a private folder and the pieces to run a broker, a simulated engine and a bridge
// in it. MakeBroker and StartSim come before StartBridge, because the bridge's arguments are built
// from the broker's URL and the engine's pty. Whether the broker already runs by then is up to the
// test: several start the bridge first to see what it does without one.
class BridgeBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown still runs, with m_tmp
        // empty; that is what its check is for.
        if (std::string(MOSQUITTO_PATH).empty())
            GTEST_SKIP() << "mosquitto is not installed (Debian: mosquitto; scripts/setup.sh installs it)";
        m_tmp = ovsupport::MakeTempDir("ovscan-bridge-test");
        ASSERT_FALSE(m_tmp.empty());
        m_queue = m_tmp + "/s1.queue";
        // Barcodes numbered in the order the engine sends them.
        std::ofstream list(m_tmp + "/barcodes");
        // The zero padding makes the order of the texts the order of the numbers: N0009 sorts
        // before N0010, where N9 would sort after N10. ExpectInOrderOnce compares texts and relies
        // on it, which holds up to the four digits of 9999.
        for (int i = 1; i <= 9999; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "9:N%04d", i);
            list << text << "\n";
        }
    }
    void TearDown() override
    {
        // The bridge goes first, then what it talks to. The folder goes last: the broker's
        // destructor stops a process that saves its sessions and its log there.
        m_bridge.reset();
        m_sim.reset();
        m_broker.reset();
        if (!m_tmp.empty())
            ovsupport::RemoveTempDir(m_tmp);
    }

    void MakeBroker(bool tls = false, const std::string& acl = std::string(), bool clientCertificates = false)
    {
        // This chooses the port and writes the configuration but starts nothing, so a bridge can
        // be given the URL of a broker that does not listen yet.
        m_broker.reset(new Broker(m_tmp, tls, clientCertificates));
        std::string error;
        ASSERT_TRUE(m_broker->Prepare(&error, acl)) << error;
    }

    // An engine that scans the next barcode of the list every everyMs without a trigger.
    void StartSim(int everyMs)
    {
        m_sim.reset(new SimProcess());
        std::vector<std::string> args = {"--initialised"};
        // With 0 the engine gets no scan options and sends no barcodes of its own accord, for
        // tests that need only a live line or a queue that nothing adds to.
        if (everyMs > 0)
            args.insert(args.end(), {"--scan-every", std::to_string(everyMs), "--barcodes", m_tmp + "/barcodes"});
        ASSERT_TRUE(m_sim->Start(args)) << "ovscan-sim did not start";
    }

    std::vector<std::string> BridgeArgs(std::vector<std::string> extra = {})
    {
        // The order is relied on elsewhere: StartBridge replaces the station by its index, and the
        // TLS test cuts out the password option, which must stay the last one before the extra
        // arguments.
        std::vector<std::string> args = {"--port", m_sim->Pty(), "bridge", "--broker", m_broker->Url(),
                                         "--station", "s1", "--queue", m_queue, "--username", "station",
                                         "--password-file", m_tmp + "/password"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    void StartBridge(std::vector<std::string> extra = {}, const std::string& password = "s3cret",
                     const std::string& station = "s1")
    {
        // The temporary stream is closed at the end of this statement, so the password is in the
        // file before the bridge starts and reads it.
        std::ofstream(m_tmp + "/password") << password << "\n";
        std::vector<std::string> args = BridgeArgs(extra);
        // Index 6 is the value after --station: --port, its value, bridge, --broker and its value,
        // and --station take 0 to 5. The queue path does not follow the station and stays
        // s1.queue.
        args[6] = station;
        m_bridge.reset(new ChildProcess());
        ASSERT_TRUE(m_bridge->Start(OVSCAN_PATH, args, {"TMPDIR=" + m_tmp}));
    }

    // Waits until the consumer has every sequence from 1 to last, and returns what it saw.
    std::vector<json> AllUpTo(Consumer& consumer, uint64_t last)
    {
        std::vector<json> barcodes;
        // The result of the wait is not looked at: after a timeout the barcodes of the last poll
        // are returned, and the caller's check of their number reports what is missing.
        WaitFor([&] {
            barcodes = Deduplicated(consumer.Messages());
            return barcodes.size() >= last;
        });
        return barcodes;
    }

    // Checks two numberings at once. The bridge's sequences must be 1, 2, 3 and so on without a
    // gap, the element at index 0 carrying 1. The engine's texts must only rise, so numbers
    // scanned while no bridge was reading may be missing from them, but none may repeat or come
    // late.
    static void ExpectInOrderOnce(const std::vector<json>& barcodes, uint64_t last)
    {
        ASSERT_EQ(barcodes.size(), last);
        std::string previous;
        for (size_t i = 0; i < barcodes.size(); ++i) {
            EXPECT_EQ(barcodes[i]["sequence"], i + 1) << barcodes[i].dump();
            const std::string text = barcodes[i]["text"];
            EXPECT_GT(text, previous) << "out of the engine's order: " << barcodes[i].dump();
            previous = text;
        }
    }

    // Shared by all the pieces: the barcode list, the password file, the queue and the broker's
    // own files. It stays empty when SetUp skips.
    std::string m_tmp;
    std::string m_queue;
    std::unique_ptr<Broker> m_broker;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<ChildProcess> m_bridge;
};

TEST_F(BridgeBroker, ABrokerRestartedWhileBarcodesFlowLosesNoneAndKeepsTheirOrder)
{
    MakeBroker();
    ASSERT_TRUE(m_broker->Start());
    // The consumer subscribes before the bridge starts, so that it sees the sequences from 1 on;
    // ExpectInOrderOnce fails if the first ones are missed.
    Consumer consumer(m_broker->Port(), "consumer-restart", "ovscan/#");
    ASSERT_TRUE(consumer.WaitSubscribed());
    StartSim(20);
    StartBridge();
    // What follows << is evaluated only when the assertion fails. Finish therefore ends the bridge
    // just to collect its error output for the message, and a passing check leaves it running.
    ASSERT_TRUE(WaitFor([&] { return Deduplicated(consumer.Messages()).size() >= 10; })) << m_bridge->Finish(2000).err;

    m_broker->Stop();
    ASSERT_TRUE(m_bridge->WaitForErr("lost the broker", kDeadlineMs)) << m_bridge->Finish(2000).err;
    // Barcodes go on coming while the broker is away: the queue takes them.
    ASSERT_TRUE(WaitFor([&] { return QueuedSequences(m_queue).size() >= 20; }));
    // After its first successful start the broker keeps its port, so the bridge and the consumer
    // can both reconnect to the address they already have.
    ASSERT_TRUE(m_broker->Start());

    // The engine goes, and the broker acknowledges everything queued.
    ASSERT_TRUE(WaitFor([&] { return Deduplicated(consumer.Messages()).size() >= 40; }));
    // With a new barcode every 20 ms the queue might never be seen empty. Once the status says the
    // line is lost, nothing more is added, and an empty file means that everything was
    // acknowledged.
    m_sim->Stop();
    ASSERT_TRUE(WaitFor([&] {
        json status = LastStatus(consumer.Messages());
        return status.is_object() && status["line"] == "lost";
    }));
    EXPECT_TRUE(WaitFor([&] { return QueuedSequences(m_queue).empty(); })) << "acknowledged barcodes stay queued";
    // The bridge says how many it took: each of them arrives once, in order.
    m_bridge->Signal(SIGTERM);
    ovtest::ToolResult r = m_bridge->Finish(kDeadlineMs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t said = r.err.find(" barcode(s) taken");
    ASSERT_NE(said, std::string::npos) << r.err;
    // Takes the word before the phrase: said is the space after the number, and rfind from said -
    // 1 finds the space before it. From "... 57 barcode(s) taken" the text from 57 on is left, and
    // stoull stops at the first character that is no digit.
    const uint64_t last = std::stoull(r.err.substr(r.err.rfind(' ', said - 1) + 1));
    ExpectInOrderOnce(AllUpTo(consumer, last), last);
}

TEST_F(BridgeBroker, ABridgeKilledWhileTheBrokerIsDownPublishesItsQueueAfterItsRestart)
{
    MakeBroker();  // not started yet
    StartSim(20);
    StartBridge();
    ASSERT_TRUE(m_bridge->WaitForErr("waiting for the broker", kDeadlineMs)) << m_bridge->Finish(2000).err;
    ASSERT_TRUE(WaitFor([&] { return QueuedSequences(m_queue).size() >= 15; }));
    m_bridge->Signal(SIGKILL);
    // Waiting for the killed process to end makes sure that the file no longer changes when it is
    // read next.
    m_bridge->Finish(kDeadlineMs);
    const std::vector<uint64_t> queued = QueuedSequences(m_queue);
    ASSERT_GE(queued.size(), 15u);
    // No broker has run yet, so nothing can have been acknowledged and the queue must still begin
    // with the first barcode.
    EXPECT_EQ(queued.front(), 1u);

    ASSERT_TRUE(m_broker->Start());
    Consumer consumer(m_broker->Port(), "consumer-kill", "ovscan/#");
    ASSERT_TRUE(consumer.WaitSubscribed());
    StartBridge();
    // Every barcode of the killed bridge's queue, then the new ones numbered after them.
    std::vector<json> barcodes;
    ASSERT_TRUE(WaitFor([&] {
        barcodes = Deduplicated(consumer.Messages());
        // Waits until at least six barcodes newer than the old queue are there: with a queue that
        // ends at 15, until 21 arrives. This shows that the restarted bridge goes on numbering
        // where the killed one stopped.
        return !barcodes.empty() && barcodes.back()["sequence"].get<uint64_t>() > queued.back() + 5;
    })) << m_bridge->Finish(2000).err;
    // The number of barcodes serves as the last sequence. Should one be missing in the middle,
    // those after it no longer match their index plus one.
    ExpectInOrderOnce(barcodes, barcodes.size());
}

// A queue that fills while the broker is away follows the policy asked for,
// says so, and what it kept arrives once the broker is back.
TEST_F(BridgeBroker, AFullQueueKeepsWhatItsPolicySaysAndSendsThat)
{
    struct Case {
        const char* policy;
        bool keepsTheFirst;  // drop-newest keeps 1 to 5; drop-oldest the last five taken
    } cases[] = {{"drop-newest", true}, {"drop-oldest", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        // Both passes use the same folder and station. Without the queue and the .seq file of the
        // pass before, numbering starts at 1 again, which the check for 1 to 5 needs.
        std::remove(m_queue.c_str());
        std::remove((m_tmp + "/s1.seq").c_str());
        MakeBroker();  // not started yet
        StartSim(20);
        StartBridge({"--queue-size", "5", "--queue-full", c.policy});
        ASSERT_TRUE(m_bridge->WaitForErr("the queue is full", kDeadlineMs)) << m_bridge->Finish(2000).err;
        ASSERT_TRUE(m_bridge->WaitForErr("the queue is full", kDeadlineMs)) << m_bridge->Finish(2000).err;
        // The engine is stopped, and the bridge must have noticed, before the file is read;
        // otherwise barcodes still coming in could change what the queue keeps.
        m_sim->Stop();
        ASSERT_TRUE(m_bridge->WaitForErr("lost the engine", kDeadlineMs)) << m_bridge->Finish(2000).err;
        // The file may still hold lines that drop-oldest gave up: what the
        // queue keeps is its last five, as a restart reads it.
        std::vector<uint64_t> kept = QueuedSequences(m_queue);
        ASSERT_GE(kept.size(), 5u);
        // Only the last five records count. If the file holds 4 to 12, the queue keeps 8 to 12.
        kept.erase(kept.begin(), kept.end() - 5);
        // For drop-newest the outcome is exact. For drop-oldest it depends on how many barcodes
        // came before the engine stopped, so the check asks only that the first one was given up.
        if (c.keepsTheFirst)
            EXPECT_EQ(kept, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
        else
            EXPECT_GT(kept.front(), 1u);
        ASSERT_TRUE(m_broker->Start());
        // Each pass has its own client id, because the broker keeps sessions on disk in the shared
        // folder and an id used again could bring back messages of the pass before.
        Consumer consumer(m_broker->Port(), std::string("consumer-full-") + c.policy, "ovscan/s1/barcode");
        std::vector<json> barcodes;
        ASSERT_TRUE(WaitFor([&] {
            barcodes = Deduplicated(consumer.Messages());
            return barcodes.size() >= 5;
        })) << m_bridge->Finish(2000).err;
        std::vector<uint64_t> received;
        for (const json& b : barcodes)
            received.push_back(b["sequence"]);
        EXPECT_EQ(received, kept);
        m_bridge.reset();
        m_broker.reset();
    }
}

// The failures a user must be told of: an exit code of their own, words to
// act on, and the queue left as it was.
TEST_F(BridgeBroker, FailuresToReachTheBrokerSayWhyExitWithTheirCodeAndKeepTheQueue)
{
    struct Case {
        const char* name;
        bool tls;
        bool clientCertificates;  // the broker wants one, and the bridge has none
        bool brokerRuns;
        std::string password;
        bool otherCa;
        int exitCode;
        const char* says;
    } cases[] = {
        {"wrong password", false, false, true, "not-it", false, 15, "refused the bridge"},
        {"a CA that did not sign the broker", true, false, true, "s3cret", true, 16, "TLS handshake"},
        {"no client certificate for a broker that wants one", true, true, true, "s3cret", false, 16, "--cert and --key"},
        {"no broker", false, false, false, "s3cret", false, 14, "no broker at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeBroker(c.tls, std::string(), c.clientCertificates);
        if (c.brokerRuns)
            ASSERT_TRUE(m_broker->Start());
        // An engine that does not scan adds nothing to the queue, so the file can be compared byte
        // for byte after the bridge has failed.
        StartSim(0);
        // Three barcodes that a bridge before this one could not send.
        {
            std::ofstream queue(m_queue, std::ios::trunc);
            for (int i = 1; i <= 3; ++i)
                queue << "{\"sequence\":" << i << ",\"station\":\"s1\",\"text\":\"Q" << i << "\"}\n";
        }
        // Read after the block above has closed its stream, so that all three records are on disk.
        const std::string before = ovtest::ReadText(m_queue);
        std::vector<std::string> extra = {"--connect-timeout", "2"};
        // The case without a client certificate gets the right CA, which leaves the missing
        // certificate as the only reason to fail.
        if (c.tls)
            extra.insert(extra.end(), {"--ca", c.otherCa ? m_broker->OtherCa() : m_broker->Ca()});
        StartBridge(extra, c.password);
        ovtest::ToolResult r = m_bridge->Finish(kDeadlineMs);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(ovtest::ReadText(m_queue), before);
        m_sim.reset();
        m_broker.reset();
    }
}

TEST_F(BridgeBroker, OverTlsTheBrokersCertificateIsVerifiedWithTheGivenCa)
{
    MakeBroker(true);
    ASSERT_TRUE(m_broker->Start());
    Consumer consumer(m_broker->Port(), "consumer-tls", "ovscan/#", m_broker->Ca());
    ASSERT_TRUE(consumer.WaitSubscribed());
    StartSim(50);
    // The password from the environment this time, as a service's file gives it.
    std::vector<std::string> args = BridgeArgs({"--ca", m_broker->Ca()});
    // Removes --password-file and its value, everything up to the extra arguments that begin with
    // --ca. StartBridge is not used here, as it would write the password file and pass it.
    args.erase(std::find(args.begin(), args.end(), "--password-file"), std::find(args.begin(), args.end(), "--ca"));
    m_bridge.reset(new ChildProcess());
    ASSERT_TRUE(m_bridge->Start(OVSCAN_PATH, args, {"TMPDIR=" + m_tmp, "OVSCAN_MQTT_PASSWORD=s3cret"}));
    ASSERT_TRUE(WaitFor([&] { return Deduplicated(consumer.Messages()).size() >= 3; })) << m_bridge->Finish(2000).err;
}

TEST_F(BridgeBroker, ABrokerThatWantsClientCertificatesTakesTheStationsOwn)
{
    MakeBroker(true, std::string(), true);
    ASSERT_TRUE(m_broker->Start());
    StartSim(0);
    StartBridge({"--ca", m_broker->Ca(), "--cert", m_broker->ClientCert(), "--key", m_broker->ClientKey()});
    // The test's Consumer presents no certificate of its own and could not connect to this broker,
    // so the bridge's own words are the evidence.
    ASSERT_TRUE(m_bridge->WaitForErr("connected to the broker", kDeadlineMs)) << m_bridge->Finish(2000).err;
}

TEST_F(BridgeBroker, TheStatusIsRetainedAndAKilledBridgeLeavesItsLastWill)
{
    MakeBroker();
    ASSERT_TRUE(m_broker->Start());
    StartSim(0);
    Consumer early(m_broker->Port(), "consumer-early", "ovscan/s1/status");
    ASSERT_TRUE(early.WaitSubscribed());
    StartBridge();
    // Waiting until the early consumer has seen this status means that the broker has handled it
    // before the late one subscribes.
    ASSERT_TRUE(WaitFor([&] {
        json status = LastStatus(early.Messages());
        return status.is_object() && status["line"] == "back";
    })) << Dump(early.Messages());
    {
        // Subscribed after the engine's line came up: the retained status comes by itself.
        Consumer late(m_broker->Port(), "consumer-late", "ovscan/s1/status");
        json status;
        ASSERT_TRUE(WaitFor([&] {
            for (const Received& m : late.Messages()) {
                // The broker sets the retain flag on what it sends from its store for a new
                // subscription, and clears it on messages it merely passes on. The flag therefore
                // proves that the status was kept, not published again by chance.
                if (m.retained && m.Json()["line"] == "back")
                    status = m.Json();
            }
            return status.is_object();
        })) << Dump(late.Messages()) << m_bridge->Finish(2000).err;
        EXPECT_EQ(status["state"], "online");
        EXPECT_EQ(status["station"], "s1");
        EXPECT_NE(status["engine_version"].get<std::string>(), "");
        EXPECT_NE(status["tool_version"].get<std::string>(), "");
    }
    // SIGKILL gives the bridge no chance to disconnect or to publish anything. The offline status
    // can then come only from the will that the broker holds for it.
    m_bridge->Signal(SIGKILL);
    m_bridge->Finish(kDeadlineMs);
    Consumer after(m_broker->Port(), "consumer-after", "ovscan/s1/status");
    ASSERT_TRUE(WaitFor([&] {
        for (const Received& m : after.Messages()) {
            if (m.retained && m.Json()["state"] == "offline")
                return true;
        }
        return false;
    }));
}

TEST_F(BridgeBroker, RemoteRequestsAreAnsweredToTheirResponseTopicWithTheirCorrelation)
{
    MakeBroker();
    ASSERT_TRUE(m_broker->Start());
    StartSim(0);
    Consumer requester(m_broker->Port(), "requester", "replies/#");
    ASSERT_TRUE(requester.WaitSubscribed());
    StartBridge({"--remote-config", "--fleet-topic", "ovscan/fleet/set"});
    // Both the engine's line and the broker must be up before the first request: one carries out
    // the setting, the other brings the request.
    ASSERT_TRUE(m_bridge->WaitForErr("listening", kDeadlineMs)) << m_bridge->Finish(2000).err;
    ASSERT_TRUE(m_bridge->WaitForErr("connected to the broker", kDeadlineMs)) << m_bridge->Finish(2000).err;

    // The cases run in this order against one engine and build on each other: the query through
    // the fleet topic expects the 4 that the case before it has set.
    struct Case {
        const char* name;
        const char* topic;
        std::string request;
        std::function<void(const json&)> check;
    } cases[] = {
        {"a value out of range", "ovscan/s1/set", R"({"set": "C39MIN", "value": 999})",
         [](const json& a) {
             EXPECT_EQ(a["ok"], false);
             EXPECT_EQ(a["result"]["result"], "refused") << a.dump();
             EXPECT_NE(a["result"]["range"].get<std::string>(), "") << a.dump();
         }},
        {"a value it takes, read back", "ovscan/s1/set", R"({"set": "C39MIN", "value": 4})",
         [](const json& a) {
             EXPECT_EQ(a["ok"], true) << a.dump();
             EXPECT_EQ(a["result"]["after"], 4) << a.dump();
         }},
        {"a query through the fleet topic", "ovscan/fleet/set", R"({"query": "C39MIN"})",
         [](const json& a) {
             EXPECT_EQ(a["ok"], true) << a.dump();
             EXPECT_EQ(a["result"]["after"], 4) << a.dump();
         }},
        {"a profile", "ovscan/s1/set",
         R"({"profile": {"format": 1, "engine": {"C39MIN": 2, "C39MAX": 40}}})",
         [](const json& a) {
             EXPECT_EQ(a["ok"], true) << a.dump();
             ASSERT_TRUE(a["result"].contains("entries")) << a.dump();
             std::map<std::string, std::string> outcomes;
             // The answer has one row for each setting. C39MIN must have been set, while for
             // C39MAX it is enough that some outcome is reported.
             for (const json& row : a["result"]["entries"])
                 outcomes[row["setting"]] = row["result"];
             EXPECT_EQ(outcomes["C39MIN"], "set") << a.dump();
             EXPECT_EQ(outcomes.count("C39MAX"), 1u) << a.dump();
         }},
        {"no request at all", "ovscan/s1/set", R"({"reboot": true})",
         [](const json& a) {
             EXPECT_EQ(a["ok"], false);
             EXPECT_NE(a["error"].get<std::string>(), "");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The explicit length keeps the zero byte inside the string, so the first case sends the
        // five bytes i, d, 0, - and 1. A bridge that handled correlation data as a C string would
        // return only "id".
        const std::string correlation = std::string("id\0-", 4) + std::to_string(++n);
        // A response topic for each case tells its answer from those of earlier cases, which stay
        // in the consumer's list.
        const std::string responseTopic = "replies/s1/" + std::to_string(n);
        ASSERT_TRUE(requester.Request(c.topic, c.request, responseTopic, correlation));
        Received answer;
        ASSERT_TRUE(WaitFor([&] {
            for (const Received& m : requester.Messages()) {
                if (m.topic == responseTopic)
                    answer = m;
            }
            return !answer.topic.empty();
        })) << m_bridge->Finish(2000).err;
        EXPECT_EQ(answer.correlation, correlation);
        json a = answer.Json();
        EXPECT_EQ(a["station"], "s1");
        c.check(a);
    }
}

// The ACL that ovscan --help shows, on a real broker: the station whose
// user name it carries publishes; one that calls itself another is refused.
TEST_F(BridgeBroker, TheHelpsAclLetsAStationWriteOnlyItsOwnTopics)
{
    ovtest::ToolResult help = ovtest::RunTool(OVSCAN_PATH, {"--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::string acl;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        // The help text is indented, so the keyword is looked for at the first character that is
        // not a space. Only pattern and topic lines are taken; the prose around them is left out.
        const size_t word = line.find_first_not_of(' ');
        if (word != std::string::npos && (line.compare(word, 8, "pattern ") == 0 || line.compare(word, 6, "topic ") == 0))
            acl += line.substr(word) + "\n";
    }
    // mosquitto replaces %u with the client's user name. Finding it shows that the rule binding a
    // station to its name was really cut out of the help.
    ASSERT_NE(acl.find("%u"), std::string::npos) << help.out;
    // Prepare adds a rule of its own that lets the consumer read and write everything, as the
    // rules from the help are not written for it.
    MakeBroker(false, acl);
    ASSERT_TRUE(m_broker->Start());
    Consumer consumer(m_broker->Port(), "consumer-acl", "ovscan/#");
    ASSERT_TRUE(consumer.WaitSubscribed());
    StartSim(30);

    // Its user name is "station": as the station "station" it may publish.
    StartBridge({}, "s3cret", "station");
    ASSERT_TRUE(WaitFor([&] {
        for (const Received& m : consumer.Messages()) {
            if (m.topic == "ovscan/station/barcode")
                return true;
        }
        return false;
    })) << m_bridge->Finish(2000).err;
    m_bridge->Signal(SIGTERM);
    EXPECT_EQ(m_bridge->Finish(kDeadlineMs).exitCode, 0);

    // The queue file is the same for both stations, so it is removed to keep records of the first
    // one away from the second bridge.
    std::remove(m_queue.c_str());
    // User name and password are the same valid ones as before and only the station name differs,
    // so the login succeeds and it is the ACL that refuses the barcode.
    StartBridge({}, "s3cret", "intruder");
    ovtest::ToolResult r = m_bridge->Finish(kDeadlineMs);
    EXPECT_EQ(r.exitCode, 15) << r.err;
    EXPECT_NE(r.err.find("refused barcode"), std::string::npos) << r.err;
    // With 0 as its start, rfind matches only at the beginning of the topic, and returns 0 exactly
    // when the topic has this prefix.
    for (const Received& m : consumer.Messages())
        EXPECT_NE(m.topic.rfind("ovscan/intruder/", 0), 0u) << m.topic << " got through";
}

// examples/fleet_consumer.py drops what it has seen of a station, however it comes again.
TEST_F(BridgeBroker, TheExampleConsumerPrintsEachBarcodeOnce)
{
    if (!ovtest::Shell("/usr/bin/python3 -c 'import paho.mqtt.client'"))
        GTEST_SKIP() << "python3-paho-mqtt is not installed (scripts/setup.sh installs it)";
    MakeBroker();
    ASSERT_TRUE(m_broker->Start());
    std::ofstream(m_tmp + "/consumer.pw") << "c0nsume\n";
    // A retained status tells when the example has subscribed.
    Consumer publisher(m_broker->Port(), "publisher", "ovscan/s1/status");
    ASSERT_TRUE(publisher.WaitSubscribed());
    ASSERT_TRUE(publisher.Publish("ovscan/s1/status", R"({"station":"s1","state":"online","line":"back"})", true));
    // The publisher subscribes to the very topic it publishes on. Its own message coming back
    // shows that the broker has taken the status before the example starts.
    ASSERT_TRUE(WaitFor([&] { return !publisher.Messages().empty(); })) << "the broker did not take the status";
    ChildProcess example;
    example.RunOnHost();
    ASSERT_TRUE(example.Start("/usr/bin/python3",
                              {EXAMPLES_DIR "/fleet_consumer.py", "--port", std::to_string(m_broker->Port()),
                               "--username", "consumer", "--password-file", m_tmp + "/consumer.pw", "--client-id",
                               "example", "--state", m_tmp + "/seen.json", "--count", "6"}));
    ASSERT_TRUE(example.WaitForErr("status s1: online", kDeadlineMs));
    // Sent again after a loss: from the front of a queue, and one station's numbers beside another's.
    const std::pair<const char*, int> sent[] = {{"s1", 1}, {"s1", 2}, {"s1", 2}, {"s1", 3}, {"s1", 1},
                                                {"s2", 1}, {"s1", 4}, {"s1", 3}, {"s1", 5}};
    // Nine messages carry six different barcodes: the second 2, 1 and 3 of s1 are repeats, and
    // that 3 comes only after 4. The new 5 is sent last, so the example reaches its --count of 6
    // only after all the repeats have passed.
    for (const auto& b : sent)
        ASSERT_TRUE(publisher.Publish(std::string("ovscan/") + b.first + "/barcode",
                                      "{\"sequence\":" + std::to_string(b.second) + ",\"station\":\"" + b.first +
                                          "\",\"text\":\"" + b.first + "-" + std::to_string(b.second) + "\"}"));
    ovtest::ToolResult r = example.Finish(kDeadlineMs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> texts;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        texts.push_back(json::parse(line)["text"]);
    EXPECT_EQ(texts, (std::vector<std::string>{"s1-1", "s1-2", "s1-3", "s2-1", "s1-4", "s1-5"})) << r.out;
    // The state file keeps one number for each station, the highest seen. Comparing parsed values
    // leaves spacing and key order out of it.
    EXPECT_EQ(json::parse(ovtest::ReadText(m_tmp + "/seen.json")), json::parse(R"({"s1": 5, "s2": 1})"));
}

// Mistakes on the command line are told before the port or the broker is touched.
TEST(BridgeOptions, MistakesAreToldBeforeAnythingIsTouched)
{
    struct Case {
        std::vector<std::string> words;
        const char* says;
    } cases[] = {
        {{"--station", "s1"}, "needs --broker URL and --station NAME"},
        {{"--broker", "mqtt://h"}, "needs --broker URL and --station NAME"},
        {{"--broker", "tcp://h", "--station", "s1"}, "mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
        {{"--broker", "mqtt://h", "--station", "a/b"}, "a name without /, + or #"},
        {{"--broker", "mqtt://h", "--station", "s1", "--password", "x"}, "--password"},
        {{"--broker", "mqtts://h", "--station", "s1", "--cert", "c.pem"}, "--cert and --key go together"},
        {{"--broker", "mqtt://h", "--station", "s1", "--ca", "ca.pem"}, "belong to an mqtts:// broker"},
        {{"--broker", "mqtt://h", "--station", "s1", "--fleet-topic", "f"}, "only --remote-config allows"},
        {{"--broker", "mqtt://h", "--station", "s1", "--password-file", "p"}, "--password-file needs --username"},
        {{"--broker", "mqtt://h", "--station", "s1", "--queue-full", "block"}, "drop-newest or drop-oldest"},
    };
    for (const Case& c : cases) {
        // The port does not exist. If the tool opened it before checking its options, the error
        // would be about the port and the expected words would be missing.
        std::vector<std::string> args = {"--port", "/nonexistent/engine", "bridge"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        ovtest::ToolResult r = ovtest::RunTool(OVSCAN_PATH, args);
        EXPECT_EQ(r.exitCode, 1) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Bridge options belong to the bridge.
    ovtest::ToolResult r = ovtest::RunTool(OVSCAN_PATH, {"--port", "/nonexistent/engine", "info", "--station", "s1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("belong to bridge"), std::string::npos) << r.err;
}

}  // namespace
