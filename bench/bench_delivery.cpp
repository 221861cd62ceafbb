// How long the delivery of one barcode takes and what it allocates.
//  - Dispatch: ProcessScanData alone, receive type 0, to a host window, with
//    the board open as in an open scanner. Its time includes the 5 ms that
//    the released trigger line settles after the delivery.
//  - TextSlot: taking the next barcode text slot of the ring and filling it
//    as the dispatcher does (the zero fill of one slot and the code-page
//    conversion of a short text): what the ring adds to each barcode.
//  - LineToMessage: from the write of the frame's last byte on the engine's
//    side of the pseudo-terminal to WM_SCAN_DATA taken from the window. The
//    barcodes come 10 ms apart, as separate scans do, so that none waits for
//    the settling of the one before.
// Every allocation of the process is counted, so "allocs/barcode" shows that
// delivery allocates nothing (the clipboard paste, not measured here, is the
// one allocation of a delivery).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "SimEngine.h"
#include "TempDir.h"
#include "api/BarcodeScanner.h"
#include "delivery/DeliveryGlobals.h"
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
    CBarcodeScanner* scanner = new CBarcodeScanner;
    if (!scanner->m_module.OpenDriver()) {
        state.SkipWithError("cannot open the board");
        delete scanner;
        return;
    }
    void* window = OVPlatformCreateWindow(u"BenchWindow");
    SharedWritePointer(&scanner->m_hTargetWnd, window);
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
    scanner->m_module.CloseDriver();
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
    const std::string dir = ovsupport::MakeTempDir("ovscanner-bench", ovsupport::TempRoot());
    if (dir.empty()) {
        state.SkipWithError("cannot make a temporary directory");
        return;
    }
    std::filesystem::create_directories(dir + "/devices");
    setenv("OVSCANNER_REGISTRY", (dir + "/registry.reg").c_str(), 1);
    ovsim::SimOptions options;
    options.devicesDir = dir + "/devices";
    options.initialised = true;
    ovsim::Simulator sim(options);
    if (!sim.Start() || (setenv("OVSCANNER_DEVICES", sim.DevicesDir().c_str(), 1), OVScannerOpen(0)) != 1) {
        state.SkipWithError("cannot open the scanner against the simulated engine");
        return;
    }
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
    OVScannerClose(0);
    OVPlatformDestroyWindow(window);
    sim.Stop();
    ovsupport::RemoveTempDir(dir);
}
BENCHMARK(LineToMessage)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
