// Frames that follow one another closely: the trigger line keeps its idle
// time before every assertion whoever asserts it next, and a reply queued
// behind a long run of barcodes reaches its transaction with none of them lost.
#include "ScannerFixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using namespace ovtest;

namespace {

const uint64_t kSettleUs = 5000;  // the trigger line stays idle this long before it is asserted

// What the callback received; it runs on the library's reader thread.
std::mutex g_lock;
std::condition_variable g_more;
std::vector<std::u16string> g_texts;
std::atomic<int> g_rescans{0};  // scan starts the callback still makes itself

void Record(const OVWCHAR* text)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_texts.push_back(text);  // copied here: the ring reuses the text in time
    g_more.notify_all();
}

void RecordBarcode(int, const OVWCHAR* text)
{
    Record(text);
}

// Scans again from inside the delivery, the moment the barcode arrives.
void RecordAndScanAgain(int, const OVWCHAR* text)
{
    Record(text);
    if (g_rescans.fetch_sub(1) > 0)
        OVScannerScanStart(RecordAndScanAgain);
}

size_t WaitTexts(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_lock);
    g_more.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g_texts.size() >= n; });
    return g_texts.size();
}

std::string Numbered(int i)
{
    return "OV-" + std::to_string(100000 + i);
}

class BackToBack : public ScannerFixture {
protected:
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
        Open();
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_texts.clear();
        }
        g_rescans = 0;
        ASSERT_EQ(OVScannerSetWindow(m_window.Handle()), 1);
    }

    // Every fall of the trigger line from idle to asserted, with how long it
    // had been idle; a fall with no rise logged before it is left out.
    struct Assertion {
        uint64_t atUs;
        uint64_t idleUs;
    };
    std::vector<Assertion> Assertions() const
    {
        std::vector<Assertion> found;
        std::vector<ovsim::BoardLineRecord> log = sim->BoardLog();
        bool bRiseSeen = false;
        uint64_t risenUs = 0;
        for (size_t i = 1; i < log.size(); ++i) {
            if (log[i - 1].trigger == 0 && log[i].trigger == 1) {
                bRiseSeen = true;
                risenUs = log[i].timeUs;
            }
            if (log[i - 1].trigger == 1 && log[i].trigger == 0 && bRiseSeen)
                found.push_back({log[i].timeUs, log[i].timeUs - risenUs});
        }
        return found;
    }

    HostWindow m_window;
};

TEST_F(BackToBack, TheTriggerIsIdleForItsSettleBeforeEveryAssertionAfterAFrame)
{
    const int kScans = 4;
    struct Case {
        const char* name;
        std::function<void()> run;  // scans kScans barcodes, each asserting the line right after the one before
        int extraAssertions;        // falls of the line besides the scans after the first
    } cases[] = {
        {"scan start from the application the moment each barcode arrives",
         [&] {
             ASSERT_EQ(OVScannerScanStart(RecordBarcode), 1);
             for (int i = 1; i <= kScans; ++i) {
                 ASSERT_EQ(WaitTexts(size_t(i), 3000), size_t(i));
                 if (i < kScans)
                     ASSERT_EQ(OVScannerScanStart(RecordBarcode), 1);
             }
         },
         0},
        {"scan start from inside the callback",
         [&] {
             g_rescans = kScans - 1;
             ASSERT_EQ(OVScannerScanStart(RecordAndScanAgain), 1);
             ASSERT_EQ(WaitTexts(kScans, 3000), size_t(kScans));
         },
         0},
        {"close the moment the last barcode arrives (power-off takes the line down)",
         [&] {
             ASSERT_EQ(OVScannerScanStart(RecordBarcode), 1);
             for (int i = 1; i <= kScans; ++i) {
                 ASSERT_EQ(WaitTexts(size_t(i), 3000), size_t(i));
                 if (i < kScans)
                     ASSERT_EQ(OVScannerScanStart(RecordBarcode), 1);
             }
             ASSERT_EQ(OVScannerClose(0), 1);
         },
         1},
    };
    bool bOpen = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!bOpen)
            Open();
        ASSERT_EQ(OVScannerSetWindow(m_window.Handle()), 1);
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_texts.clear();
        }
        for (int i = 0; i < kScans; ++i)
            ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, Numbered(i)));
        // The lines as they stand: released, with no scan of this case yet.
        ASSERT_TRUE(WaitUntil([this] { return sim->TriggerLevel() == 1; }, 3000));
        sim->ClearBoardLog();
        OVPlatformClearEvents();

        c.run();
        bOpen = c.extraAssertions == 0;

        std::vector<Assertion> assertions = Assertions();
        EXPECT_EQ(assertions.size(), size_t(kScans - 1 + c.extraAssertions));
        for (const Assertion& a : assertions)
            EXPECT_GE(a.idleUs, kSettleUs) << "asserted at " << a.atUs << " us";
    }
}

TEST_F(BackToBack, AReplyQueuedBehindManyBarcodesReachesItsTransactionWithNoneLost)
{
    const int kQueued = 256;
    ASSERT_TRUE(sim->SetValue("AOSMPT", "4500"));  // what the time-out reads back
    // A scan start with nothing queued puts the callback in place; the
    // engine then scans as fast as it is told to.
    ASSERT_EQ(OVScannerScanStart(RecordBarcode), 1);

    for (int i = 0; i < kQueued; ++i) {
        ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, Numbered(i)));
        sim->Trigger();
    }
    int nTimeOut = 0;
    EXPECT_EQ(OVScannerGetTimeOut(&nTimeOut), 1);
    EXPECT_EQ(nTimeOut, 4500);

    ASSERT_EQ(WaitTexts(kQueued, 20000), size_t(kQueued));
    std::lock_guard<std::mutex> lock(g_lock);
    for (int i = 0; i < kQueued; ++i)
        EXPECT_EQ(Narrow(g_texts[size_t(i)]), Numbered(i)) << "barcode " << i;
    EXPECT_EQ(sim->BarcodesSent(), kQueued);
}

}  // namespace
