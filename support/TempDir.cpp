/*
 * Makes, places and removes private directories; MakeTempDir reports failure as an empty string,
 * which RemoveTempDir accepts and ignores.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace ovsupport {

std::string MakeTempDir(const std::string& prefix, const std::string& parent)
{
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the suffix into its argument, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr)
        return std::string();
    return name.data();
}

std::string TempRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

void RemoveTempDir(const std::string& dir)
{
    if (dir.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace ovsupport
