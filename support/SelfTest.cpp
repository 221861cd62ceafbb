/*
 * Runs the calling test program again as a child with one gtest filter, and collects its exit
 * status. StartSelf builds the environment and the command line, then spawns; WaitSelf reaps the
 * pid it returns and also takes the -1 of a failed start, which lets RunSelf chain the two without
 * a check.
 */
#include "SelfTest.h"

#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ovsupport {

pid_t StartSelf(const std::string& filter, const std::vector<std::string>& environment, int fdReport, bool quiet)
{
    std::vector<std::string> entries(environment);
    for (char** p = environ; *p != nullptr; ++p) {
        const char* equals = strchr(*p, '=');
        // The length takes in the '=', so that for PATH=/bin the five characters PATH= are
        // compared and an entry PATHX=1 does not override it.
        const size_t nName = equals != nullptr ? static_cast<size_t>(equals - *p) + 1 : strlen(*p);
        bool overridden = false;
        for (const std::string& entry : environment)
            overridden = overridden || entry.compare(0, nName, *p, nName) == 0;
        if (!overridden)
            entries.push_back(*p);
    }
    std::vector<char*> envp;
    // The pointers are taken only once entries is complete, since a later push_back could move the
    // strings.
    for (std::string& entry : entries)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    // Under an emulator (OVSUPPORT_EMULATOR, a cross build) the program runs through it again.
    std::vector<std::string> words;
    const std::string emulator = OVSUPPORT_EMULATOR;
    for (size_t start = 0; start < emulator.size();) {
        size_t end = emulator.find(' ', start);
        if (end == std::string::npos)
            end = emulator.size();
        if (end > start)
            words.push_back(emulator.substr(start, end - start));
        start = end + 1;
    }
    char path[4096];
    // Under an emulator /proc/self/exe could name the emulator in the new process, so the link is
    // resolved here; readlink adds no terminator, hence the explicit length.
    ssize_t nPath = words.empty() ? -1 : readlink("/proc/self/exe", path, sizeof path - 1);
    words.push_back(nPath > 0 ? std::string(path, static_cast<size_t>(nPath)) : "/proc/self/exe");
    words.push_back("--gtest_filter=" + filter);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fdReport >= 0)
        posix_spawn_file_actions_adddup2(&actions, fdReport, 3);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitSelf(pid_t pid)
{
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunSelf(const std::string& filter, const std::vector<std::string>& environment)
{
    return WaitSelf(StartSelf(filter, environment));
}

}  // namespace ovsupport
