// How long callers wait for the engine line when several want it at once.
//  - TurnLockHandOff/N: the transaction lock alone. N threads queue behind a
//    holder, each seen waiting before the next starts; the holder lets go and
//    each waiter takes the lock and lets it go at once. first_us and last_us:
//    from the holder's release to the first and to the last waiter's turn;
//    handoff_us: the time from one waiter's turn to the next one's;
//    out_of_order: rounds in which a waiter was served before an older one
//    (0 when the lock serves in turn).
//  - QueuedExports/N: through the exports, against the simulated engine on a
//    pseudo-terminal: N threads call OVScannerGetTimeOut at the same moment,
//    each once. alone_ms: one call with nobody else waiting; first_ms and
//    last_ms: the wait of the first and of the last caller served, from the
//    common start to its return; last_per_caller_ms: last_ms / N, about one
//    transaction (wake pulse, frame, reply) when callers are served one after
//    another; unanswered: calls that got no reply.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSession.h"
#include "SimEngine.h"
#include "TempDir.h"
#include "common/TurnLock.h"
#include "ovplatform.h"
#include "ovscanner.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

void TurnLockHandOff(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CTurnLock lock;
    double firstUs = 0;
    double lastUs = 0;
    double handoffUs = 0;
    long outOfOrder = 0;
    for (auto _ : state) {
        std::vector<Clock::time_point> turns(n);
        std::vector<int> order;
        std::vector<std::thread> threads;
        lock.Enter();
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                lock.Enter();
                turns[i] = Clock::now();
                order.push_back(i);  // inside the lock
                lock.Leave();
            });
            while (lock.Waiters() != i + 1)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        Clock::time_point released = Clock::now();
        lock.Leave();
        for (std::thread& t : threads)
            t.join();
        Clock::time_point first = *std::min_element(turns.begin(), turns.end());
        Clock::time_point last = *std::max_element(turns.begin(), turns.end());
        firstUs += Micros(released, first);
        lastUs += Micros(released, last);
        handoffUs += n > 1 ? Micros(first, last) / (n - 1) : 0;
        if (!std::is_sorted(order.begin(), order.end()))
            ++outOfOrder;
        state.SetIterationTime(Micros(released, last) / 1e6);
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["first_us"] = benchmark::Counter(firstUs / iterations);
    state.counters["last_us"] = benchmark::Counter(lastUs / iterations);
    state.counters["handoff_us"] = benchmark::Counter(handoffUs / iterations);
    state.counters["out_of_order"] = benchmark::Counter(static_cast<double>(outOfOrder));
}
BENCHMARK(TurnLockHandOff)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond)->UseManualTime();

double OneCallMs()
{
    Clock::time_point start = Clock::now();
    int nMs = 0;
    OVScannerGetTimeOut(&nMs);
    return Micros(start, Clock::now()) / 1000;
}

void QueuedExports(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    BenchSession session(state);
    if (!session.IsOpen())
        return;
    ovsim::Simulator& sim = session.Sim();
    double aloneMs = 0;
    for (int i = 0; i < 3; ++i)
        aloneMs += OneCallMs() / 3;

    double firstMs = 0;
    double lastMs = 0;
    long unanswered = 0;
    for (auto _ : state) {
        std::mutex startLock;
        std::condition_variable startNow;
        bool bGo = false;
        Clock::time_point start;
        std::vector<double> waits(n);
        std::atomic<long> failed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                {
                    std::unique_lock<std::mutex> lock(startLock);
                    startNow.wait(lock, [&] { return bGo; });
                }
                int nMs = -1;
                if (OVScannerGetTimeOut(&nMs) != 1)
                    ++failed;
                waits[i] = Micros(start, Clock::now()) / 1000;
            });
        }
        {
            std::lock_guard<std::mutex> lock(startLock);
            start = Clock::now();
            bGo = true;
        }
        startNow.notify_all();
        for (std::thread& t : threads)
            t.join();
        firstMs += *std::min_element(waits.begin(), waits.end());
        double last = *std::max_element(waits.begin(), waits.end());
        lastMs += last;
        unanswered += failed;
        state.SetIterationTime(last / 1000);
    }
    double iterations = static_cast<double>(state.iterations());
    state.counters["alone_ms"] = benchmark::Counter(aloneMs);
    state.counters["first_ms"] = benchmark::Counter(firstMs / iterations);
    state.counters["last_ms"] = benchmark::Counter(lastMs / iterations);
    state.counters["last_per_caller_ms"] = benchmark::Counter(lastMs / iterations / n);
    state.counters["unanswered"] = benchmark::Counter(static_cast<double>(unanswered));
}
BENCHMARK(QueuedExports)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
