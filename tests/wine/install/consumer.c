/* A Windows application of the installed DLL, in C, linked three ways: by
 * MinGW against ovscanner.lib, through find_package(ovscanner), and by a
 * Visual C++-style linker (lld-link) without any C runtime, so main is the
 * entry point and its result the exit code. Without an open scanner, close
 * answers 1 and every other export -1. */
#include <ovscanner.h>

int main(void)
{
    char prefix = 'x';
    int ok = OVScannerClose(0) == 1 && OVScannerScanStop() == -1 && OVScannerGetPrefix1(&prefix) == -1 &&
             prefix == 0 && WM_SCAN_DATA == 1124;
    return ok ? 0 : 1;
}
