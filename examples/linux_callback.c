/* Prints each barcode the engine reads, handed to a callback of the application. */
/*
 *   cc linux_callback.c $(pkg-config --cflags --libs ovscanner) -pthread -o linux_callback
 *   OVSCANNER_COM2=/dev/ttyUSB0 ./linux_callback 3
 */
#include <errno.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <ovplatform.h>
#include <ovscanner.h>

static sem_t g_barcodes; /* one post per barcode the callback printed */

/* The library's text is UTF-16; the terminal takes UTF-8. */
static void PrintText(FILE* out, const OVWCHAR* text)
{
    char utf8[OVPLATFORM_BARCODE_UTF8_BYTES]; /* room for any barcode or reason */
    OVPlatformTextToUtf8(text, utf8, sizeof utf8);
    fputs(utf8, out);
    putc('\n', out);
}

/* Runs on the library's reader thread: the text is reused by the next barcode,
 * so it is printed (or copied) before returning. */
static void OnBarcode(int nSymbologyId, const OVWCHAR* pszData)
{
    printf("symbology %d: ", nSymbologyId);
    PrintText(stdout, pszData);
    fflush(stdout);
    sem_post(&g_barcodes);
}

/* Waits up to `seconds` for the callback's next barcode. */
static int WaitBarcode(int seconds)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    while (sem_timedwait(&g_barcodes, &until) != 0) {
        if (errno != EINTR)
            return 0;
    }
    return 1;
}

int main(int argc, char** argv)
{
    int wanted = argc > 1 ? atoi(argv[1]) : 1;
    OVWCHAR reason[512];
    void* window;

    sem_init(&g_barcodes, 0, 0);
    if (OVScannerOpen(0) != 1) {
        OVPlatformGetOpenFailure(reason, 512);
        fputs("no scanner: ", stderr);
        PrintText(stderr, reason);
        return 1;
    }
    /* The open returns 1 even when the engine answered none of its commands. */
    if (OVPlatformGetEngineAnswer(reason, 512) == OVPLATFORM_ENGINE_SILENT) {
        fputs("engine silent: ", stderr); /* not powered, another port, crossed lines ... */
        PrintText(stderr, reason);
    }
    /* Even a callback is only called while a window is registered. */
    window = OVPlatformCreateWindow(u"CallbackWindow");
    OVScannerSetWindow(window);
    OVScannerScanStart(OnBarcode); /* the callback takes the place of WM_SCAN_DATA */
    while (wanted > 0) {
        OVScannerSetCommand(17);   /* the serial trigger frame */
        if (!WaitBarcode(10)) {
            fputs("no barcode within 10 s\n", stderr);
            break;
        }
        --wanted;
    }
    OVScannerClose(0);             /* no callback runs once it returns */
    OVPlatformDestroyWindow(window);
    sem_destroy(&g_barcodes);
    return wanted == 0 ? 0 : 2;
}
