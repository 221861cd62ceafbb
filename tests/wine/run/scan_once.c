/* A Windows application in a few lines, for ovscanner-wine-run: it opens the
 * scanner, prints the engine's version reply, registers a window (nothing is
 * delivered without one, even to a callback), waits up to five seconds for
 * one barcode through the callback, prints it and closes. Exit status 0 with
 * both, 2 when the open fails, 3 without a version reply, 4 without a barcode. */
#include <windows.h>
#include <stdio.h>

#include <ovscanner.h>

static volatile LONG s_bReceived;  /* 1 once the callback has run */
static int s_nSymbology;           /* symbology of the barcode */
static char s_szData[256];         /* its text, in the ANSI code page */

static void Received(int nSymbologyId, const OVWCHAR* pszData)
{
    if (InterlockedCompareExchange(&s_bReceived, 0, 0) != 0)
        return;
    s_nSymbology = nSymbologyId;
    WideCharToMultiByte(CP_ACP, 0, pszData, -1, s_szData, (int)sizeof s_szData, NULL, NULL);
    InterlockedExchange(&s_bReceived, 1);
}

int main(void)
{
    int i;
    OVWCHAR szVersion[OVSCANNER_REPLY_CHARS];
    char szText[OVSCANNER_REPLY_CHARS];
    if (OVScannerOpen(0) != 1) {
        puts("scan_once: the scanner did not open");
        return 2;
    }
    szVersion[0] = 0;
    OVScannerGetVersion(szVersion);
    WideCharToMultiByte(CP_ACP, 0, szVersion, -1, szText, (int)sizeof szText, NULL, NULL);
    printf("scan_once: version %s\n", szText);
    OVScannerSetWindow(CreateWindowExW(0, L"STATIC", L"scan_once", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL));
    OVScannerScanStart(Received);
    for (i = 0; i < 100 && InterlockedCompareExchange(&s_bReceived, 0, 0) == 0; ++i)
        Sleep(50);
    OVScannerClose(0);
    if (szText[0] == 0)
        return 3;
    if (InterlockedCompareExchange(&s_bReceived, 0, 0) == 0) {
        puts("scan_once: no barcode");
        return 4;
    }
    printf("scan_once: symbology %d, %s\n", s_nSymbology, s_szData);
    return 0;
}
