/*
 * Runs the current executable again as a child process, narrowed to the tests that a filter names,
 * and reports its exit code. A pid from StartSelf goes to WaitSelf once, which also reaps the
 * child; RunSelf does both.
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
        // The length takes in the equals sign, so an override of PATH compares "PATH=" and leaves
        // PATHEXT alone.
        const size_t nName = equals != nullptr ? static_cast<size_t>(equals - *p) + 1 : strlen(*p);
        bool overridden = false;
        for (const std::string& entry : environment)
            overridden = overridden || entry.compare(0, nName, *p, nName) == 0;
        if (!overridden)
            entries.push_back(*p);
    }
    // Pointers are taken only once entries is complete, since a later push_back could move the
    // strings.
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {&self[0], &filterArgument[0], nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fdReport >= 0)
        posix_spawn_file_actions_adddup2(&actions, fdReport, 3);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns an error number, and pid is not to be relied on then.
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitSelf(pid_t pid)
{
    int status = 0;
    // A pid of -1 would make waitpid take any child.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunSelf(const std::string& filter, const std::vector<std::string>& environment)
{
    return WaitSelf(StartSelf(filter, environment));
}

}  // namespace ovsupport
