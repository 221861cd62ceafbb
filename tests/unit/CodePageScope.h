// Pins the code page of the ANSI conversions for one test, whatever the
// locale of the machine that runs it.
#pragma once

#include "ovplatform.h"

class CodePageScope {
public:
    explicit CodePageScope(const char* pszName) { OVPlatformSetCodePage(pszName); }
    ~CodePageScope() { OVPlatformSetCodePage(nullptr); }
    CodePageScope(const CodePageScope&) = delete;
    CodePageScope& operator=(const CodePageScope&) = delete;
};
