/* Prints each barcode the engine reads, from an application's own poll() loop. */
/* The window's descriptor is readable while a message waits, the way a GLib,
 * Qt, libuv or asyncio loop would watch it. Typing a line on stdin ends it.
 * Nothing pulls a trigger here: the engine scans on its own button (try it
 * with ovscan-sim --scan-every 1000, which scans as if it were pressed). */
/*
 *   cc linux_poll.c $(pkg-config --cflags --libs ovscanner) -o linux_poll
 *   OVSCANNER_COM2=/dev/ttyUSB0 ./linux_poll 3
 */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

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
    struct pollfd fds[2];
    void* window;

    if (OVScannerOpen(0) != 1) {
        OVPlatformGetOpenFailure(reason, 512);
        fputs("no scanner: ", stderr);
        PrintText(stderr, reason);
        return 1;
    }
    /* The open returns 1 even when the engine answered none of its commands;
     * one that scans on its own may still send barcodes. */
    if (OVPlatformGetEngineAnswer(reason, 512) == OVPLATFORM_ENGINE_SILENT) {
        fputs("engine silent: ", stderr);
        PrintText(stderr, reason);
    }
    window = OVPlatformCreateWindow(u"PollWindow");
    OVScannerSetWindow(window);
    OVScannerScanStart(NULL);

    fds[0].fd = OVPlatformGetWindowFd(window); /* owned by the window: never read or close it */
    fds[0].events = POLLIN;
    fds[1].fd = STDIN_FILENO;
    fds[1].events = POLLIN;

    while (wanted > 0) {
        int n = poll(fds, 2, 10000);
        if (n == 0) {
            fputs("no barcode within 10 s\n", stderr);
            break;
        }
        if (n < 0)
            break;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char line[256];
            if (read(STDIN_FILENO, line, sizeof line) > 0)
                break;         /* a line typed: stop */
            fds[1].fd = -1;    /* no input at all (</dev/null): poll() skips it from now on */
        }
        if ((fds[0].revents & POLLIN) != 0) {
            uint32_t msg;
            uintptr_t wParam;
            intptr_t lParam;
            /* Readable: a message is queued, so a wait of 0 ms takes it. */
            while (OVPlatformGetMessage(window, &msg, &wParam, &lParam, 0)) {
                if (msg != WM_SCAN_DATA)
                    continue;
                printf("symbology %d: ", (int)wParam);
                PrintText(stdout, (const OVWCHAR*)lParam);
                fflush(stdout);
                if (--wanted == 0)
                    break;
            }
        }
    }
    OVScannerClose(0);
    OVPlatformDestroyWindow(window);
    return wanted == 0 ? 0 : 2;
}
