// The private device directory of a tool: OVSCANNER_DEVICES with COM2
// pointing at the port, and the registry file unless the user named one.
#pragma once

#include <mutex>
#include <string>

namespace ovtools {

class PrivateDevices {
public:
    ~PrivateDevices() { Remove(); }

    // Makes it under $TMPDIR (or /tmp) and points the library at it; false
    // with *error set when it cannot.
    bool Make(const std::string& port, const std::string& registry, std::string* error);

    void Remove();

    // What a second Ctrl-C calls before it leaves at once: removes the
    // directory of the run from any thread.
    static void EmergencyRemove();

private:
    std::string m_dir;  // the directory made; empty when none

    static std::mutex s_mutex;     // guards s_current
    static std::string s_current;  // the directory of this run, for the signal thread
};

}  // namespace ovtools
