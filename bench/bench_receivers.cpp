// Each way of receiving a barcode, side by side with the floor, in one run.
//
//   build/bench/bench_receivers                  about a minute: 500 barcodes a receiver
//   build/bench/bench_receivers --barcodes 5000  longer, steadier figures
//   build/bench/bench_receivers --help           every option
//
// The receivers, each a process of its own on a pseudo-terminal of its own,
// served by the simulated engine in this process (so that the engine's CPU is
// never counted against a receiver):
//   floor     a C thread blocked in poll() on the tty, reading each frame up
//             to its terminator: what any receiver costs at the least;
//   floor+5ms the same, sleeping 5 ms after each frame;
//   handoff   the floor's thread handing each frame to a second thread
//             through an eventfd that the second polls: the least that any
//             receiver costs whose reading thread is not the one the barcode
//             is handed to (the window's descriptor, the Python module);
//   callback  the library, receive type 0 with the scan's callback;
//   window    the library, WM_SCAN_DATA taken when the window's descriptor
//             (OVPlatformGetWindowFd) is readable in poll();
//   python    the Python module's Scanner.read (python3, PYTHONPATH at
//             python/, the library of this build);
//   asyncio   `async for barcode in scanner`, when the module has it;
//   pyserial  serial.Serial(port).read_until(ETX), when pyserial is installed.
// The engine sends one barcode frame every --spacing-ms (separate scans, so
// that none waits for the one before), in interleaved rounds of --batch
// barcodes to each receiver in turn.
//
// For each receiver: the latency from the engine's write of the frame's last
// byte to the hand-over (the callback's call, the message taken, read()
// returning), its p50 and p99; the receiving process's CPU per barcode (the
// C receivers' main thread, which only talks to this program, left out); and
// the system calls per barcode, from a separate short pass of each receiver
// counted by `perf stat` on the system-call tracepoints, or under
// `strace -f -c` where perf cannot (two lengths, so that the open and the
// close cancel out), with the calls that make them up. strace slows every
// call, so threads that hand over to each other meet on their locks and
// futex calls appear that a run without it hardly makes; perf does not.
// Every figure is printed beside the floor's as a ratio, and the Python rows
// beside pyserial's. The row "floor+5ms" is the floor whose thread also
// sleeps 5 ms after each frame, as the library's reader does while the
// trigger line settles: the difference to the floor is what that sleep costs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "SimEngine.h"
#include "TempDir.h"
#include "ovplatform.h"
#include "ovscanner.h"

namespace {

const char kBarcode[] = "j]C0OV-0042-BENCH";  // Code 128: code id, AIM, data
const uint8_t kTerminator = 0x03;             // the ETX that ends every frame
const int kMaxBatch = 100000;                 // barcodes one batch may hold
const int kReadyTimeoutMs = 60000;            // a receiver's open (the module's may probe the engine)
const int kBatchTimeoutMs = 20000;            // beyond the batch's own length

uint64_t NowNs(clockid_t clock = CLOCK_MONOTONIC)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// VmRSS (kB) and Threads of this process.
void ProcessStatus(long* pRssKb, long* pThreads)
{
    *pRssKb = 0;
    *pThreads = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            *pRssKb = std::atol(line.c_str() + 6);
        else if (line.rfind("Threads:", 0) == 0)
            *pThreads = std::atol(line.c_str() + 8);
    }
}

// ====================================================== the C receivers' side

// The hand-overs of the batch in progress, filled by the receiving thread.
class Handovers {
public:
    Handovers() : m_times(kMaxBatch), m_doneFd(eventfd(0, EFD_CLOEXEC)) {}

    // Called by the main thread before the engine sends the batch.
    void Begin(int target)
    {
        m_target.store(target);
        m_count.store(0);
    }
    // One barcode handed over, on the receiving thread.
    void Take()
    {
        uint64_t now = NowNs();
        int index = m_count.fetch_add(1);
        if (index < kMaxBatch)
            m_times[size_t(index)] = now;
        if (index + 1 == m_target.load()) {
            uint64_t one = 1;
            (void)!write(m_doneFd, &one, sizeof(one));
        }
    }
    // Waits for the batch; false after timeoutMs.
    bool Wait(int timeoutMs)
    {
        struct pollfd fd = {m_doneFd, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) != 1)
            return false;
        uint64_t value;
        return read(m_doneFd, &value, sizeof(value)) == sizeof(value);
    }
    int Count() const { return std::min(m_count.load(), kMaxBatch); }
    uint64_t Time(int i) const { return m_times[size_t(i)]; }

private:
    std::vector<uint64_t> m_times;  // hand-over times, CLOCK_MONOTONIC ns
    std::atomic<int> m_count{0};    // barcodes handed over in this batch
    std::atomic<int> m_target{0};   // barcodes the batch holds
    int m_doneFd;                   // eventfd written when the batch is complete
};

Handovers g_handovers;

// The floor: a raw tty, poll() and read() until each terminator; with
// settleMs, a sleep after each frame; with fdHandoff, each frame handed to
// HandoffTaker through it instead of taken here.
void FloorThread(int fdLine, int fdStop, int settleMs, int fdHandoff)
{
    uint8_t buffer[512];
    for (;;) {
        struct pollfd fds[2] = {{fdLine, POLLIN, 0}, {fdStop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        ssize_t n = read(fdLine, buffer, sizeof(buffer));
        uint64_t frames = 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != kTerminator)
                continue;
            ++frames;
            if (fdHandoff >= 0)
                continue;
            g_handovers.Take();
            if (settleMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        }
        if (fdHandoff >= 0 && frames > 0)
            (void)!write(fdHandoff, &frames, sizeof(frames));
    }
}

// Takes the frames FloorThread hands over, as an event loop would.
void HandoffTaker(int fdHandoff, int fdStop)
{
    for (;;) {
        struct pollfd fds[2] = {{fdHandoff, POLLIN, 0}, {fdStop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        uint64_t frames = 0;
        if (read(fdHandoff, &frames, sizeof(frames)) == sizeof(frames))
            for (uint64_t i = 0; i < frames; ++i)
                g_handovers.Take();
    }
}

void OnBarcode(int, const OVWCHAR*)
{
    g_handovers.Take();
}

// WM_SCAN_DATA as an event loop takes it: poll() on the window's descriptor.
void WindowThread(void* window, int fdStop)
{
    for (;;) {
        struct pollfd fds[2] = {{OVPlatformGetWindowFd(window), POLLIN, 0}, {fdStop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
        while (OVPlatformGetMessage(window, &msg, &wParam, &lParam, 0) == 1)
            if (msg == WM_SCAN_DATA)
                g_handovers.Take();
    }
}

// One C receiver in this (child) process; answers the driver on stdin/stdout.
int RunCReceiver(const std::string& kind, const std::string& port)
{
    int fdStop = eventfd(0, EFD_CLOEXEC);
    std::thread receiver;
    std::thread taker;  // the handoff's second thread
    void* window = nullptr;
    bool bLibrary = kind != "floor" && kind != "floor+5ms" && kind != "handoff";
    if (!bLibrary) {
        int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct termios settings;
        if (fd < 0 || tcgetattr(fd, &settings) != 0) {
            std::printf("error cannot open %s: %s\n", port.c_str(), std::strerror(errno));
            return 1;
        }
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
        if (kind == "handoff") {
            int fdHandoff = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            receiver = std::thread(FloorThread, fd, fdStop, 0, fdHandoff);
            taker = std::thread(HandoffTaker, fdHandoff, fdStop);
        } else {
            receiver = std::thread(FloorThread, fd, fdStop, kind == "floor" ? 0 : 5, -1);
        }
    } else {
        OVPlatformSetPort("COM2", port.c_str());
        if (OVScannerOpen(0) != 1) {
            std::printf("error the library did not open %s\n", port.c_str());
            return 1;
        }
        window = OVPlatformCreateWindow(u"BenchReceivers");
        OVScannerSetWindow(window);
        // The receive type is 0; a scan started with a function sends its
        // barcodes there, one started without sends WM_SCAN_DATA.
        OVScannerScanStart(kind == "callback" ? OnBarcode : nullptr);
        OVScannerScanStop();
        if (kind == "window")
            receiver = std::thread(WindowThread, window, fdStop);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        int target = std::atoi(line);
        if (target <= 0 || target > kMaxBatch)
            break;
        g_handovers.Begin(target);
        uint64_t cpuBefore = NowNs(CLOCK_PROCESS_CPUTIME_ID);
        uint64_t mainBefore = NowNs(CLOCK_THREAD_CPUTIME_ID);
        std::printf("go\n");
        std::fflush(stdout);
        bool bDone = g_handovers.Wait(kBatchTimeoutMs + target * 100);
        uint64_t mainCpu = NowNs(CLOCK_THREAD_CPUTIME_ID) - mainBefore;
        uint64_t cpu = NowNs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore - mainCpu;
        long rssKb, threads;
        ProcessStatus(&rssKb, &threads);
        if (!bDone) {
            std::printf("error %d of %d barcodes arrived\n", g_handovers.Count(), target);
            std::fflush(stdout);
            continue;
        }
        std::printf("%llu %ld %ld %d", (unsigned long long)cpu, rssKb, threads, target);
        for (int i = 0; i < target; ++i)
            std::printf(" %llu", (unsigned long long)g_handovers.Time(i));
        std::printf("\n");
        std::fflush(stdout);
    }
    uint64_t one = 1;
    (void)!write(fdStop, &one, sizeof(one));
    if (receiver.joinable())
        receiver.join();
    if (taker.joinable())
        taker.join();
    if (bLibrary) {
        OVScannerSetWindow(nullptr);
        OVScannerClose(0);
        OVPlatformDestroyWindow(window);
    }
    return 0;
}

// ================================================== the Python receivers' side

// Speaks the same protocol as RunCReceiver; argv: mode port.
const char kPythonReceiver[] = R"PY(
import os, sys, time
mode, port = sys.argv[1], sys.argv[2]
now = time.clock_gettime_ns
MONO = time.CLOCK_MONOTONIC

def status():
    rss = threads = 0
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads

if mode == "pyserial":
    import serial
    line = serial.Serial(port, 115200, timeout=None)
    def receive(n, out):
        for _ in range(n):
            line.read_until(b"\x03")
            out.append(now(MONO))
else:
    from ovscanner import Scanner
    scanner = Scanner(port)
    if mode == "python":
        def receive(n, out):
            for _ in range(n):
                scanner.read()
                out.append(now(MONO))
    else:
        import asyncio
        loop = asyncio.new_event_loop()
        barcodes = []
        async def take(n, out):
            if not barcodes:
                barcodes.append(scanner.__aiter__())
            for _ in range(n):
                await barcodes[0].__anext__()
                out.append(now(MONO))
        def receive(n, out):
            loop.run_until_complete(take(n, out))

print("ready", flush=True)
while True:
    n = int(sys.stdin.readline() or 0)
    if n <= 0:
        break
    out = []
    before = time.process_time_ns()
    print("go", flush=True)
    receive(n, out)
    cpu = time.process_time_ns() - before
    rss, threads = status()
    # One write: print() of many values writes each one on its own.
    sys.stdout.write(" ".join(map(str, [cpu, rss, threads, n, *out])) + "\n")
    sys.stdout.flush()
if mode != "pyserial":
    scanner.close()
)PY";

// ========================================================== the driver's side

struct Options {
    int barcodes = 500;        // per receiver, in the measured rounds
    int batch = 50;            // barcodes per receiver and round
    int spacingMs = 10;        // between frames: separate scans
    int syscallBarcodes = 200; // the longer of the two strace passes
    bool syscalls = true;      // run the counting passes
    std::string counter;       // "strace" to count with strace even where perf can
    std::string only;          // receivers to run, comma-separated; empty: all
    std::string python;        // the interpreter; empty: the first with pyserial
};

// One receiver process and the engine that serves it.
class Receiver {
public:
    Receiver(std::string name, std::string dir) : m_name(std::move(name)), m_dir(std::move(dir)) {}
    ~Receiver() { Stop(); }

    const std::string& Name() const { return m_name; }
    ovsim::Simulator& Sim() { return *m_sim; }

    // Starts the engine and, through launcher (argv before the receiver's
    // own), the receiving process; false with why in Why().
    bool Start(const std::vector<std::string>& launcher, const std::vector<std::string>& argv,
               const std::vector<std::string>& env, const std::string& errorPath = std::string())
    {
        std::filesystem::create_directories(m_dir + "/devices");
        ovsim::SimOptions options;
        options.devicesDir = m_dir + "/devices";
        options.installBoard = false;  // the library runs in the receiving process
        options.initialised = true;
        m_sim = std::make_unique<ovsim::Simulator>(options);
        if (!m_sim->Start())
            return Fail("the simulated engine did not start: " + m_sim->LastError());
        std::vector<std::string> all = launcher;
        all.insert(all.end(), argv.begin(), argv.end());
        for (std::string& a : all)
            if (a == "@PORT")
                a = m_sim->PtyPath();
        // Everything the child needs is made before the fork: this process
        // has threads (the engines), so the child only execs.
        std::vector<std::string> environment = env;
        environment.push_back("OVSCANNER_REGISTRY=" + m_dir + "/registry.reg");
        for (char** e = environ; *e != nullptr; ++e)
            environment.push_back(*e);
        std::vector<char*> args, envp;
        for (std::string& a : all)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (std::string& e : environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return Fail("no pipes");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            if (errorPath.size() > 0) {
                int fd = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0)
                    dup2(fd, 2);
            }
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_toChild = fdopen(toChild[1], "w");
        m_fromChild = fromChild[0];
        std::string line;
        if (!ReadLine(&line, kReadyTimeoutMs) || line != "ready")
            return Fail("the receiver did not start" + (line.empty() ? std::string() : ": " + line));
        return true;
    }

    // Sends n frames to the receiver, spacingMs apart; appends each latency
    // (ns) and adds the CPU it took; false with why in Why().
    bool Batch(int n, int spacingMs, std::vector<uint64_t>* pLatencies)
    {
        std::fprintf(m_toChild, "%d\n", n);
        std::fflush(m_toChild);
        std::string line;
        if (!ReadLine(&line, kBatchTimeoutMs) || line != "go")
            return Fail("the receiver did not take the batch: " + line);
        std::vector<uint8_t> frame(kBarcode, kBarcode + sizeof(kBarcode) - 1);
        frame.push_back(kTerminator);
        std::vector<uint64_t> written(size_t(n), 0);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(spacingMs);
            m_sim->ClearLog();
            m_sim->SendRaw(frame);
            for (const ovsim::LineRecord& record : m_sim->LineLog())
                if (!record.fromLibrary)
                    written[size_t(i)] = record.timeUs * 1000;  // the write that carried the ETX is the last
        }
        if (!ReadLine(&line, kBatchTimeoutMs + n * 100))
            return Fail("the receiver gave no result");
        std::istringstream result(line);
        unsigned long long cpu = 0;
        int count = 0;
        if (!(result >> cpu >> m_rssKb >> m_threads >> count) || count != n)
            return Fail(line);
        for (int i = 0; i < n; ++i) {
            unsigned long long taken = 0;
            result >> taken;
            pLatencies->push_back(taken > written[size_t(i)] ? taken - written[size_t(i)] : 0);
        }
        m_cpuNs += cpu;
        m_barcodes += n;
        return true;
    }

    // Ends the receiving process (asking first) and the engine; its exit status.
    int Stop()
    {
        int status = -1;
        if (m_toChild != nullptr) {
            std::fprintf(m_toChild, "0\n");
            std::fclose(m_toChild);
            m_toChild = nullptr;
        }
        if (m_pid > 0) {
            for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
            m_pid = -1;
        }
        if (m_fromChild >= 0) {
            close(m_fromChild);
            m_fromChild = -1;
        }
        if (m_sim)
            m_sim->Stop();
        return status;
    }

    double CpuUsPerBarcode() const { return m_barcodes > 0 ? double(m_cpuNs) / 1000.0 / m_barcodes : 0; }
    long RssKb() const { return m_rssKb; }
    long Threads() const { return m_threads; }
    const std::string& Why() const { return m_why; }

private:
    bool Fail(const std::string& why)
    {
        m_why = why;
        return false;
    }
    // One line from the receiver (without its newline); false after timeoutMs.
    bool ReadLine(std::string* pLine, int timeoutMs)
    {
        pLine->clear();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t end = m_pending.find('\n');
            if (end != std::string::npos) {
                *pLine = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            struct pollfd fd = {m_fromChild, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, int(left.count())) != 1)
                return false;
            char buffer[65536];
            ssize_t n = read(m_fromChild, buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            m_pending.append(buffer, size_t(n));
        }
    }

    const std::string m_name;                  // floor, callback, window, python, asyncio, pyserial
    const std::string m_dir;                   // its private folder: engine devices, registry
    std::unique_ptr<ovsim::Simulator> m_sim;   // the engine on the receiver's pseudo-terminal
    pid_t m_pid = -1;                          // the receiving process
    FILE* m_toChild = nullptr;                 // its standard input
    int m_fromChild = -1;                      // its standard output
    std::string m_pending;                     // read from it, not yet a whole line
    std::string m_why;                         // why the last step failed
    uint64_t m_cpuNs = 0;                      // CPU over the measured batches
    long m_barcodes = 0;                       // barcodes over the measured batches
    long m_rssKb = 0;                          // at the end of the last batch
    long m_threads = 0;                        // likewise
};

struct Row {
    std::string name;
    std::string skipped;                   // why there is no figure; empty when measured
    std::vector<uint64_t> latencies;       // ns
    double cpuUs = 0;                      // per barcode
    double syscalls = -1;                  // per barcode; -1 not counted
    std::string syscallMix;                // the calls that make them up
    long rssKb = 0;
    long threads = 0;
};

double Percentile(std::vector<uint64_t> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t index = size_t(std::ceil(p * double(values.size()))) - 1;
    return double(values[std::min(index, values.size() - 1)]) / 1000.0;
}

bool Runs(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Calls per name from `strace -c -o` output; "total" for all.
std::map<std::string, long> StraceCalls(const std::string& path)
{
    std::map<std::string, long> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[0][0])))
            continue;
        calls[words.back()] = std::atol(words[3].c_str());
    }
    return calls;
}

// The calls perf counts by name beside the total: those the receivers make.
const char* const kCountedCalls[] = {"read", "write", "poll", "ppoll", "pselect6", "select", "epoll_wait",
                                     "ioctl", "futex", "clock_nanosleep", "nanosleep", "mmap", "munmap",
                                     "gettid", "mprotect", "madvise", "rt_sigprocmask", "getpid"};

std::vector<std::string> PerfLauncher(const std::string& out)
{
    std::string events = "raw_syscalls:sys_enter";
    for (const char* name : kCountedCalls)
        events += std::string(",syscalls:sys_enter_") + name;
    return {"perf", "stat", "-x", ",", "-o", out, "-e", events, "--"};
}

// Calls per name from `perf stat -x ,` output; "total" for all.
std::map<std::string, long> PerfCalls(const std::string& path)
{
    std::map<std::string, long> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (fields.size() < 3 || fields[0].empty() || !std::isdigit(static_cast<unsigned char>(fields[0][0])))
            continue;
        const std::string& event = fields[2];
        const std::string prefix = "syscalls:sys_enter_";
        if (event == "raw_syscalls:sys_enter")
            calls["total"] = std::atol(fields[0].c_str());
        else if (event.rfind(prefix, 0) == 0)
            calls[event.substr(prefix.size())] = std::atol(fields[0].c_str());
    }
    return calls;
}

struct Plan {
    std::string name;
    std::vector<std::string> argv;  // @PORT stands for the receiver's tty
    std::string skipped;            // why it does not run
};

void Usage()
{
    std::printf(
        "bench_receivers [--barcodes N] [--batch N] [--spacing-ms MS] [--syscall-barcodes N]\n"
        "                [--no-syscalls] [--strace] [--only floor,callback,...] [--python PATH]\n"
        "  --barcodes N          barcodes per receiver in the measured rounds (default 500)\n"
        "  --batch N             barcodes per receiver and round (default 50)\n"
        "  --spacing-ms MS       between frames (default 10: separate scans)\n"
        "  --syscall-barcodes N  the longer counting pass (default 200; the shorter is a fifth)\n"
        "  --no-syscalls         no counting passes\n"
        "  --strace              count with strace even where perf stat can\n"
        "  --only LIST           floor, floor+5ms, handoff, callback, window, python, asyncio,\n"
        "                        pyserial\n"
        "  --python PATH         the interpreter (default: the first python3 on PATH or\n"
        "                        /usr/bin/python3 that has pyserial, else python3)\n");
}

std::string Ratio(double value, double base)
{
    char text[32];
    if (base <= 0 || value < 0)
        return "     -";
    std::snprintf(text, sizeof(text), "%6.2f", value / base);
    return text;
}

int RunDriver(const Options& options, const std::string& self)
{
    std::string root = ovsupport::MakeTempDir("ovscanner-receivers", ovsupport::TempRoot());
    if (root.empty()) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    std::string python = options.python;
    if (python.empty()) {
        python = "python3";
        for (const char* candidate : {"python3", "/usr/bin/python3"})
            if (Runs(std::string(candidate) + " -c 'import serial'")) {
                python = candidate;
                break;
            }
    }
    const std::string script = root + "/receiver.py";
    std::ofstream(script) << kPythonReceiver;
    const std::vector<std::string> env = {"PYTHONPATH=" OV_SOURCE_DIR "/python", "OVSCANNER_LIBRARY=" OV_LIBRARY_PATH};
    const std::string pythonCheck = "PYTHONPATH=" OV_SOURCE_DIR "/python OVSCANNER_LIBRARY=" OV_LIBRARY_PATH " " + python;

    std::vector<Plan> plans = {
        {"floor", {self, "--receive", "floor", "@PORT"}, ""},
        {"floor+5ms", {self, "--receive", "floor+5ms", "@PORT"}, ""},
        {"handoff", {self, "--receive", "handoff", "@PORT"}, ""},
        {"callback", {self, "--receive", "callback", "@PORT"}, ""},
        {"window", {self, "--receive", "window", "@PORT"}, ""},
        {"python", {python, script, "python", "@PORT"}, ""},
        {"asyncio", {python, script, "asyncio", "@PORT"}, ""},
        {"pyserial", {python, script, "pyserial", "@PORT"}, ""},
    };
    if (!Runs(pythonCheck + " -c 'import ovscanner'"))
        plans[5].skipped = plans[6].skipped = python + " cannot import ovscanner from " OV_SOURCE_DIR "/python";
    else if (!Runs(pythonCheck + " -c 'import sys, ovscanner; sys.exit(not hasattr(ovscanner.Scanner, \"__aiter__\"))'"))
        plans[6].skipped = "the module has no `async for` (Scanner.__aiter__)";
    if (!Runs(python + " -c 'import serial'"))
        plans[7].skipped = python + " has no pyserial (Debian: python3-serial)";
    for (Plan& plan : plans)
        if (!options.only.empty() && ("," + options.only + ",").find("," + plan.name + ",") == std::string::npos)
            plan.skipped = "not asked for (--only)";

    std::printf("%d barcodes a receiver in rounds of %d, one frame every %d ms; python: %s\n", options.barcodes,
                options.batch, options.spacingMs, python.c_str());
    std::fflush(stdout);

    // The measured rounds: every receiver open at once, served in turn.
    std::vector<Row> rows;
    std::vector<std::unique_ptr<Receiver>> receivers;
    for (const Plan& plan : plans) {
        Row row;
        row.name = plan.name;
        row.skipped = plan.skipped;
        rows.push_back(row);
        receivers.push_back(nullptr);
        if (!plan.skipped.empty())
            continue;
        auto receiver = std::make_unique<Receiver>(plan.name, root + "/" + plan.name);
        if (!receiver->Start({}, plan.argv, env)) {
            rows.back().skipped = receiver->Why();
            continue;
        }
        receivers.back() = std::move(receiver);
    }
    const int rounds = std::max(1, options.barcodes / std::max(1, options.batch));
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < receivers.size(); ++k) {
            size_t i = (k + size_t(round)) % receivers.size();  // each takes its turn first
            if (!receivers[i])
                continue;
            if (!receivers[i]->Batch(options.batch, options.spacingMs, &rows[i].latencies)) {
                rows[i].skipped = "failed: " + receivers[i]->Why();
                receivers[i].reset();
            }
        }
    }
    for (size_t i = 0; i < receivers.size(); ++i) {
        if (!receivers[i])
            continue;
        rows[i].cpuUs = receivers[i]->CpuUsPerBarcode();
        rows[i].rssKb = receivers[i]->RssKb();
        rows[i].threads = receivers[i]->Threads();
        receivers[i].reset();
    }

    // The system calls: each receiver alone under strace, a short and a long
    // pass, the difference divided by the difference in barcodes.
    std::string countSkipped;
    const bool bPerf = options.syscalls && options.counter != "strace" &&
                       Runs("perf stat -e raw_syscalls:sys_enter,syscalls:sys_enter_read -- true");
    if (!options.syscalls)
        countSkipped = "not asked for";
    else if (!bPerf && !Runs("strace -f -c -o /dev/null true"))
        countSkipped = "neither perf nor strace counts system calls here (Debian: strace)";
    const char* counter = bPerf ? "perf stat" : "strace -f -c";
    const int longPass = std::max(10, options.syscallBarcodes);
    const int shortPass = std::max(1, longPass / 5);
    for (size_t i = 0; i < plans.size() && countSkipped.empty(); ++i) {
        if (!rows[i].skipped.empty())
            continue;
        std::map<std::string, long> counts[2];
        bool bCounted = true;
        std::string why;
        for (int pass = 0; pass < 2 && bCounted; ++pass) {
            const int n = pass == 0 ? shortPass : longPass;
            const std::string out = root + "/" + plans[i].name + "-strace-" + std::to_string(n);
            Receiver traced(plans[i].name, root + "/" + plans[i].name + "-traced-" + std::to_string(n));
            std::vector<uint64_t> ignored;
            std::vector<std::string> launcher = {"strace", "-f", "-c", "-o", out};
            if (bPerf)
                launcher = PerfLauncher(out);
            // The counter's own notes (perf's on tracepoint formats) go to a file.
            bCounted = traced.Start(launcher, plans[i].argv, env, out + ".err") &&
                       traced.Batch(n, options.spacingMs, &ignored);
            why = bCounted ? std::string() : traced.Why();
            traced.Stop();
            counts[pass] = bPerf ? PerfCalls(out) : StraceCalls(out);
            if (bCounted && counts[pass].count("total") == 0) {
                bCounted = false;
                why = "no count in " + out;
            }
        }
        if (!bCounted) {
            rows[i].syscallMix = "not counted: " + why;
            continue;
        }
        const double span = double(longPass - shortPass);
        rows[i].syscalls = double(counts[1]["total"] - counts[0]["total"]) / span;
        std::vector<std::pair<double, std::string>> mix;
        for (const auto& [name, calls] : counts[1]) {
            double per = double(calls - counts[0][name]) / span;
            if (name != "total" && per >= 0.05)
                mix.push_back({per, name});
        }
        std::sort(mix.rbegin(), mix.rend());
        for (const auto& [per, name] : mix) {
            char part[64];
            std::snprintf(part, sizeof(part), "%s%s %.2f", rows[i].syscallMix.empty() ? "" : ", ", name.c_str(), per);
            rows[i].syscallMix += part;
        }
    }

    // The table: each figure, then beside the floor (x floor) and, for the
    // Python rows, beside pyserial (x pyserial).
    const Row& floor = rows[0];
    const Row& handoff = rows[2];
    const Row& pyserial = rows[7];
    // A base that failed part way gives no ratios (its ratios show "-").
    auto measured = [](const Row& row, double value) { return row.skipped.empty() ? value : 0.0; };
    const double floorP50 = measured(floor, Percentile(floor.latencies, 0.50));
    const double floorP99 = measured(floor, Percentile(floor.latencies, 0.99));
    const double serialP50 = measured(pyserial, Percentile(pyserial.latencies, 0.50));
    const double serialP99 = measured(pyserial, Percentile(pyserial.latencies, 0.99));
    std::printf("\n%-9s %9s %6s %9s %6s %9s %6s %9s %6s %7s %4s   %s\n", "receiver", "p50 us", "xfloor", "p99 us",
                "xfloor", "cpu us", "xfloor", "syscalls", "xfloor", "RSS MB", "thr",
                "x pyserial: p50    p99    cpu    sys    RSS");
    for (const Row& row : rows) {
        if (!row.skipped.empty()) {
            std::printf("%-9s skipped: %s\n", row.name.c_str(), row.skipped.c_str());
            continue;
        }
        const double p50 = Percentile(row.latencies, 0.50), p99 = Percentile(row.latencies, 0.99);
        char syscalls[16] = "        -";
        if (row.syscalls >= 0)
            std::snprintf(syscalls, sizeof(syscalls), "%9.2f", row.syscalls);
        std::printf("%-9s %9.1f %s %9.1f %s %9.1f %s %s %s %7.1f %4ld", row.name.c_str(), p50,
                    Ratio(p50, floorP50).c_str(), p99, Ratio(p99, floorP99).c_str(), row.cpuUs,
                    Ratio(row.cpuUs, floor.cpuUs).c_str(), syscalls, Ratio(row.syscalls, floor.syscalls).c_str(),
                    double(row.rssKb) / 1024.0, row.threads);
        if (row.name == "python" || row.name == "asyncio")
            std::printf("           %s %s %s %s %s", Ratio(p50, serialP50).c_str(), Ratio(p99, serialP99).c_str(),
                        Ratio(row.cpuUs, pyserial.cpuUs).c_str(), Ratio(row.syscalls, pyserial.syscalls).c_str(),
                        Ratio(double(row.rssKb), double(pyserial.rssKb)).c_str());
        std::printf("\n");
    }
    std::printf("\nlatency: from the engine's write of the frame's last byte to the hand-over; cpu: the\n"
                "receiving process's per barcode (a C receiver's main thread left out); x: the ratio\n");
    // Receivers whose reading thread hands each barcode to another, beside
    // the least such a hand-over costs (the second thread's wake-up).
    if (handoff.skipped.empty()) {
        const double handoffP50 = Percentile(handoff.latencies, 0.50), handoffP99 = Percentile(handoff.latencies, 0.99);
        bool bHeader = false;
        for (const Row& row : rows) {
            if (!row.skipped.empty() || (row.name != "window" && row.name != "python" && row.name != "asyncio"))
                continue;
            if (!bHeader)
                std::printf("\nbeside handoff (p50, p99, cpu):");
            bHeader = true;
            std::printf("  %s %s %s %s", row.name.c_str(), Ratio(Percentile(row.latencies, 0.50), handoffP50).c_str(),
                        Ratio(Percentile(row.latencies, 0.99), handoffP99).c_str(),
                        Ratio(row.cpuUs, handoff.cpuUs).c_str());
        }
        if (bHeader)
            std::printf("\n");
    }
    std::printf("\nsystem calls per barcode (%s, %d and %d barcodes%s%s):\n", counter, shortPass, longPass,
                countSkipped.empty() ? "" : "; skipped: ", countSkipped.c_str());
    for (const Row& row : rows)
        if (row.skipped.empty() && !row.syscallMix.empty())
            std::printf("  %-9s %s\n", row.name.c_str(), row.syscallMix.c_str());
    ovsupport::RemoveTempDir(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A receiving process started by the driver: --receive KIND PORT.
    if (argc == 4 && std::strcmp(argv[1], "--receive") == 0)
        return RunCReceiver(argv[2], argv[3]);
    signal(SIGPIPE, SIG_IGN);
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--barcodes")
            options.barcodes = std::atoi(value());
        else if (arg == "--batch")
            options.batch = std::atoi(value());
        else if (arg == "--spacing-ms")
            options.spacingMs = std::atoi(value());
        else if (arg == "--syscall-barcodes")
            options.syscallBarcodes = std::atoi(value());
        else if (arg == "--no-syscalls")
            options.syscalls = false;
        else if (arg == "--strace")
            options.counter = "strace";
        else if (arg == "--only")
            options.only = value();
        else if (arg == "--python")
            options.python = value();
        else {
            Usage();
            return arg == "--help" ? 0 : 2;
        }
    }
    if (options.barcodes < 1 || options.batch < 1 || options.batch > kMaxBatch || options.spacingMs < 1) {
        Usage();
        return 2;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return 1;
    self[n] = 0;
    return RunDriver(options, self);
}
