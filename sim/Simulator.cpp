/*
 * Plays a scan engine on the master side of a pseudo-terminal, and the board behind the platform's
 * board driver. A reader thread cuts incoming bytes into frames; menu frames go to the settings
 * and are answered, while a trigger frame, a board call or Trigger() sends the next queued barcode
 * or a no-read message. Output leaves on the transmitter's thread, so reply delays do not hold up
 * reading. m_mutex guards the engine state these paths share, and methods ending in Locked expect
 * it to be held. Board calls take the endpoint's mutex first and m_mutex inside it; keep that
 * order.
 */
#include "Simulator.h"

#include <cerrno>
#include <filesystem>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SymbologyCodes.h"
#include "TempDir.h"

namespace ovsim {

// What the installed board driver calls. The library may keep BAR1: open past
// the simulator's end, so this outlives it: once the owner is gone every call
// fails, and the owner leaves only when no call is running.
struct Simulator::BoardEndpoint {
    std::mutex mutex;            // held for the whole of each call
    Simulator* owner = nullptr;  // null once the simulator has stopped serving the board
};

namespace {

const size_t kReadChunk = 4096;        // bytes taken from the line at a time
const int kNoSlavePauseMs = 20;        // wait when no one holds the slave side, ms
const int kSendRawTimeoutMs = 10000;   // SendRaw waits at most this long for its write, ms
const uint8_t kDot = '.';

// The frame shape and power mode the library's initialisation leaves behind.
const char* const kLibraryInitialisation[] = {
    "PRECA2", "PREBK2995C805C81", "SUFCA2", "SUFBK29903", "SHWNRD0", "PWRLPT3", "PWRMOD1",
};

// Endpoints are never freed (a library handle may still point at one) but
// stay reachable from here.
std::vector<void*>& AllEndpoints()
{
    // Allocated once and never destroyed, so the list stays usable while other static objects are
    // torn down at exit.
    static auto* endpoints = new std::vector<void*>;
    return *endpoints;
}

std::mutex& EndpointsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

}  // namespace

// Enters the new endpoint in the global list, which keeps it reachable once this object is gone;
// the destructor detaches from it through Stop but does not delete it.
Simulator::Simulator(SimOptions options)
    : m_options(std::move(options)),
      m_endpoint(new BoardEndpoint),
      m_transmitter(&m_recorder),
      m_replyDelayMs(m_options.replyDelayMs)
{
    {
        std::lock_guard<std::mutex> lock(EndpointsMutex());
        AllEndpoints().push_back(m_endpoint);
    }
    if (m_options.initialised) {
        for (const char* text : kLibraryInitialisation)
            m_settings.Apply(text);
    }
    m_settings.SetStrict(m_options.strictValues);
}

Simulator::~Simulator()
{
    Stop();
}

// ------------------------------------------------------------------ lifecycle

bool Simulator::Start()
{
    // HangUp leaves m_started set, so a restart after it needs Stop first.
    if (m_started) {
        m_lastError = "already started";
        return false;
    }
    m_lastError.clear();
    if (!PrepareDevicesDir())
        return false;
    std::string error;
    if (!m_line.Open(&error) || !m_line.Link(m_devicesDir + "/COM2", &error))
        return Fail(error);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0)
        return Fail("eventfd failed");
    // The reader copies both descriptors into its poll set once, so they must be open before the
    // threads start and stay the same while these run.
    m_transmitter.Start(m_line.MasterFd(), m_stopFd);
    m_reader = std::thread(&Simulator::ReadLoop, this);
    {
        // From here on board calls reach this object. That waits until the line and the threads
        // work, so a scan asked for by the first call can be sent.
        std::lock_guard<std::mutex> lock(m_endpoint->mutex);
        m_endpoint->owner = this;
    }
    if (m_options.installBoard) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            LogBoardLinesLocked();  // where the timeline's lines start
        }
        OVPlatformBoardDriver driver = BoardDriver();
        OVPlatformSetBoardDriver(&driver);
        m_boardInstalled = true;
    }
    m_started = true;
    return true;
}

bool Simulator::PrepareDevicesDir()
{
    if (m_options.devicesDir.empty()) {
        m_devicesDir = ovsupport::MakeTempDir("ovsim", ovsupport::TempRoot());
        if (m_devicesDir.empty())
            return Fail("cannot create a temporary directory");
        m_ownsDevicesDir = true;
        return true;
    }
    // A failed creation shows up in the directory check below, so its error code is not looked at.
    // A directory named by the caller is not marked as owned and therefore survives Stop.
    m_devicesDir = m_options.devicesDir;
    std::error_code error;
    std::filesystem::create_directories(m_devicesDir, error);
    if (!std::filesystem::is_directory(m_devicesDir, error))
        return Fail("not a directory: " + m_devicesDir);
    return true;
}

// Leaves nothing behind of a failed start.
bool Simulator::Fail(const std::string& reason)
{
    std::string keep = reason;
    Stop();
    m_lastError = keep;
    return false;
}

// Undoes Start in an order that matters: the threads are joined before the descriptors they use
// are closed. Threads, driver, eventfd and directory are each tested before being undone, so this
// also serves a half-finished Start and a second call.
void Simulator::Stop()
{
    m_started = false;
    StopThreads();
    if (m_boardInstalled) {
        OVPlatformSetBoardDriver(nullptr);
        m_boardInstalled = false;
    }
    {
        // Waits for a board call in progress; later calls fail.
        std::lock_guard<std::mutex> lock(m_endpoint->mutex);
        m_endpoint->owner = nullptr;
    }
    m_line.Unlink();
    m_line.Close();
    if (m_stopFd >= 0) {
        close(m_stopFd);
        m_stopFd = -1;
    }
    if (m_ownsDevicesDir) {
        ovsupport::RemoveTempDir(m_devicesDir);
        m_ownsDevicesDir = false;
    }
}

// The eventfd is not read by either thread, so one write keeps it readable for both. It must come
// before m_transmitter.Stop(), whose join would otherwise wait for a sender blocked in poll on a
// full line. A second call, such as Stop after HangUp, finds no thread left to join.
void Simulator::StopThreads()
{
    if (m_stopFd >= 0) {
        uint64_t one = 1;
        ssize_t written = write(m_stopFd, &one, sizeof one);
        (void)written;  // a counter that is already set wakes the threads just as well
    }
    m_transmitter.Stop();
    if (m_reader.joinable())
        m_reader.join();
}

// The link, the board driver and the eventfd stay until Stop. Board calls still reach this object,
// but what they send is dropped because the transmitter accepts no more work.
void Simulator::HangUp()
{
    StopThreads();
    m_line.Close();
}

std::string Simulator::DevicesDir() const
{
    return m_devicesDir;
}

std::string Simulator::PtyPath() const
{
    return m_line.SlavePath();
}

std::string Simulator::LastError() const
{
    return m_lastError;
}

// ------------------------------------------------------------------ the line

void Simulator::ReadLoop()
{
    uint8_t buffer[kReadChunk];
    struct pollfd fds[2] = {{m_line.MasterFd(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // The stop request is tested before the input, so pending bytes stay unread once the
        // threads must end.
        if (n < 0 || fds[1].revents != 0 || (fds[0].revents & POLLNVAL))
            return;
        if (fds[0].revents & POLLIN) {
            ssize_t got = m_recorder.ReadLogged(m_line.MasterFd(), buffer, sizeof buffer);
            if (got > 0) {
                Receive(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        // No one holds the slave side, so the master reports a hang-up at
        // once: wait for the stop request a while instead of polling again.
        if (poll(&fds[1], 1, kNoSlavePauseMs) != 0)
            return;
    }
}

// Runs on the reader thread and holds m_mutex for the whole batch, so a setter on another thread
// takes effect between reads, not between two frames of one read. Each frame is recorded before
// its reply can be queued.
void Simulator::Receive(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Frame& frame : m_parser.Feed(bytes, count)) {
        m_recorder.AddFrame(frame.bytes);
        HandleFrameLocked(frame);
    }
}

void Simulator::HandleFrameLocked(const Frame& frame)
{
    switch (frame.kind) {
    case FrameKind::TriggerOn:
        ScanLocked(frame.bytes.size());
        break;
    case FrameKind::TriggerOff:
        break;  // the engine stops on its own after one barcode
    case FrameKind::Menu:
        ReplyLocked(m_settings.Apply(frame.text), frame.bytes.size());
        break;
    }
}

// The command has already been applied by now, so a silent engine still changes its values.
// Unknown wins over refused and both win over m_replyStatus, so SetReplyStatus cannot hide a
// refusal. An accepted command with its text overridden as "ABC", the default status and the dot
// enabled sends five bytes: A, B, C, 0x06 and '.'.
void Simulator::ReplyLocked(const MenuAnswer& answer, size_t askingFrameBytes)
{
    if (m_silent)
        return;
    std::string text = answer.text;
    auto over = m_replyOverrides.find(answer.command);
    if (over != m_replyOverrides.end()) {
        // An entry holding nullopt suppresses the whole reply; a text replaces the words but not
        // the status byte chosen below.
        if (!over->second)
            return;
        text = *over->second;
    }
    std::vector<uint8_t> reply(text.begin(), text.end());
    reply.push_back(answer.unknown ? ovsupport::kEnq : answer.refused ? ovsupport::kNak : m_replyStatus);
    if (m_options.trailingDot)
        reply.push_back(kDot);
    SendLocked(std::move(reply), askingFrameBytes);
}

// With no barcode queued and the no-read message off, nothing goes out. m_silent is not consulted,
// so it mutes replies but not scan results.
void Simulator::ScanLocked(size_t askingFrameBytes)
{
    if (!m_barcodes.empty()) {
        Barcode barcode = m_barcodes.front();
        m_barcodes.pop_front();
        SendLocked(m_settings.Barcode(barcode.codeId, barcode.aim, barcode.data), askingFrameBytes);
        ++m_barcodesSent;
    } else if (m_settings.NoReadEnabled()) {
        SendLocked(m_settings.NoRead(), askingFrameBytes);
        ++m_noReadsSent;
    }
}

// The pseudo-terminal hands over a frame at once; a real line takes a byte
// time a byte (about 1.04 ms at 9600 baud), which the engine cannot answer before.
void Simulator::SendLocked(std::vector<uint8_t> bytes, size_t askingFrameBytes)
{
    Transmission t;
    t.bytes = std::move(bytes);
    // Delay, splitting and pacing are copied into the transmission, so changing the faults later
    // leaves queued output as it was.
    t.delay = std::chrono::milliseconds(m_replyDelayMs);
    t.byteTime = Transmitter::ByteTime(m_options.paceBaud > 0 ? m_options.paceBaud : 9600);
    // At 9600 baud a 10-byte frame adds about 10.4 ms; with a 2 ms delay the answer is due about
    // 12.4 ms after queueing. Callers without a frame pass 0 and wait for the delay alone.
    t.crossing = t.byteTime * static_cast<long long>(askingFrameBytes);
    t.pieces = m_splitPieces;
    t.pause = std::chrono::milliseconds(m_splitPauseMs);
    t.paced = m_options.paceAtLineSpeed;
    m_transmitter.Enqueue(std::move(t));
}

// ------------------------------------------------------------------ the board

OVPlatformBoardDriver Simulator::BoardDriver() const
{
    OVPlatformBoardDriver driver;
    // The functions get the endpoint as context, not the simulator, so a driver copy kept after
    // this object is gone still points at valid memory and its open and control calls return 0.
    driver.pContext = m_endpoint;
    driver.pfnOpen = [](void* context) -> int {
        auto* endpoint = static_cast<BoardEndpoint*>(context);
        std::lock_guard<std::mutex> lock(endpoint->mutex);
        return endpoint->owner != nullptr ? 1 : 0;
    };
    driver.pfnClose = [](void*) {};
    driver.pfnControl = [](void* context, uint32_t code, const void* in, uint32_t cbIn, void* out,
                           uint32_t cbOut) -> int {
        auto* endpoint = static_cast<BoardEndpoint*>(context);
        std::lock_guard<std::mutex> lock(endpoint->mutex);
        return endpoint->owner != nullptr && endpoint->owner->BoardControl(code, in, cbIn, out, cbOut) ? 1 : 0;
    };
    return driver;
}

bool Simulator::BoardControl(uint32_t code, const void* in, uint32_t cbIn, void* out, uint32_t cbOut)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool scan = false;
    bool ok = m_board.Control(code, in, cbIn, out, cbOut, &scan);
    // Logged before the scan is queued, so the line change is on record before the output it
    // causes.
    LogBoardLinesLocked();
    if (scan)
        ScanLocked(0);  // a wire, not a frame
    return ok;
}

// Only changes are kept, so reads and repeated writes cost nothing.
void Simulator::LogBoardLinesLocked()
{
    BoardLineRecord now{MonotonicMicros(), m_board.PoweredOn(), m_board.TriggerLevel(), m_board.WakeLevel()};
    // An empty log takes the lines as they are, so the first entry, also after ClearBoardLog, is a
    // baseline and need not be a change.
    if (!m_boardLog.empty()) {
        const BoardLineRecord& last = m_boardLog.back();
        if (last.power == now.power && last.trigger == now.trigger && last.wake == now.wake)
            return;
    }
    m_boardLog.push_back(now);
}

std::vector<BoardLineRecord> Simulator::BoardLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boardLog;
}

// ------------------------------------------------------------------ barcodes

bool Simulator::QueueBarcode(int symbologyId, const std::string& data)
{
    uint8_t codeId = 0;
    char aimCode = 0;
    if (!FindSymbologyCodes(symbologyId, &codeId, &aimCode))
        return false;
    // An AIM code of 'A' gives "]A0". m_mutex is not held here because QueueRawBarcode locks it
    // and it is not recursive.
    QueueRawBarcode(codeId, std::string{']', aimCode, '0'}, data);
    return true;
}

void Simulator::QueueRawBarcode(uint8_t codeId, const std::string& aim3, const std::string& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_barcodes.push_back(Barcode{codeId, aim3, data});
}

size_t Simulator::QueuedBarcodes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_barcodes.size();
}

int Simulator::BarcodesSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_barcodesSent;
}

int Simulator::NoReadsSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_noReadsSent;
}

// Scans without touching m_board, so neither TriggerLevel nor the board log shows it.
void Simulator::Trigger()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ScanLocked(0);
}

// ------------------------------------------------------------------ engine state

std::string Simulator::Value(const std::string& command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.Value(command);
}

bool Simulator::SetValue(const std::string& command, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings.SetValue(command, value);
}

void Simulator::SetVersionText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.SetVersionText(text);
}

bool Simulator::PoweredOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_board.PoweredOn();
}

int Simulator::TriggerLevel() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_board.TriggerLevel();
}

int Simulator::WakeLevel() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_board.WakeLevel();
}

int Simulator::WakePulses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_board.WakePulses();
}

int Simulator::PowerCycles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_board.PowerCycles();
}

// ------------------------------------------------------------------ faults

void Simulator::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

void Simulator::SetReplyDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replyDelayMs = ms < 0 ? 0 : ms;
}

void Simulator::SetReplyStatus(uint8_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replyStatus = status;
}

void Simulator::SetSplitWrites(int pieces, int pauseMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_splitPieces = pieces < 1 ? 1 : pieces;
    m_splitPauseMs = pauseMs < 0 ? 0 : pauseMs;
}

void Simulator::SetCommandReply(const std::string& command, std::optional<std::string> text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier override. Passing nullopt stores an entry that silences the command; it
    // does not remove the override, which ResetFaults does.
    m_replyOverrides[command] = std::move(text);
}

// Delay and split faults are not copied in here. m_mutex is not taken, so the reader keeps working
// during the wait; with the transmitter stopped the call returns at once and nothing is sent.
void Simulator::SendRaw(const std::vector<uint8_t>& bytes)
{
    Transmission t;
    t.bytes = bytes;
    uint64_t seq = m_transmitter.Enqueue(std::move(t));
    m_transmitter.WaitSent(seq, kSendRawTimeoutMs);
}

void Simulator::ResetFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = false;
    // Returns to the delay given at construction, not to zero. Queued barcodes and stored settings
    // are left alone.
    m_replyDelayMs = m_options.replyDelayMs;
    m_replyStatus = ovsupport::kAck;
    m_splitPieces = 1;
    m_splitPauseMs = 0;
    m_replyOverrides.clear();
}

// ------------------------------------------------------------------ observation

std::vector<std::vector<uint8_t>> Simulator::ReceivedFrames() const
{
    return m_recorder.Frames();
}

bool Simulator::WaitForFrames(size_t count, int timeoutMs) const
{
    // m_mutex must not be held while waiting: Receive needs it to record the very frames awaited
    // here.
    return m_recorder.WaitForFrames(count, timeoutMs);
}

std::vector<LineRecord> Simulator::LineLog() const
{
    return m_recorder.Records();
}

size_t Simulator::DiscardedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_parser.DiscardedBytes();
}

void Simulator::ClearLog()
{
    m_recorder.Clear();
}

void Simulator::ClearBoardLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Swapping with a temporary also releases the storage, which clear() would keep.
    std::vector<BoardLineRecord>().swap(m_boardLog);
}

}  // namespace ovsim
