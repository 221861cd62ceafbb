// How long a whole engine profile takes against the simulated engine, which
// answers each frame as soon as it could have crossed a 9600 baud line.
//  - Save: every setting read. seconds, transactions (the version text and
//    one query per engine setting; the library's own settings cost none),
//    ms_per_transaction, and floor_s: the 50 ms wake pulse of each
//    transaction alone, which no engine can beat.
//  - ApplyUnchanged: the same profile applied back: every value read, none written.
//  - ApplyTen: ten settings differ: each adds a write and its read-back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "BenchSession.h"
#include "EngineProfile.h"

namespace {

using Clock = std::chrono::steady_clock;

// The wake pulse's pause before every frame, ms.
const double kWakeMs = 50.0;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void Report(benchmark::State& state, double seconds, int transactions)
{
    state.counters["seconds"] = seconds;
    state.counters["transactions"] = transactions;
    state.counters["ms_per_transaction"] = seconds * 1000.0 / transactions;
    state.counters["floor_s"] = transactions * kWakeMs / 1000.0;
}

int EngineTransactions(const ovprofile::Profile& profile)
{
    return 1 + static_cast<int>(profile.engine.size());
}

void Save(benchmark::State& state)
{
    BenchSession session(state);
    if (!session.IsOpen())
        return;
    double seconds = 0;
    ovprofile::Profile profile;
    for (auto _ : state) {
        std::string error;
        const auto start = Clock::now();
        if (!ovprofile::Save(&profile, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        seconds = Seconds(start);
    }
    Report(state, seconds, EngineTransactions(profile));
}

void Apply(benchmark::State& state, int changed)
{
    BenchSession session(state);
    if (!session.IsOpen())
        return;
    ovprofile::Profile profile;
    std::string error;
    if (!ovprofile::Save(&profile, nullptr, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The engine drifts from the profile in its first lengths (MIN and MAX settings).
        int drifted = 0;
        for (const ovprofile::ProfileValue& value : profile.engine) {
            if (drifted < changed && value.name.size() == 6 && value.name.compare(3, 3, "MIN") == 0 &&
                session.Sim().SetValue(value.name, "7"))
                ++drifted;
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        const ovprofile::Report report = ovprofile::Apply(profile, {}, nullptr);
        seconds = Seconds(start);
        if (!report.Ok() || report.Count(ovprofile::Outcome::Set) != changed) {
            state.SkipWithError("the apply did not set exactly the settings that drifted");
            return;
        }
    }
    Report(state, seconds, EngineTransactions(profile) + 2 * changed);
}

void ApplyUnchanged(benchmark::State& state) { Apply(state, 0); }
void ApplyTen(benchmark::State& state) { Apply(state, 10); }

}  // namespace

BENCHMARK(Save)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ApplyUnchanged)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ApplyTen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
