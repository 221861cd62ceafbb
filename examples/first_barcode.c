/* Waits for one barcode from the engine and prints its symbology and text. */
/*
 * Usage: first_barcode [SECONDS]          (default 30)
 *
 * The library opens COM2: as the entry COM2 of the directory named by
 * OVSCANNER_DEVICES; for an engine on a USB-serial adapter:
 *
 *     mkdir -p /tmp/engine && ln -sf /dev/ttyUSB0 /tmp/engine/COM2
 *     OVSCANNER_DEVICES=/tmp/engine ./first_barcode
 *
 * Build: cc first_barcode.c $(pkg-config --cflags --libs ovscanner)
 * Exit status: 0 a barcode was read, 1 the open failed, 2 none came in time.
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
    static const uint16_t kWindowClass[] = { 'f', 'i', 'r', 's', 't', 0 };
    int seconds = argc > 1 ? atoi(argv[1]) : 30;
    int status = 2;
    OVWCHAR words[512];
    void* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;

    if (OVScannerOpen(0) != 1) {
        fprintf(stderr, "first_barcode: no scanner (the board, the engine power or COM2: failed)\n");
        OVScannerClose(0);
        return 1;
    }
    /* The open returns 1 even when the engine answered none of its commands. */
    if (OVPlatformGetEngineAnswer(words, 512) == OVPLATFORM_ENGINE_SILENT) {
        fputs("first_barcode: engine silent: ", stderr);
        PrintText(stderr, words);
    }
    /* On Linux the host plays the application's window: it receives WM_SCAN_DATA. */
    window = OVPlatformCreateWindow(kWindowClass);
    OVScannerSetWindow(window);
    OVScannerScanStart(NULL); /* NULL: each barcode arrives as a message */
    printf("first_barcode: scan a barcode within %d s\n", seconds);
    fflush(stdout);

    while (OVPlatformGetMessage(window, &message, &wParam, &lParam, seconds * 1000)) {
        if (message == WM_SCAN_NOREAD) {
            puts("no read");
            continue;
        }
        if (message == WM_SCAN_DATA) {
            /* The text stays valid for OVSCANNER_TEXT_SLOTS more barcodes: print it now. */
            printf("symbology %d: ", (int)wParam);
            PrintText(stdout, (const OVWCHAR*)lParam);
            status = 0;
            break;
        }
    }

    OVScannerScanStop();
    OVScannerSetWindow(NULL);
    OVScannerClose(0);
    OVPlatformDestroyWindow(window);
    return status;
}
