// A scanner opened against the simulated engine, in a private folder of its
// own, for one benchmark; closed, stopped and removed when it goes, on every
// path out of the benchmark.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "SimEngine.h"
#include "TempDir.h"
#include "ovscanner.h"

class BenchSession {
public:
    // Skips the benchmark, with why, when the scanner cannot be opened. The
    // engine sends as fast as the pseudo-terminal takes bytes, or, with a
    // paceBaud, at that line speed.
    explicit BenchSession(benchmark::State& state, int paceBaud = 0)
        : m_dir(ovsupport::MakeTempDir("ovscanner-bench", ovsupport::TempRoot()))
    {
        if (m_dir.empty()) {
            state.SkipWithError("cannot make a temporary directory");
            return;
        }
        std::filesystem::create_directories(m_dir + "/devices");
        setenv("OVSCANNER_REGISTRY", (m_dir + "/registry.reg").c_str(), 1);
        ovsim::SimOptions options;
        options.devicesDir = m_dir + "/devices";
        options.initialised = true;
        options.paceAtLineSpeed = paceBaud > 0;
        options.paceBaud = paceBaud > 0 ? paceBaud : options.paceBaud;
        m_sim = std::make_unique<ovsim::Simulator>(options);
        if (!m_sim->Start() || (setenv("OVSCANNER_DEVICES", m_sim->DevicesDir().c_str(), 1), OVScannerOpen(0)) != 1) {
            state.SkipWithError("cannot open the scanner against the simulated engine");
            return;
        }
        m_open = true;
    }
    ~BenchSession()
    {
        if (m_open)
            OVScannerClose(0);
        if (m_sim)
            m_sim->Stop();
        if (!m_dir.empty())
            ovsupport::RemoveTempDir(m_dir);
    }
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    bool IsOpen() const { return m_open; }
    ovsim::Simulator& Sim() { return *m_sim; }

private:
    std::string m_dir;                        // the private folder, empty when none was made
    std::unique_ptr<ovsim::Simulator> m_sim;  // the engine on its pseudo-terminal
    bool m_open = false;                      // OVScannerOpen succeeded
};
