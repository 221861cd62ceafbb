// How long the registry file takes, by its size. The file is parsed when it
// has changed since it was last read (another program wrote it), and every
// change writes, fsyncs and renames it, so both grow with the file; they must
// grow in proportion, not faster. A file that has not changed is not read
// again: file_reads is how many times each call read the whole file (the
// bytes the process read, over the file's size).
//  - Open: RegOpenKeyExW and RegCloseKey of the settings key, the file as
//    this process last read it.
//  - OpenChanged: the same, the file rewritten (by another program, as it
//    were) right before each open, so that each open parses it.
//  - Save: RegSetValueExW of one DWORD through an open key, as a setter
//    does (fsync of the file and its folder included).
//  - Parse: the text alone, in memory, without the file.
//  - ScannerOpen: a whole OVScannerOpen against the simulated engine, the
//    file rewritten 50 ms before each, as for the first open of a program;
//    "none" has no registry file. above_none_ms is the open's time beside
//    that of one without a file in the same run (at most 20 ms for 20,000
//    keys).
// The files: "small" is the settings key as the library leaves it; "100kB"
// and "1MB" add a key of 64-byte binary values to that size; "20000keys"
// is 20,000 keys of their own (about 950 kB), the file that once took
// seconds.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "SimEngine.h"
#include "TempDir.h"
#include "ovscanner.h"
#include "platform/Platform.h"
#include "platform/posix/RegFile.h"

namespace {

const WCHAR kKeyPath[] = TEXT("SOFTWARE\\Orvanta\\OV_BarcodeAPI");

enum FileKind { kSmall, k100kB, k1MB, k20000Keys, kNoFile };
const char* const kKindNames[] = {"small", "100kB", "1MB", "20000keys", "none"};

std::string HexBytes(size_t n, unsigned char byte)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += i ? "," : "";
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

// The settings key as the library writes it: eleven numbers and two 512-byte paths.
std::string SettingsKey()
{
    std::string text = "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI]\n";
    for (const char* name : {"PREFIX1", "PREFIX2", "SUFFIX1", "SUFFIX2", "RECEIVETYPE", "SNDMANUAL", "SNDUSE_SUCCESS",
                             "SNDMANUAL2", "SNDUSE_FAIL", "DELAYMODE", "DELAY"})
        text += "\"" + std::string(name) + "\"=dword:00000001\n";
    for (const char* name : {"SNDPATH_SUCCESS", "SNDPATH_FAIL"})
        text += "\"" + std::string(name) + "\"=hex(1):" + HexBytes(512, 0x41) + "\n";
    return text;
}

std::string FileText(FileKind kind)
{
    std::string text = std::string(ovplatform::regfile::kHeader) + "\n" + SettingsKey();
    if (kind == k100kB || kind == k1MB) {
        const size_t size = kind == k100kB ? 100 * 1000 : 1000 * 1000;
        text += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\Bulk]\n";
        for (int i = 0; text.size() < size; ++i)
            text += "\"V" + std::to_string(i) + "\"=hex:" + HexBytes(64, 0x5a) + "\n";
    }
    if (kind == k20000Keys) {
        for (int i = 0; i < 20000; ++i)
            text += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\K" + std::to_string(10000 + i) + "]\n";
    }
    return text;
}

// A private folder holding a registry file of that kind, named by OVSCANNER_REGISTRY.
class RegistryFolder {
public:
    explicit RegistryFolder(FileKind kind) : m_text(kind == kNoFile ? std::string() : FileText(kind))
    {
        m_dir = ovsupport::MakeTempDir("ovscanner-bench-registry", ovsupport::TempRoot());
        m_file = m_dir + "/registry.reg";
        Rewrite();
        setenv("OVSCANNER_REGISTRY", m_file.c_str(), 1);
    }
    // Writes the file afresh (none for kNoFile), as another program would.
    void Rewrite()
    {
        if (m_text.empty())
            std::filesystem::remove(m_file);
        else
            std::ofstream(m_file, std::ios::binary | std::ios::trunc) << m_text;
    }
    const std::string& Dir() const { return m_dir; }
    ~RegistryFolder()
    {
        unsetenv("OVSCANNER_REGISTRY");
        ovsupport::RemoveTempDir(m_dir);
    }
    uintmax_t FileSize() const { return m_text.size(); }

private:
    std::string m_text;  // what the file holds; empty for no file
    std::string m_dir;   // the folder, removed with the object
    std::string m_file;  // the registry file in it
};

// Bytes this process has read from files and terminals so far.
uint64_t BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:")
            return value;
    }
    return 0;
}

// Whole reads of the file per call: the bytes read over the file's size.
void CountFileReads(benchmark::State& state, uint64_t nBytesRead, uintmax_t nFileBytes, double nCalls)
{
    if (nFileBytes > 0 && nCalls > 0)
        state.counters["file_reads"] = static_cast<double>(nBytesRead) / static_cast<double>(nFileBytes) / nCalls;
}

void Label(benchmark::State& state, FileKind kind, uintmax_t nBytes)
{
    state.SetLabel(kKindNames[kind]);
    state.counters["file_kB"] = static_cast<double>(nBytes) / 1000.0;
}

bool OpenAndClose(benchmark::State& state)
{
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, 0, &hKey) != ERROR_SUCCESS) {
        state.SkipWithError("the settings key did not open");
        return false;
    }
    RegCloseKey(hKey);
    return true;
}

void Open(benchmark::State& state)
{
    const FileKind kind = static_cast<FileKind>(state.range(0));
    RegistryFolder folder(kind);
    OpenAndClose(state);  // as this process last read it
    const uint64_t nBefore = BytesRead();
    for (auto _ : state) {
        if (!OpenAndClose(state))
            break;
    }
    CountFileReads(state, BytesRead() - nBefore, folder.FileSize(), static_cast<double>(state.iterations()));
    Label(state, kind, folder.FileSize());
}

void OpenChanged(benchmark::State& state)
{
    const FileKind kind = static_cast<FileKind>(state.range(0));
    RegistryFolder folder(kind);
    uint64_t nRead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder.Rewrite();
        const uint64_t nBefore = BytesRead();
        state.ResumeTiming();
        if (!OpenAndClose(state))
            break;
        nRead += BytesRead() - nBefore;
    }
    CountFileReads(state, nRead, folder.FileSize(), static_cast<double>(state.iterations()));
    Label(state, kind, folder.FileSize());
}

void Save(benchmark::State& state)
{
    const FileKind kind = static_cast<FileKind>(state.range(0));
    RegistryFolder folder(kind);
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, 0, &hKey) != ERROR_SUCCESS) {
        state.SkipWithError("the settings key did not open");
        return;
    }
    DWORD dwValue = 0;
    const uint64_t nBefore = BytesRead();
    for (auto _ : state) {
        ++dwValue;
        if (RegSetValueExW(hKey, TEXT("PREFIX1"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), 4) !=
            ERROR_SUCCESS) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    CountFileReads(state, BytesRead() - nBefore, folder.FileSize(), static_cast<double>(state.iterations()));
    RegCloseKey(hKey);
    Label(state, kind, folder.FileSize());
}

void Parse(benchmark::State& state)
{
    const FileKind kind = static_cast<FileKind>(state.range(0));
    const std::string text = FileText(kind);
    for (auto _ : state) {
        ovplatform::regfile::Contents contents = ovplatform::regfile::Parse(text);
        benchmark::DoNotOptimize(contents.sections.data());
    }
    Label(state, kind, text.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Milliseconds of one OVScannerOpen with the file of a kind, rewritten before
// each open; the bytes read in all go to *pnRead. Negative when the scanner
// did not open.
double MeanScannerOpenMs(FileKind kind, int nOpens, uint64_t* pnRead)
{
    RegistryFolder folder(kind);
    ovsim::SimOptions options;
    options.devicesDir = folder.Dir() + "/devices";
    options.initialised = true;
    std::filesystem::create_directories(options.devicesDir);
    ovsim::Simulator sim(options);
    if (!sim.Start())
        return -1;
    setenv("OVSCANNER_DEVICES", sim.DevicesDir().c_str(), 1);
    double totalMs = 0;
    *pnRead = 0;
    for (int i = 0; i < nOpens; ++i) {
        folder.Rewrite();
        // As a file that has stood a moment: one written in the last tick
        // of the file's clock is parsed at every look.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint64_t nBefore = BytesRead();
        const auto start = std::chrono::steady_clock::now();
        const int nResult = OVScannerOpen(0);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        *pnRead += BytesRead() - nBefore;
        OVScannerClose(0);
        if (nResult != 1)
            return -1;
    }
    sim.Stop();
    unsetenv("OVSCANNER_DEVICES");
    return totalMs / nOpens;
}

void ScannerOpen(benchmark::State& state)
{
    const FileKind kind = static_cast<FileKind>(state.range(0));
    const int kOpens = 3;
    double openMs = 0;
    double noneMs = 0;
    uint64_t nRead = 0;
    uint64_t nNoneRead = 0;
    for (auto _ : state) {
        openMs = MeanScannerOpenMs(kind, kOpens, &nRead);
        noneMs = MeanScannerOpenMs(kNoFile, kOpens, &nNoneRead);
        if (openMs < 0 || noneMs < 0) {
            state.SkipWithError("cannot open the scanner against the simulated engine");
            break;
        }
        state.SetIterationTime(openMs / 1000);
    }
    state.counters["none_ms"] = noneMs;
    state.counters["above_none_ms"] = openMs - noneMs;
    if (kind != kNoFile) {
        // The line's few bytes are the open's without a file too.
        const uint64_t nFileBytes = nRead > nNoneRead ? nRead - nNoneRead : 0;
        CountFileReads(state, nFileBytes, FileText(kind).size(), kOpens);
    }
    Label(state, kind, kind == kNoFile ? 0 : FileText(kind).size());
}

}  // namespace

BENCHMARK(Open)->DenseRange(kSmall, k20000Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenChanged)->DenseRange(kSmall, k20000Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->DenseRange(kSmall, k20000Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->DenseRange(kSmall, k20000Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(ScannerOpen)->Arg(kSmall)->Arg(k20000Keys)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
