// The simulated scan engine: serves the master side of a pseudo-terminal that
// the library opens as COM2:, answers its menu frames, scans queued barcodes
// when triggered, and plays the BAR1: board of the library in this process.
// Faults can be injected into everything it sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BoardLines.h"
#include "EngineSettings.h"
#include "FrameParser.h"
#include "LineBytes.h"
#include "LineRecorder.h"
#include "PtyLine.h"
#include "Transmitter.h"
#include "ovplatform.h"

namespace ovsim {

// The board's lines right after a change, for the session's timeline.
struct BoardLineRecord {
    uint64_t timeUs;  // monotonic clock, microseconds (LineRecord's time base)
    bool power;       // power line on
    int trigger;      // trigger line level: 1 released, 0 asserted
    int wake;         // wake line level
};

struct SimOptions {
    std::string devicesDir;        // directory for the COM2 symlink; empty: a fresh temporary directory (removed at Stop)
    bool installBoard = true;      // install the board driver into the library in this process (OVPlatformSetBoardDriver)
    bool initialised = false;      // start with PWRMOD=1 and the frame shape already configured (as after an earlier open)
    bool paceAtLineSpeed = false;  // send at line speed (paceBaud), schedule-based, no drift
    int paceBaud = 9600;           // that speed, 8N1: 9600 is about 1.04 ms a byte; replies also come after the
                                   // asking frame could have crossed the line at it
    bool trailingDot = true;       // send '.' after each reply's status byte, as the real engine may
    int replyDelayMs = 2;          // think time before each reply and each scan result, after the frame
                                   // that asked for it could have crossed the line (at paceBaud)
    bool strictValues = false;     // refuse values outside each setting's range, ENQ for unknown commands
                                   // (EngineSettings::SetStrict)
    int modelClass = -1;           // the board form the device has (-1,1,2: code form; 3,4: pin form); the driver
                                   // understands both forms whatever this says
};

class Simulator {
public:
    explicit Simulator(SimOptions options = {});
    ~Simulator();  // Stop()
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Start, Stop and HangUp belong to the thread that owns the simulator.
    bool Start();  // pty + COM2 symlink (+ board); false with a reason in LastError()
    void Stop();   // ends threads, closes master, removes symlink, uninstalls board; safe twice
    std::string DevicesDir() const;  // for OVSCANNER_DEVICES
    std::string PtyPath() const;     // the slave side, e.g. /dev/pts/7
    std::string LastError() const;

    // --- barcodes
    // Queues a barcode with the Code ID and AIM code of the library's symbology
    // table and the modifier '0'; false (nothing queued) for a number the table lacks.
    bool QueueBarcode(int symbologyId, const std::string& data);
    void QueueRawBarcode(uint8_t codeId, const std::string& aim3, const std::string& data);
    size_t QueuedBarcodes() const;
    int BarcodesSent() const;  // barcodes scanned and handed to the line (counted before the first byte leaves)
    int NoReadsSent() const;   // no-read messages likewise
    void Trigger();            // as if the trigger line were asserted after a release (scan now)

    // --- engine settings (the six-letter command's stored value text)
    std::string Value(const std::string& command) const;  // "" if none
    // As a set frame would; false when the engine refuses it (unknown command, bad prefix).
    bool SetValue(const std::string& command, const std::string& value);
    void SetVersionText(const std::string& text);  // the REVINF reply
    bool PoweredOn() const;
    int TriggerLevel() const;
    int WakeLevel() const;
    int WakePulses() const;
    int PowerCycles() const;  // times the power line went from off to on
    int ModelClass() const { return m_options.modelClass; }

    // --- the board driver, as installed; its functions may also be called directly
    OVPlatformBoardDriver BoardDriver() const;

    // --- fault injection (each stays in force until changed; ResetFaults() clears all)
    void SetSilent(bool silent);               // read frames, answer nothing
    void SetReplyDelayMs(int ms);              // late answers (and late scan results)
    void SetReplyStatus(uint8_t status);       // 0x06 ACK (default), 0x15 NAK, 0x05 ENQ; refusals stay NAK
    void SetSplitWrites(int pieces, int pauseMs);  // every reply/barcode split over several writes with pauses
    // Overrides the reply text of one command (nullopt: silent for that command only).
    // The command is the six letters, or the whole text of a frame that names no command.
    void SetCommandReply(const std::string& command, std::optional<std::string> text);
    // One write of arbitrary bytes, after whatever is already queued; returns once written.
    void SendRaw(const std::vector<uint8_t>& bytes);
    void HangUp();  // close the master side (the library's tty hangs up)
    void ResetFaults();

    // --- observation
    std::vector<std::vector<uint8_t>> ReceivedFrames() const;  // every frame the library sent, exact bytes, in order
    bool WaitForFrames(size_t count, int timeoutMs) const;     // blocks until that many frames were received
    std::vector<LineRecord> LineLog() const;                    // both directions with timestamps
    // The board lines at Start and after every control call that changed one;
    // empty when the board was not installed and no call reached it.
    std::vector<BoardLineRecord> BoardLog() const;
    size_t DiscardedBytes() const;                              // bytes from the library that formed no frame
    void ClearLog();                                            // line log and received frames
    void ClearBoardLog();                                       // the board lines' changes so far

private:
    struct Barcode {
        uint8_t codeId;    // frame byte 0
        std::string aim;   // ']', AIM code, modifier
        std::string data;  // the decoded characters
    };
    struct BoardEndpoint;

    bool Fail(const std::string& reason);
    bool PrepareDevicesDir();
    void StopThreads();
    void ReadLoop();
    void Receive(const uint8_t* bytes, size_t count);
    void HandleFrameLocked(const Frame& frame);
    void ReplyLocked(const MenuAnswer& answer, size_t askingFrameBytes);
    void ScanLocked(size_t askingFrameBytes);
    void SendLocked(std::vector<uint8_t> bytes, size_t askingFrameBytes);
    bool BoardControl(uint32_t code, const void* in, uint32_t cbIn, void* out, uint32_t cbOut);
    void LogBoardLinesLocked();

    const SimOptions m_options;      // as constructed
    std::string m_devicesDir;        // where the COM2 link lives; set by Start
    bool m_ownsDevicesDir = false;   // the directory was made by Start and goes at Stop
    std::string m_lastError;         // why Start failed
    bool m_started = false;          // between a successful Start and Stop (a hang-up included)
    PtyLine m_line;                  // the engine's end of the line
    int m_stopFd = -1;               // eventfd, readable once the threads must end
    std::thread m_reader;            // reads and handles what the library sends
    bool m_boardInstalled = false;   // this simulator's driver is installed in the platform
    BoardEndpoint* m_endpoint;       // what the installed driver calls; outlives the simulator
    ovsim::LineRecorder m_recorder;  // both directions of the line and the frames received
    Transmitter m_transmitter;       // everything the engine sends goes through it

    mutable std::mutex m_mutex;      // guards the engine state below
    FrameParser m_parser;            // cuts the library's bytes into frames
    EngineSettings m_settings;       // stored values, prefix and suffix
    BoardLines m_board;              // power, trigger and wake lines
    std::deque<Barcode> m_barcodes;  // waiting to be scanned, in order
    int m_barcodesSent = 0;          // barcodes scanned and queued for the line
    int m_noReadsSent = 0;           // no-read messages queued for the line
    bool m_silent = false;           // fault: no replies at all
    int m_replyDelayMs;              // think time before each reply, ms
    uint8_t m_replyStatus = ovsupport::kAck;    // status byte of every reply that is not a refusal
    int m_splitPieces = 1;           // writes each reply or barcode is spread over
    int m_splitPauseMs = 0;          // pause between two of those writes, ms
    std::map<std::string, std::optional<std::string>> m_replyOverrides;  // reply text by command; nullopt: silent
    std::vector<BoardLineRecord> m_boardLog;  // the lines after each change, in time order
};

}  // namespace ovsim
