// How long the delivery of one barcode takes and what it allocates.
//  - Dispatch: ProcessScanData alone, receive type 0, to a host window, with
//    the board open as in an open scanner (delivery's view of the scanner as
//    the unit tests have it). The released trigger line settles while the
//    next frames are handed out: only the next assertion waits for it.
//  - TextSlot: taking the next barcode text slot of the ring and filling it
//    as the dispatcher does (the zero fill of one slot and the code-page
//    conversion of a short text): what the ring adds to each barcode.
//  - LineToMessage: from the write of the frame's last byte on the engine's
//    side of the pseudo-terminal to WM_SCAN_DATA taken from the window. The
//    barcodes come 10 ms apart, as separate scans do.
//  - DeliveryUnderBacklog/N/baud: N barcodes scanned at once and queued on
//    the engine's side ahead of the reply to a query sent right after them,
//    the callback receiving them: barcodes/s from the first scan to the last
//    callback, reply_ms the query's time, timeouts the queries that got no
//    reply within their 2 s. With baud 0 the simulated engine sends as fast
//    as the pseudo-terminal takes bytes, so what limits both is the library;
//    with a baud rate it paces the line, and wire_ms is what the N barcodes,
//    the query and its reply take on it (or the 50 ms wake pulse of every
//    transaction with the query and a reply as long, when that is longer):
//    reply_over_wire_ms is the library's share, at most 100.
//  - BackToBack/baud: 256 barcodes of 21 bytes (16 of them at 9600 baud) scanned at once on a line
//    paced at that rate: barcodes/s from the first byte on the line to the
//    last callback, beside line_rate/s, the frames per second the line
//    carries, and their ratio (1 is the line's own pace).
// Every allocation of the process is counted, so "allocs/barcode" shows that
// delivery allocates nothing (the clipboard paste, not measured here, is the
// one allocation of a delivery).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "BenchSession.h"
#include "SimEngine.h"
#include "TempDir.h"
#include "FakeDeliveryOwner.h"
#include "delivery/DeliveryState.h"
#include "delivery/Dispatcher.h"
#include "ovplatform.h"
#include "ovscanner.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

static std::atomic<long> g_allocations{0};

extern "C" void* malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void free(void* p)
{
    __libc_free(p);
}

namespace {

const char kFrame[] = "j]C0OV-0042-BENCH";  // Code 128, without its ETX

void Dispatch(benchmark::State& state)
{
    deliverytest::FakeDeliveryOwner* scanner = new deliverytest::FakeDeliveryOwner;
    if (!scanner->module.OpenDriver()) {
        state.SkipWithError("cannot open the board");
        delete scanner;
        return;
    }
    void* window = OVPlatformCreateWindow(u"BenchWindow");
    scanner->choices.SetTargetWindow(static_cast<HWND>(window));
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    long allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        ProcessScanData(scanner, reinterpret_cast<const BYTE*>(kFrame), sizeof(kFrame) - 1);
        OVPlatformGetMessage(window, &msg, &wParam, &lParam, 0);
    }
    state.counters["allocs/barcode"] =
        benchmark::Counter(double(g_allocations.load() - allocationsBefore) / double(state.iterations()));
    OVPlatformDestroyWindow(window);
    scanner->module.CloseDriver();
    delete scanner;
}
BENCHMARK(Dispatch);

void TextSlot(benchmark::State& state)
{
    long allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        WCHAR* text = TakeScanTextSlot();
        MultiByteToWideChar(CP_ACP, 0, kFrame + 4, int(sizeof(kFrame) - 5), text, SCAN_TEXT_UNITS - 1);
        benchmark::DoNotOptimize(text);
    }
    state.counters["allocs/barcode"] =
        benchmark::Counter(double(g_allocations.load() - allocationsBefore) / double(state.iterations()));
}
BENCHMARK(TextSlot);

void LineToMessage(benchmark::State& state)
{
    BenchSession session(state);
    if (!session.IsOpen())
        return;
    ovsim::Simulator& sim = session.Sim();
    void* window = OVPlatformCreateWindow(u"BenchWindow");
    OVScannerSetWindow(window);
    std::vector<uint8_t> frame(kFrame, kFrame + sizeof(kFrame) - 1);
    frame.push_back(0x03);
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
    for (auto _ : state) {
        sim.ClearLog();
        sim.SendRaw(frame);
        while (OVPlatformGetMessage(window, &msg, &wParam, &lParam, 1000) && msg != WM_SCAN_DATA) {
        }
        uint64_t takenUs = ovsim::MonotonicMicros();
        uint64_t writtenUs = takenUs;
        for (const ovsim::LineRecord& record : sim.LineLog())
            if (!record.fromLibrary)
                writtenUs = record.timeUs;  // the write that carried the ETX is the last one
        state.SetIterationTime(double(takenUs - writtenUs) / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    OVScannerSetWindow(nullptr);
    OVPlatformDestroyWindow(window);
}
BENCHMARK(LineToMessage)->Unit(benchmark::kMicrosecond)->UseManualTime();

std::mutex g_deliveredLock;
std::condition_variable g_deliveredMore;
long g_delivered = 0;  // barcodes the callback received

void CountBarcode(int, const OVWCHAR*)
{
    std::lock_guard<std::mutex> lock(g_deliveredLock);
    ++g_delivered;
    g_deliveredMore.notify_all();
}

// Line time of one byte at a baud rate, 8N1, in seconds.
double ByteSeconds(int baud)
{
    return 10.0 / baud;
}

long Delivered()
{
    std::lock_guard<std::mutex> lock(g_deliveredLock);
    return g_delivered;
}

// Waits for the callback to have received count barcodes in all; false after 30 s.
bool WaitDelivered(long count)
{
    std::unique_lock<std::mutex> lock(g_deliveredLock);
    return g_deliveredMore.wait_for(lock, std::chrono::seconds(30), [&] { return g_delivered >= count; });
}

// The bytes the engine wrote since the log was last cleared, and when the first left.
size_t EngineBytes(ovsim::Simulator& sim, uint64_t* pFirstUs)
{
    size_t bytes = 0;
    *pFirstUs = 0;
    for (const ovsim::LineRecord& record : sim.LineLog()) {
        if (record.fromLibrary)
            continue;
        if (bytes == 0)
            *pFirstUs = record.timeUs;
        bytes += record.bytes.size();
    }
    return bytes;
}

const char kBacklogData[] = "OV-0042-BACKLOGS";  // 16 characters: a frame of 21 bytes

void DeliveryUnderBacklog(benchmark::State& state)
{
    const int backlog = static_cast<int>(state.range(0));
    const int baud = static_cast<int>(state.range(1));
    BenchSession session(state, baud);
    if (!session.IsOpen())
        return;
    ovsim::Simulator& sim = session.Sim();
    void* window = OVPlatformCreateWindow(u"BenchWindow");
    OVScannerSetWindow(window);
    OVScannerScanStart(CountBarcode);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the scan start's no-read has passed
    using Clock = std::chrono::steady_clock;
    double replySeconds = 0;
    double deliverySeconds = 0;
    double wireSeconds = 0;
    long timeouts = 0;
    for (auto _ : state) {
        long before = Delivered();
        sim.ClearLog();
        Clock::time_point start = Clock::now();
        for (int i = 0; i < backlog; ++i) {
            sim.QueueBarcode(OVSYM_CODE128, kBacklogData);
            sim.Trigger();
        }
        int nMs = 0;
        if (OVScannerGetTimeOut(&nMs) != 1)
            ++timeouts;
        replySeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!WaitDelivered(before + backlog)) {
            state.SkipWithError("barcodes lost");
            break;
        }
        deliverySeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (baud > 0) {
            // The reply comes after everything on the line, both ways, and
            // after the wake pulse and the query, which the barcodes may overlap.
            size_t bytes = 0;
            size_t queryBytes = 0;
            for (const ovsim::LineRecord& record : sim.LineLog()) {
                bytes += record.bytes.size();
                queryBytes += record.fromLibrary ? record.bytes.size() : 0;
            }
            wireSeconds += std::max(static_cast<double>(bytes) * ByteSeconds(baud),
                                    0.050 + 2.0 * static_cast<double>(queryBytes) * ByteSeconds(baud));
        }
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["barcodes/s"] = benchmark::Counter(deliverySeconds > 0 ? iterations * backlog / deliverySeconds : 0);
    state.counters["reply_ms"] = benchmark::Counter(iterations > 0 ? replySeconds * 1000 / iterations : 0);
    state.counters["timeouts"] = benchmark::Counter(static_cast<double>(timeouts));
    if (baud > 0 && iterations > 0) {
        state.counters["wire_ms"] = benchmark::Counter(wireSeconds * 1000 / iterations);
        state.counters["reply_over_wire_ms"] = benchmark::Counter((replySeconds - wireSeconds) * 1000 / iterations);
    }
    OVScannerSetWindow(nullptr);
    OVPlatformDestroyWindow(window);
}
BENCHMARK(DeliveryUnderBacklog)
    ->ArgNames({"N", "baud"})
    ->Args({16, 0})
    ->Args({64, 0})
    ->Args({256, 0})
    ->Args({64, 115200})
    ->Args({256, 115200})
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BackToBack(benchmark::State& state)
{
    const int baud = static_cast<int>(state.range(0));
    const int kBarcodes = baud > 9600 ? 256 : 16;
    BenchSession session(state, baud);
    if (!session.IsOpen())
        return;
    ovsim::Simulator& sim = session.Sim();
    void* window = OVPlatformCreateWindow(u"BenchWindow");
    OVScannerSetWindow(window);
    OVScannerScanStart(CountBarcode);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the scan start's no-read has passed
    double seconds = 0;
    double lineSeconds = 0;
    for (auto _ : state) {
        long before = Delivered();
        sim.ClearLog();
        for (int i = 0; i < kBarcodes; ++i) {
            sim.QueueBarcode(OVSYM_CODE128, kBacklogData);
            sim.Trigger();
        }
        if (!WaitDelivered(before + kBarcodes)) {
            state.SkipWithError("barcodes lost");
            break;
        }
        const uint64_t doneUs = ovsim::MonotonicMicros();
        uint64_t firstUs = 0;
        const size_t bytes = EngineBytes(sim, &firstUs);
        seconds += static_cast<double>(doneUs - firstUs) / 1e6;
        lineSeconds += static_cast<double>(bytes) * ByteSeconds(baud);
    }
    const double barcodes = static_cast<double>(state.iterations()) * kBarcodes;
    const double frameSeconds = barcodes > 0 ? lineSeconds / barcodes : 0;
    state.counters["barcodes/s"] = benchmark::Counter(seconds > 0 ? barcodes / seconds : 0);
    state.counters["line_rate/s"] = benchmark::Counter(frameSeconds > 0 ? 1 / frameSeconds : 0);
    state.counters["of_line_rate"] = benchmark::Counter(seconds > 0 ? lineSeconds / seconds : 0);
    OVScannerSetWindow(nullptr);
    OVPlatformDestroyWindow(window);
}
BENCHMARK(BackToBack)->ArgName("baud")->Arg(115200)->Arg(9600)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
