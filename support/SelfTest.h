// A test that runs part of itself in a child process: this same program,
// one test selected, with more environment. For what only a fresh process
// shows (what is read once, at first use) and for what a test must be able
// to kill.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ovsupport {

// Starts this program with --gtest_filter=filter and the environment
// entries ("NAME=value") ahead of its own, which they override. fdReport,
// when not -1, becomes the child's fd 3; the child's stdout goes to
// /dev/null when quiet. The child's pid, or -1.
pid_t StartSelf(const std::string& filter, const std::vector<std::string>& environment, int fdReport = -1,
                bool quiet = true);

// Waits for the child; its exit status, or -1 when it did not exit (a signal).
int WaitSelf(pid_t pid);

// StartSelf and WaitSelf in one.
int RunSelf(const std::string& filter, const std::vector<std::string>& environment);

}  // namespace ovsupport
