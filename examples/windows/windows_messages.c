/* Prints each barcode the engine reads, as Windows code with a window of its own. */
/* The application of linux_messages.c: its window receives WM_SCAN_DATA
 * through its message loop. Built by the Windows build and run in the
 * Windows suite under Wine. */
/*
 * With the Windows package installed in PREFIX (see docs/windows.md):
 *   x86_64-w64-mingw32-gcc windows_messages.c -IPREFIX/include PREFIX/lib/ovscanner.lib -o windows_messages.exe
 *   ovscanner-wine-run windows_messages.exe 3     (against the simulated engine)
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <ovscanner.h>

static int g_wanted = 1;      /* barcodes still to print */
static UINT_PTR g_timer = 0;  /* ends the wait after 10 s without a barcode */

/* The library's text is UTF-16; the console takes UTF-8. */
static void PrintText(const WCHAR* text)
{
    char bytes[4 * 1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, (int)sizeof(bytes), NULL, NULL);
    puts(n > 0 ? bytes : "");
}

static LRESULT CALLBACK ScanWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_SCAN_DATA:
        printf("symbology %d: ", (int)wParam);       /* OVSYM_... */
        PrintText((const WCHAR*)lParam);             /* valid for OVSCANNER_TEXT_SLOTS more barcodes */
        fflush(stdout);
        if (--g_wanted == 0)
            PostQuitMessage(0);
        else
            OVScannerSetCommand(17);                 /* the serial trigger frame */
        return 0;
    case WM_SCAN_NOREAD:
        puts("no read");
        return 0;
    case WM_TIMER:
        fputs("no barcode within 10 s\n", stderr);
        PostQuitMessage(2);
        return 0;
    default:
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
}

int main(int argc, char** argv)
{
    WNDCLASSW windowClass;
    HWND hWnd;
    MSG msg;

    g_wanted = argc > 1 ? atoi(argv[1]) : 1;
    if (OVScannerOpen(0) != 1) {
        fprintf(stderr, "no scanner: error %lu\n", (unsigned long)GetLastError()); /* the system's own reason */
        return 1;
    }
    ZeroMemory(&windowClass, sizeof(windowClass));
    windowClass.lpfnWndProc = ScanWindowProc;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"ScanWindow";
    RegisterClassW(&windowClass);
    hWnd = CreateWindowExW(0, L"ScanWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, windowClass.hInstance, NULL);

    OVScannerSetWindow(hWnd);     /* WM_SCAN_DATA and WM_SCAN_NOREAD go to it */
    OVScannerScanStart(NULL);     /* the terminal's trigger line; NULL: deliver as messages */
    OVScannerSetCommand(17);      /* an engine without the board's line: its trigger frame */
    g_timer = SetTimer(hWnd, 1, 10000, NULL);

    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (msg.message == WM_SCAN_DATA)
            g_timer = SetTimer(hWnd, 1, 10000, NULL); /* the same timer, restarted */
        DispatchMessageW(&msg);
    }
    OVScannerClose(0);
    DestroyWindow(hWnd);
    return g_wanted == 0 ? 0 : (int)msg.wParam;
}
