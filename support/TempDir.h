// Private temporary directories of tests, tools and the simulated engine.
#pragma once

#include <string>

namespace ovsupport {

// Makes parent/prefix-XXXXXX with a fresh suffix; "" when it cannot (errno
// then says why).
std::string MakeTempDir(const std::string& prefix, const std::string& parent = "/tmp");

// $TMPDIR when it names an absolute path, otherwise /tmp.
std::string TempRoot();

// Removes the directory and all in it, quietly; nothing for "".
void RemoveTempDir(const std::string& dir);

}  // namespace ovsupport
