// The library kept busy for a while through its exports, against the
// simulated engine on a pseudo-terminal: what it holds stays level over many
// open/close cycles, and a flood of barcodes beside four threads of
// transactions loses, repeats and mixes up nothing.
#include "ScannerFixture.h"

#include <dirent.h>
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace ovtest;

namespace {

// Entries of a /proc/self directory, "." and ".." apart.
int CountEntries(const char* pszDir)
{
    DIR* dir = opendir(pszDir);
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++n;
    }
    closedir(dir);
    return n - (strcmp(pszDir, "/proc/self/fd") == 0 ? 1 : 0);  // the directory's own descriptor
}

int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
int Threads() { return CountEntries("/proc/self/task"); }

// Heap bytes in use. Under AddressSanitizer the allocator is its own and this
// reads nothing; its leak check covers the same ground there.
size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

struct Holdings {
    int descriptors;
    int threads;
    size_t heapBytes;
};

Holdings Now()
{
    return Holdings{OpenDescriptors(), Threads(), HeapInUse()};
}

class Soak : public ScannerFixture {
protected:
    void SetUp() override
    {
        simOptions.initialised = true;
        ScannerFixture::SetUp();
    }
};

// One cycle as an application lives it: open, a barcode scanned and handed
// over, a transaction, close. Every cycle after the first must hold what the
// first held once it ended: the same descriptors and threads, and heap within
// a margin. The heap settles about 9 KiB above the first cycle (the buffers
// of the engine's logs reach their size) and stays there over 120 cycles; a
// leak of 1 KiB a cycle passes the margin within the 40.
TEST_F(Soak, OpenScanTransactCloseCyclesHoldNoMoreThanTheFirst)
{
    const int kCycles = 40;
    const size_t kHeapMarginBytes = 32 * 1024;
    HostWindow window;
    Holdings first{};
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        ASSERT_EQ(OVScannerOpen(0), 1);
        ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
        std::string data = "CYCLE" + std::to_string(cycle);
        ASSERT_TRUE(sim->QueueBarcode(OVSYM_CODE128, data));
        ASSERT_EQ(OVScannerScanStart(nullptr), 1);
        Message m;
        ASSERT_TRUE(WaitMessage(window.Handle(), &m, 5000));
        ASSERT_EQ(m.msg, static_cast<uint32_t>(WM_SCAN_DATA));
        EXPECT_EQ(Narrow(reinterpret_cast<const OVWCHAR*>(m.lParam)), data);
        int nMs = 0;
        ASSERT_EQ(OVScannerGetTimeOut(&nMs), 1);
        EXPECT_EQ(nMs, 3000);
        ASSERT_EQ(OVScannerClose(0), 1);

        // What the test itself gathers goes, so that only the library's holdings remain.
        window.Drain(0);
        sim->ClearLog();
        sim->ClearBoardLog();
        OVPlatformClearEvents();
        if (cycle == 0) {
            first = Now();
            continue;
        }
        // A thread that has been told to end may take a moment to go.
        EXPECT_TRUE(WaitUntil([&] { return Threads() <= first.threads; }, 3000))
            << Threads() << " threads, " << first.threads << " after the first cycle";
        EXPECT_EQ(OpenDescriptors(), first.descriptors);
        if (HasFailure())
            return;
    }
    Holdings last = Now();
    printf("after the first cycle: %d descriptors, %d threads, %zu heap bytes; after %d: %d, %d, %zu\n",
           first.descriptors, first.threads, first.heapBytes, kCycles, last.descriptors, last.threads, last.heapBytes);
    EXPECT_LE(last.heapBytes, first.heapBytes + kHeapMarginBytes)
        << "heap " << first.heapBytes << " bytes after the first cycle, " << last.heapBytes << " after " << kCycles;
}

// ---------------------------------------------------------------- flood

// Barcodes as the callback received them, in order.
std::mutex g_barcodesLock;
std::condition_variable g_barcodeArrived;
std::vector<std::string> g_barcodes;

void RecordBarcode(int, const OVWCHAR* pszData)
{
    std::lock_guard<std::mutex> lock(g_barcodesLock);
    g_barcodes.push_back(Narrow(pszData));  // copied here: the next barcode reuses the text
    g_barcodeArrived.notify_all();
}

// One of the four transaction threads: it reads back a value of its own,
// again and again. The values of two threads differ, so a reply handed to the
// wrong transaction shows as a value of another thread.
struct Worker {
    const char* name;
    int value;                           // what it set before the flood
    int (*set)(int);                     // the export that sets it
    int (*get)(int*);                    // the export that reads it back
    std::atomic<int> readBacks{0};       // read-backs that returned a value
    std::atomic<int> failures{0};        // read-backs without an answer (the line was busy)
    std::atomic<int> lastGoodRound{-1};  // the round of its last good read-back
    std::mutex lock;                     // guards wrong
    std::vector<int> wrong;              // values read back that were not its own
};

int SetCode93Min(int n) { return OVScannerSetSetupCode93(1, n, 80); }
int GetCode93Min(int* pn)
{
    int nVot = 0, nMax = 0;
    return OVScannerGetSetupCode93(&nVot, pn, &nMax);
}

// Barcodes arrive faster than the line carries them, so a backlog of
// seconds builds up ahead of every reply; meanwhile four threads read back
// values each set before. Every barcode reaches the callback once, in order;
// every read-back that returns a value returns its own thread's, and once the
// backlog has drained each thread reads its own value again: a reply that
// arrives after its transaction timed out must not complete the next one.
class Flood : public Soak {
protected:
    void SetUp() override
    {
        simOptions.paceAtLineSpeed = true;  // the engine's line: 9600 baud
        Soak::SetUp();
    }
};

TEST_F(Flood, AboveLineSpeedBesideFourThreadsOfTransactions)
{
    HostWindow window;  // the callback too needs a registered window
    ASSERT_EQ(OVScannerOpen(0), 1);
    ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
    {
        std::lock_guard<std::mutex> lock(g_barcodesLock);
        g_barcodes.clear();
    }
    ASSERT_EQ(OVScannerScanStart(RecordBarcode), 1);

    Worker workers[4] = {
        {"scan time-out", 5111, OVScannerSetTimeOut, OVScannerGetTimeOut},
        {"concatenation time-out", 1222, OVScannerSetSetupConcatenationTimeout, OVScannerGetSetupConcatenationTimeout},
        {"addenda time-out", 2333, OVScannerSetSetupAddendaTimeout, OVScannerGetSetupAddendaTimeout},
        {"Code 93 minimum", 44, SetCode93Min, GetCode93Min},
    };
    for (Worker& w : workers)
        ASSERT_EQ(w.set(w.value), 1) << w.name;

    // The engine scans one barcode each 4 ms and queues it for the line, which
    // needs about 13 ms to carry it: 800 of them leave a backlog of up to 7 s
    // ahead of the replies, far past their time-outs.
    const int kBarcodes = 800;
    std::thread flood([&] {
        for (int i = 0; i < kBarcodes; ++i) {
            char data[8];
            snprintf(data, sizeof data, "%06d", i);
            sim->QueueBarcode(OVSYM_CODE128, data);
            sim->Trigger();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });

    std::atomic<int> round{0};
    std::atomic<bool> bStop{false};
    std::vector<std::thread> threads;
    for (Worker& w : workers) {
        threads.emplace_back([&w, &round, &bStop] {
            while (!bStop) {
                int nRound = round;
                int nRead = -12345;
                if (w.get(&nRead) != 1 || nRead == -12345) {
                    ++w.failures;
                    continue;
                }
                ++w.readBacks;
                if (nRead == w.value) {
                    w.lastGoodRound = nRound;
                } else {
                    std::lock_guard<std::mutex> lock(w.lock);
                    w.wrong.push_back(nRead);
                }
            }
        });
    }

    // Every barcode, then one more good read-back from each thread after the backlog.
    {
        std::unique_lock<std::mutex> lock(g_barcodesLock);
        g_barcodeArrived.wait_for(lock, std::chrono::seconds(25), [] { return g_barcodes.size() >= kBarcodes; });
    }
    flood.join();
    round = 1;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (Worker& w : workers)
                if (w.lastGoodRound < 1)
                    return false;
            return true;
        },
        15000))
        << "every thread reads its own value once the line is free";
    bStop = true;
    for (std::thread& t : threads)
        t.join();

    std::vector<std::string> barcodes;
    {
        std::lock_guard<std::mutex> lock(g_barcodesLock);
        barcodes = g_barcodes;
    }
    ASSERT_EQ(barcodes.size(), static_cast<size_t>(kBarcodes));
    for (int i = 0; i < kBarcodes; ++i) {
        char expected[8];
        snprintf(expected, sizeof expected, "%06d", i);
        ASSERT_EQ(barcodes[i], expected) << "barcode " << i << " of " << kBarcodes;
    }
    for (Worker& w : workers) {
        std::lock_guard<std::mutex> lock(w.lock);
        printf("%s: %d read-backs, %d without an answer, %zu not its own\n", w.name, w.readBacks.load(),
               w.failures.load(), w.wrong.size());
        EXPECT_TRUE(w.wrong.empty()) << w.name << ": " << w.wrong.size() << " of " << w.readBacks
                                     << " read-backs were not its own " << w.value << ", the first "
                                     << w.wrong.front();
    }
}

}  // namespace
