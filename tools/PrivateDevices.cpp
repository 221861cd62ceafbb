/*
 * Builds the directory in Make: the COM2 link first, then the environment, and last s_current, so
 * that EmergencyRemove learns of a directory once it is complete. Remove clears m_dir, so a second
 * call does nothing. A failed link leaves m_dir set, and Remove still deletes the directory.
 */
#include "PrivateDevices.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "TempDir.h"

namespace ovtools {

std::mutex PrivateDevices::s_mutex;
std::string PrivateDevices::s_current;

bool PrivateDevices::Make(const std::string& port, const std::string& registry, std::string* error)
{
    m_dir = ovsupport::MakeTempDir("ovscan", ovsupport::TempRoot());
    if (m_dir.empty()) {
        *error = "cannot make a temporary directory: " + std::string(std::strerror(errno));
        return false;
    }
    std::error_code ignored;
    // A relative link target would be looked up from the new directory, not from the caller's, so
    // the path is made absolute.
    std::string target = std::filesystem::absolute(port, ignored).string();
    if (symlink(target.c_str(), (m_dir + "/COM2").c_str()) != 0) {
        *error = "cannot link " + port + " as COM2: " + std::strerror(errno);
        return false;
    }
    setenv("OVSCANNER_DEVICES", m_dir.c_str(), 1);
    unsetenv("OVSCANNER_COM2");  // it would win over the directory
    setenv("OVSCANNER_REGISTRY", registry.empty() ? (m_dir + "/registry.reg").c_str() : registry.c_str(), 1);
    std::lock_guard<std::mutex> lock(s_mutex);
    s_current = m_dir;
    return true;
}

void PrivateDevices::Remove()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (m_dir.empty())
        return;
    ovsupport::RemoveTempDir(m_dir);
    m_dir.clear();
    s_current.clear();
}

void PrivateDevices::EmergencyRemove()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    ovsupport::RemoveTempDir(s_current);
}

}  // namespace ovtools
