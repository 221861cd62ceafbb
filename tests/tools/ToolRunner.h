// Runs the command-line tools as a person would: as child processes with
// their output captured, ovscan-sim in the background, and a serial terminal
// of our own on the simulator's pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace ovtest {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ToolResult {
    int exitCode = -1;     // -1 when it did not end by itself
    std::string out;       // standard output
    std::string err;       // standard error
    double seconds = 0;    // from start to exit
};

// A child process with its standard output and error on pipes.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    // A program of the host (a broker, python3), never run through a cross
    // build's emulator as the project's own programs are.
    void RunOnHost() { m_onHost = true; }

    // env: extra NAME=value entries on top of this process's environment.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {})
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<std::string> words = m_onHost ? std::vector<std::string>() : EmulatorWords();
        words.push_back(program);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        // Ours, then the rest of this process's: each name once, since an
        // emulator such as qemu-user lets a later entry of a name win.
        std::vector<std::string> environment = env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool ours = false;
            for (const std::string& given : env)
                ours = ours || given.compare(0, name.size(), name) == 0;
            if (!ours)
                environment.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        m_started = Clock::now();
        int spawned = posix_spawnp(&m_pid, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (spawned != 0)
            m_pid = -1;
        return spawned == 0;
    }

    // Reads standard output until it holds a whole line; false after timeoutMs.
    bool ReadLine(std::string* line, int timeoutMs)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t newline = m_result.out.find('\n', m_lineStart);
            if (newline != std::string::npos) {
                *line = m_result.out.substr(m_lineStart, newline - m_lineStart);
                m_lineStart = newline + 1;
                return true;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || !Pump(left))
                return false;
        }
    }

    // Waits for standard error to contain text; false after timeoutMs.
    bool WaitForErr(const std::string& text, int timeoutMs)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_result.err.find(text) == std::string::npos) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || !Pump(left))
                return false;
        }
        return true;
    }

    void Signal(int signal)
    {
        if (m_pid > 0)
            kill(m_pid, signal);
    }

    // Collects the output until the process ends; killed after timeoutMs.
    ToolResult Finish(int timeoutMs)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_out >= 0 || m_err >= 0) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) {
                Kill();
                break;
            }
            Pump(left);
        }
        int status = 0;
        if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid)
            m_result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        m_result.seconds = SecondsSince(m_started);
        CloseAll();
        return m_result;
    }

private:
    // The emulator's command line in a cross build (OVTEST_EMULATOR), split at spaces; empty natively.
    static std::vector<std::string> EmulatorWords()
    {
        std::vector<std::string> words;
        std::string line = OVTEST_EMULATOR;
        size_t start = 0;
        while (start < line.size()) {
            size_t end = line.find(' ', start);
            if (end == std::string::npos)
                end = line.size();
            if (end > start)
                words.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        return words;
    }

    // One wait for output on either pipe; false when nothing came or both are closed.
    bool Pump(int timeoutMs)
    {
        struct pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (m_out < 0 && m_err < 0)
            return false;
        int ready = poll(fds, 2, timeoutMs);
        if (ready <= 0)
            return false;
        Drain(&m_out, fds[0].revents, &m_result.out);
        Drain(&m_err, fds[1].revents, &m_result.err);
        return true;
    }

    static void Drain(int* fd, short revents, std::string* into)
    {
        if (*fd < 0 || revents == 0)
            return;
        char buffer[4096];
        ssize_t n = read(*fd, buffer, sizeof buffer);
        if (n > 0) {
            into->append(buffer, static_cast<size_t>(n));
        } else {
            close(*fd);
            *fd = -1;
        }
    }

    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        CloseAll();
    }

    void CloseAll()
    {
        if (m_out >= 0)
            close(m_out);
        if (m_err >= 0)
            close(m_err);
        m_out = m_err = -1;
    }

    pid_t m_pid = -1;             // the child; -1 when none or reaped
    bool m_onHost = false;        // started without the emulator
    int m_out = -1;               // read end of its standard output; -1 when closed
    int m_err = -1;               // read end of its standard error; -1 when closed
    size_t m_lineStart = 0;       // where the next unread line of standard output starts
    Clock::time_point m_started;  // when it was spawned
    ToolResult m_result;          // what it printed so far, and at the end its exit
};

// Runs a tool to its end.
inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}, int timeoutMs = 60000)
{
    ChildProcess child;
    if (!child.Start(program, args, env))
        return ToolResult{};
    return child.Finish(timeoutMs);
}

// ovscan-sim in the background; the first line it prints is its pseudo-terminal.
class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    // Stopped as a person stops it, so that it removes its devices directory
    // from the temporary folder (a killed one leaves it behind).
    ~SimProcess() { Stop(); }

    bool Start(const std::vector<std::string>& args)
    {
        return m_child.Start(OVSCAN_SIM_PATH, args) && m_child.ReadLine(&m_pty, 10000) && !m_pty.empty();
    }
    const std::string& Pty() const { return m_pty; }
    ChildProcess& Child() { return m_child; }
    // Ctrl-C, then its output and exit code.
    ToolResult Stop()
    {
        m_child.Signal(SIGINT);
        return m_child.Finish(10000);
    }

private:
    ChildProcess m_child;  // the running simulator
    std::string m_pty;     // the slave path it printed
};

// A serial terminal on a pseudo-terminal: raw 9600 8N1.
class PtyClient {
public:
    ~PtyClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    bool Open(const std::string& path)
    {
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        struct termios line;
        if (tcgetattr(m_fd, &line) != 0)
            return false;
        cfmakeraw(&line);
        cfsetispeed(&line, B9600);
        cfsetospeed(&line, B9600);
        return tcsetattr(m_fd, TCSANOW, &line) == 0;
    }

    int Fd() const { return m_fd; }

    bool Write(const std::vector<uint8_t>& bytes)
    {
        return write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads up to and including the first of the stop bytes, or for the whole
    // time when stops is empty; what came after the stop byte is kept for the
    // next call. *reads counts the reads that carried bytes.
    std::vector<uint8_t> ReadUntil(const std::vector<uint8_t>& stops, int timeoutMs, int* reads = nullptr)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (size_t i = 0; i < m_pending.size(); ++i) {
                for (uint8_t stop : stops) {
                    if (m_pending[i] == stop)
                        return Take(i + 1);
                }
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0)
                return Take(m_pending.size());
            struct pollfd wait = {m_fd, POLLIN, 0};
            if (poll(&wait, 1, left) <= 0)
                continue;
            uint8_t buffer[256];
            ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                m_pending.insert(m_pending.end(), buffer, buffer + n);
                if (reads != nullptr)
                    ++*reads;
            } else if (n == 0 || errno != EAGAIN) {
                return Take(m_pending.size());  // the other side hung up
            }
        }
    }

private:
    std::vector<uint8_t> Take(size_t count)
    {
        std::vector<uint8_t> taken(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(count));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(count));
        return taken;
    }

    int m_fd = -1;                   // the open pseudo-terminal; -1 when none
    std::vector<uint8_t> m_pending;  // read but not yet handed out
};

}  // namespace ovtest
