// How long the registry file takes, by its size. Every key open reads and
// parses the whole file afresh, and every change reads, parses, writes,
// fsyncs and renames it, so both grow with the file; they must grow in
// proportion, not faster.
//  - Open: RegOpenKeyExW and RegCloseKey of the settings key.
//  - Save: RegSetValueExW of one DWORD through an open key, as a setter
//    does (fsync of the file and its folder included).
//  - Parse: the text alone, in memory, without the file.
// The files: "small" is the settings key as the library leaves it; "100kB"
// and "1MB" add a key of 64-byte binary values to that size; "20000keys"
// is 20,000 keys of their own (about 950 kB), the file that once took
// seconds.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "platform/Platform.h"
#include "platform/posix/RegFile.h"

namespace {

const WCHAR kKeyPath[] = TEXT("SOFTWARE\\Orvanta\\OV_BarcodeAPI");

enum FileKind { kSmall, k100kB, k1MB, k20000Keys };
const char* const kKindNames[] = {"small", "100kB", "1MB", "20000keys"};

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
    explicit RegistryFolder(FileKind kind)
    {
        m_dir = ovsupport::MakeTempDir("ovscanner-bench-registry", ovsupport::TempRoot());
        m_file = m_dir + "/registry.reg";
        std::ofstream(m_file, std::ios::binary) << FileText(kind);
        setenv("OVSCANNER_REGISTRY", m_file.c_str(), 1);
    }
    ~RegistryFolder()
    {
        unsetenv("OVSCANNER_REGISTRY");
        ovsupport::RemoveTempDir(m_dir);
    }
    uintmax_t FileSize() const { return std::filesystem::file_size(m_file); }

private:
    std::string m_dir;   // the folder, removed with the object
    std::string m_file;  // the registry file in it
};

void Label(benchmark::State& state, FileKind kind, uintmax_t nBytes)
{
    state.SetLabel(kKindNames[kind]);
    state.counters["file_kB"] = static_cast<double>(nBytes) / 1000.0;
}

void Open(benchmark::State& state)
{
    const FileKind kind = static_cast<FileKind>(state.range(0));
    RegistryFolder folder(kind);
    for (auto _ : state) {
        HKEY hKey = NULL;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, 0, &hKey) != ERROR_SUCCESS) {
            state.SkipWithError("the settings key did not open");
            break;
        }
        RegCloseKey(hKey);
    }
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
    for (auto _ : state) {
        ++dwValue;
        if (RegSetValueExW(hKey, TEXT("PREFIX1"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), 4) !=
            ERROR_SUCCESS) {
            state.SkipWithError("the save failed");
            break;
        }
    }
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

}  // namespace

BENCHMARK(Open)->DenseRange(kSmall, k20000Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->DenseRange(kSmall, k20000Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(Parse)->DenseRange(kSmall, k20000Keys)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
