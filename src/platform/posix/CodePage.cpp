// The code page of the ANSI conversions (MultiByteToWideChar with CP_ACP,
// wcstombs): the host's choice, else OVSCANNER_CODEPAGE, else the locale's
// character set the way the C library reads it from LC_ALL, LC_CTYPE and LANG.
// A locale without one the platform knows keeps Windows-1252, the terminal's
// own system code page.
#include "PlatformInternal.h"

#include "ovplatform.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace ovplatform {
namespace {

// The host's choice, kCodePageUnset when it made none.
std::atomic<uint32_t> g_hostCodePage{kCodePageUnset};
// What the environment chose when COM2 last opened (0: OVSCANNER_CODEPAGE names
// none); kCodePageUnset until then, when each conversion reads it afresh.
std::atomic<uint32_t> g_environmentCodePage{kCodePageUnset};

// Letters and digits only, in capitals: "utf-8", "UTF8" and "Utf_8" are one name.
std::string Folded(const char* pszName)
{
    std::string folded;
    for (const char* p = pszName; *p != 0; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            folded.push_back(static_cast<char>(c - 32));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            folded.push_back(c);
    }
    return folded;
}

// The character set of a locale name ("de_DE.UTF-8@euro"): what follows the
// dot, up to an @ modifier; empty when there is none ("C", "POSIX").
std::string LocaleCharset(const char* pszLocale)
{
    std::string locale(pszLocale);
    size_t dot = locale.find('.');
    if (dot == std::string::npos)
        return std::string();
    size_t at = locale.find('@', dot);
    return locale.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
}

uint32_t LocaleCodePage()
{
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value == nullptr || value[0] == 0)
            continue;
        // The first one set decides, as it does for the C library.
        uint32_t codePage = 0;
        std::string charset = LocaleCharset(value);
        return !charset.empty() && ParseCodePageName(charset.c_str(), &codePage) ? codePage : kCodePage1252;
    }
    return kCodePage1252;
}

}  // namespace

bool ParseCodePageName(const char* pszName, uint32_t* pCodePage)
{
    if (pszName == nullptr)
        return false;
    const std::string name = Folded(pszName);
    if (name == "UTF8" || name == "65001")
        *pCodePage = kCodePageUtf8;
    else if (name == "ISO88591" || name == "LATIN1" || name == "L1" || name == "28591")
        *pCodePage = kCodePageLatin1;
    else if (name == "WINDOWS1252" || name == "CP1252" || name == "1252")
        *pCodePage = kCodePage1252;
    else
        return false;
    return true;
}

uint32_t EnvironmentCodePage()
{
    const char* chosen = getenv("OVSCANNER_CODEPAGE");
    if (chosen != nullptr && chosen[0] != 0) {
        uint32_t codePage = 0;
        return ParseCodePageName(chosen, &codePage) ? codePage : 0;
    }
    return LocaleCodePage();
}

uint32_t RefreshCodePage()
{
    uint32_t codePage = EnvironmentCodePage();
    g_environmentCodePage.store(codePage);
    return codePage;
}

uint32_t CurrentCodePage()
{
    uint32_t host = g_hostCodePage.load();
    if (host != kCodePageUnset)
        return host;
    uint32_t environment = g_environmentCodePage.load();
    return environment != kCodePageUnset ? environment : EnvironmentCodePage();
}

}  // namespace ovplatform

using namespace ovplatform;

extern "C" {

OVPLATFORM_API int OVPlatformSetCodePage(const char* pszName)
{
    if (pszName == nullptr) {
        g_hostCodePage.store(kCodePageUnset);
        return 1;
    }
    uint32_t codePage = 0;
    if (!ParseCodePageName(pszName, &codePage))
        return 0;
    g_hostCodePage.store(codePage);
    return 1;
}

OVPLATFORM_API uint32_t OVPlatformGetCodePage(void)
{
    return CurrentCodePage();
}

}  // extern "C"
