// Which tty a COM port is. Three ways to say it, the most specific winning:
// the host's OVPlatformSetPort, the variable OVSCANNER_COM2 (one per port),
// and the entry COM2 of the directory $OVSCANNER_DEVICES. All are read at
// each open, so a port named anew takes effect at the next OVScannerOpen.
#include "PlatformInternal.h"

#include "ovplatform.h"

#include <map>
#include <mutex>

namespace ovplatform {
namespace {

struct HostPorts {
    std::mutex mutex;                          // guards paths
    std::map<std::string, std::string> paths;  // entry ("COM2") -> the tty the host named
};

HostPorts& Ports()
{
    static HostPorts* ports = new HostPorts;  // never destroyed, like the handles
    return *ports;
}

// "COM2", "com2:" -> "COM2"; false for anything but COM and a number.
bool PortEntry(const char* pszPort, std::string* pEntry)
{
    if (pszPort == nullptr)
        return false;
    std::string entry;
    for (const char* p = pszPort; *p != 0; ++p)
        entry.push_back(*p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 32) : *p);
    if (!entry.empty() && entry.back() == ':')
        entry.pop_back();
    if (entry.size() < 4 || entry.compare(0, 3, "COM") != 0)
        return false;
    for (size_t i = 3; i < entry.size(); ++i)
        if (entry[i] < '0' || entry[i] > '9')
            return false;
    *pEntry = entry;
    return true;
}

}  // namespace

PortPath ResolvePortPath(const std::string& entry)
{
    {
        HostPorts& ports = Ports();
        std::lock_guard<std::mutex> lock(ports.mutex);
        auto it = ports.paths.find(entry);
        if (it != ports.paths.end())
            return PortPath{it->second, "OVPlatformSetPort"};
    }
    const std::string variable = "OVSCANNER_" + entry;
    const char* named = getenv(variable.c_str());
    if (named != nullptr && named[0] != 0)
        return PortPath{named, variable};
    const char* dir = getenv("OVSCANNER_DEVICES");
    if (dir != nullptr && dir[0] != 0)
        return PortPath{std::string(dir) + "/" + entry, "OVSCANNER_DEVICES"};
    return PortPath{};
}

}  // namespace ovplatform

using namespace ovplatform;

extern "C" {

OVPLATFORM_API int OVPlatformSetPort(const char* pszPort, const char* pszPath)
{
    std::string entry;
    if (!PortEntry(pszPort, &entry))
        return 0;
    HostPorts& ports = Ports();
    std::lock_guard<std::mutex> lock(ports.mutex);
    if (pszPath == nullptr || pszPath[0] == 0)
        ports.paths.erase(entry);
    else
        ports.paths[entry] = pszPath;
    return 1;
}

}  // extern "C"
