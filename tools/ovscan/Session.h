// What the signal thread, the relay's thread, the library's reader thread
// (through the barcode callback), the message pump and the main thread share
// during one run of ovscan, and how ovscan speaks to its user.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "BarcodeOutput.h"
#include "LineRelay.h"
#include "ovscanner.h"

namespace ovscan {

struct Session {
    std::mutex mutex;
    std::condition_variable changed;  // any field below changed
    bool stop = false;                // Ctrl-C, a stop signal, or standard output closed
    bool lost = false;                // the port went away and has not come back
    std::string lostWhy;              // what the relay saw
    uint8_t status = 0;               // the status byte of the last reply; 0 none since the reset
    std::deque<std::string> frames;   // barcode frames seen on the line, not yet handed over
    ovtools::OutputFormat format = ovtools::OutputFormat::Text;  // how barcodes are printed
    int wanted = 0;                   // barcodes to print, 0 without end
    int printed = 0;                  // barcodes printed
    int eventsSinceTrigger = 0;       // barcodes and no-reads since the last trigger frame
    int opens = 0;                    // times the library opened the engine in this run
    // bridge: takes each barcode instead of standard output, before the
    // callback returns (so before the engine's next frame is read).
    std::function<void(const ovtools::ScannedBarcode&)> sink;
};

extern Session g_session;
// The wedge's output broke (the X server went away, the uinput device failed).
extern std::atomic<bool> g_desktopFailed;

// "ovscan: message" on standard error; false, for the checks that fail with it.
bool Complain(const std::string& message);
// The same, giving the exit code.
int Fail(int code, const std::string& message);
// UTF-16 from the library for the terminal, escaped as barcodes are.
std::string Printable(const OVWCHAR* text);

void RequestStop();
bool StopRequested();
bool Lost();

// What the relay tells the session: status bytes, barcode frames, a lost port.
ovtools::LineRelay::Listener RelayListener();

// The frame seen on the line that carries the text the library handed
// over, taken from the session's frames with those before it; empty when
// none does. The session must be locked.
std::string TakeFrameLocked(const OVWCHAR* text);

// The scan's callback, on the library's reader thread; the text is only valid during the call.
void OnBarcode(int symbologyId, const OVWCHAR* text);

// Takes the messages posted to the host window: no-reads end a scan attempt.
class MessagePump {
public:
    explicit MessagePump(void* window);
    ~MessagePump();

private:
    void Run();

    void* m_window;                   // the window the library posts to
    std::atomic<bool> m_quit{false};  // asks Run to end after its current wait
    std::thread m_thread;             // runs Run
};

}  // namespace ovscan
