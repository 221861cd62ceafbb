// Prints each barcode the engine reads, from C++.
// The same u"" literals go to the exports and to the host interface, and the
// scanner closes with its scope.
//
//   c++ -std=c++17 linux_cpp.cpp $(pkg-config --cflags --libs ovscanner) -o linux_cpp
//   OVSCANNER_COM2=/dev/ttyUSB0 ./linux_cpp 3
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ovplatform.h>
#include <ovscanner.h>

namespace {

// The library's text is UTF-16; the terminal takes UTF-8. The first call
// asks for the size, NUL included; the second fills the string.
std::string Utf8(const std::u16string& text)
{
    std::string out(static_cast<size_t>(OVPlatformTextToUtf8(text.c_str(), nullptr, 0)), '\0');
    OVPlatformTextToUtf8(text.c_str(), &out[0], static_cast<uint32_t>(out.size()));
    out.pop_back();  // the NUL
    return out;
}

// The open scanner and the window its messages go to, for one scope.
class Scanner {
public:
    Scanner() : m_bOpen(OVScannerOpen(0) == 1), m_window(OVPlatformCreateWindow(u"CppScanWindow"))
    {
        if (m_bOpen) {
            OVScannerSetWindow(m_window);
            OVScannerScanStart(nullptr);
        }
    }
    ~Scanner()
    {
        OVScannerClose(0);
        OVPlatformDestroyWindow(m_window);
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    bool IsOpen() const { return m_bOpen; }

    // Why the open failed, in the platform's words.
    static std::string OpenFailure()
    {
        char16_t reason[512];
        OVPlatformGetOpenFailure(reason, 512);
        return Utf8(reason);
    }

    // What to check when the engine answered none of the open's commands
    // (the open still succeeds); empty when it answered.
    static std::string EngineSilence()
    {
        char16_t words[512];
        return OVPlatformGetEngineAnswer(words, 512) == OVPLATFORM_ENGINE_SILENT ? Utf8(words) : std::string();
    }

    // The next barcode (symbology and a copy of its text); false after the time-out.
    bool NextBarcode(int timeoutMs, int* pSymbology, std::u16string* pText)
    {
        OVScannerSetCommand(17);  // the serial trigger frame
        uint32_t msg = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
        while (OVPlatformGetMessage(m_window, &msg, &wParam, &lParam, timeoutMs)) {
            if (msg == WM_SCAN_DATA) {
                *pSymbology = static_cast<int>(wParam);
                *pText = reinterpret_cast<const char16_t*>(lParam);
                return true;
            }
        }
        return false;
    }

private:
    bool m_bOpen;    // OVScannerOpen succeeded
    void* m_window;  // receives WM_SCAN_DATA
};

}  // namespace

int main(int argc, char** argv)
{
    int wanted = argc > 1 ? std::atoi(argv[1]) : 1;
    Scanner scanner;
    if (!scanner.IsOpen()) {
        std::fprintf(stderr, "no scanner: %s\n", Scanner::OpenFailure().c_str());
        return 1;
    }
    OVWCHAR version[OVSCANNER_REPLY_CHARS] = u"";
    const std::string silence = Scanner::EngineSilence();
    if (!silence.empty())
        std::fprintf(stderr, "engine silent: %s\n", silence.c_str());
    else if (OVScannerGetVersion(version) == 1)
        std::printf("engine %s\n", Utf8(version).c_str());
    for (; wanted > 0; --wanted) {
        int symbology = 0;
        std::u16string text;
        if (!scanner.NextBarcode(10000, &symbology, &text)) {
            std::fputs("no barcode within 10 s\n", stderr);
            return 2;
        }
        std::printf("symbology %d: %s\n", symbology, Utf8(text).c_str());
        std::fflush(stdout);
    }
    return 0;
}
