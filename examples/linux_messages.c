/* Prints each barcode the engine reads, received as WM_SCAN_DATA messages. */
/*
 *   cc linux_messages.c $(pkg-config --cflags --libs ovscanner) -o linux_messages
 *   OVSCANNER_COM2=/dev/serial/by-id/usb-...-port0 ./linux_messages 3
 */
#include <stdio.h>
#include <stdlib.h>

#include <ovplatform.h>
#include <ovscanner.h>

/* The library's text is UTF-16; the terminal takes UTF-8. */
static void PrintText(FILE* out, const OVWCHAR* text)
{
    char utf8[OVPLATFORM_BARCODE_UTF8_BYTES]; /* room for any barcode or reason */
    OVPlatformTextToUtf8(text, utf8, sizeof utf8);
    fputs(utf8, out);
    putc('\n', out);
}

int main(int argc, char** argv)
{
    int wanted = argc > 1 ? atoi(argv[1]) : 1;
    OVWCHAR reason[512];
    void* window;

    if (OVScannerOpen(0) != 1) {
        OVPlatformGetOpenFailure(reason, 512); /* no port, no permission, port busy ... */
        fputs("no scanner: ", stderr);
        PrintText(stderr, reason);
        return 1;
    }
    if (OVPlatformGetEngineAnswer(reason, 512) == OVPLATFORM_ENGINE_SILENT) { /* the open still returned 1 */
        fputs("engine silent: ", stderr);  /* not powered, another port, crossed lines ... */
        PrintText(stderr, reason);
    }
    window = OVPlatformCreateWindow(u"ScanWindow"); /* stands for the application's window */
    OVScannerSetWindow(window);    /* WM_SCAN_DATA and WM_SCAN_NOREAD go to it */
    OVScannerScanStart(NULL);      /* the terminal's trigger line; NULL: deliver as messages */

    while (wanted > 0) {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
        OVScannerSetCommand(17);   /* the serial trigger frame; waits up to 3 s for an answer */
        if (!OVPlatformGetMessage(window, &msg, &wParam, &lParam, 10000)) {
            fputs("no barcode within 10 s\n", stderr);
            break;
        }
        if (msg == WM_SCAN_DATA) {
            printf("symbology %d: ", (int)wParam);                 /* OVSYM_... */
            PrintText(stdout, (const OVWCHAR*)lParam);              /* valid for OVSCANNER_TEXT_SLOTS more barcodes */
            fflush(stdout);
            --wanted;
        } else if (msg == WM_SCAN_NOREAD) {
            puts("no read");
        }
    }
    OVScannerClose(0);
    OVPlatformDestroyWindow(window);
    return wanted == 0 ? 0 : 2;
}
