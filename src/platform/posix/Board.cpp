// The BAR1: board: the built-in substitute driver with the engine's power,
// trigger and wake lines, a driver the host installs in its place, or an
// entry of the devices directory opened as a plain file (which answers no
// control code). Every control call is logged for the host.
#include "PlatformInternal.h"

#include "ovplatform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace ovplatform {
namespace {

// The three lines of the built-in board and who holds it open.
struct BuiltInBoard {
    std::mutex mutex;           // guards the fields below
    uint32_t dwPower = 0;       // power line: the value last written, 0 off
    uint32_t dwTrigger = 1;     // trigger line level: 1 released
    uint32_t dwWake = 0;        // wake line level
    int nOpenExclusive = 0;     // handles opened with share mode 0 (0 or 1)
    int nOpenShared = 0;        // handles opened with another share mode
    bool bHostDriver = false;   // the host installed a driver
    OVPlatformBoardDriver driver{};  // that driver, copied
};

BuiltInBoard& Board()
{
    static BuiltInBoard* board = new BuiltInBoard;  // never destroyed, like the handles
    return *board;
}

enum class BoardSource { BuiltIn, HostDriver, File };

class BoardHandle : public HandleObject {
public:
    BoardHandle(BoardSource source, bool bExclusive) : HandleObject(HandleKind::Board), m_source(source),
                                                       m_bExclusive(bExclusive)
    {
    }

    BoardSource Source() const { return m_source; }

    OVPlatformBoardDriver m_driver{};  // the host driver this handle was opened with
    int m_fdFile = -1;                 // the plain file behind a File handle
    std::atomic<bool> m_bPowerWanted{false};  // the engine's power was last switched on through this handle

    BOOL OnClose() override
    {
        if (m_source == BoardSource::File) {
            close(m_fdFile);
            m_fdFile = -1;
        } else {
            ReleaseOpen(m_bExclusive);
            if (m_source == BoardSource::HostDriver && m_driver.pfnClose != nullptr)
                m_driver.pfnClose(m_driver.pContext);
        }
        return TRUE;
    }

    // Counts an open of the built-in board or the host driver; false when
    // the share modes conflict.
    static bool ClaimOpen(bool bExclusive)
    {
        BuiltInBoard& board = Board();
        std::lock_guard<std::mutex> lock(board.mutex);
        if (board.nOpenExclusive > 0 || (bExclusive && board.nOpenShared > 0))
            return false;
        ++(bExclusive ? board.nOpenExclusive : board.nOpenShared);
        return true;
    }

    static void ReleaseOpen(bool bExclusive)
    {
        BuiltInBoard& board = Board();
        std::lock_guard<std::mutex> lock(board.mutex);
        --(bExclusive ? board.nOpenExclusive : board.nOpenShared);
    }

private:
    const BoardSource m_source;  // who answers the control calls
    const bool m_bExclusive;     // opened with share mode 0
};

uint32_t ReadWord(const void* pBuffer, DWORD cbBuffer, DWORD dwIndex)
{
    uint32_t value = 0;
    DWORD offset = dwIndex * 4;
    if (pBuffer == nullptr || cbBuffer <= offset)
        return 0;
    DWORD cb = cbBuffer - offset < 4 ? cbBuffer - offset : 4;
    memcpy(&value, static_cast<const BYTE*>(pBuffer) + offset, cb);
    return value;
}

void WriteWord(void* pBuffer, DWORD dwIndex, uint32_t value)
{
    memcpy(static_cast<BYTE*>(pBuffer) + dwIndex * 4, &value, 4);
}

// The line a pin identifier addresses; null for an unknown pin.
uint32_t* PinLine(BuiltInBoard& board, uint32_t dwPin)
{
    switch (dwPin) {
    case BOARD_PIN_POWER:
        return &board.dwPower;
    case BOARD_PIN_TRIGGER:
        return &board.dwTrigger;
    case BOARD_PIN_WAKE:
        return &board.dwWake;
    default:
        return nullptr;
    }
}

// Sets *pLine to 1 or 0 when dwValue is one of the two codes; false otherwise.
bool SetByCode(uint32_t* pLine, uint32_t dwValue, uint32_t dwCodeHigh, uint32_t dwCodeLow)
{
    if (dwValue != dwCodeHigh && dwValue != dwCodeLow)
        return false;
    *pLine = dwValue == dwCodeHigh ? 1 : 0;
    return true;
}

// One control call of the built-in board, in either of the driver's forms.
// Buffers must have exactly the sizes of the call's form.
bool BuiltInCall(DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut, DWORD cbOut, DWORD* pcbReturned)
{
    const bool bNoInput = pIn == nullptr || cbIn == 0;
    const bool bNoOutput = pOut == nullptr || cbOut == 0;
    const bool bWordIn = pIn != nullptr && cbIn == 4 && bNoOutput;
    const uint32_t dwValue = ReadWord(pIn, cbIn, 0);
    BuiltInBoard& board = Board();
    std::lock_guard<std::mutex> lock(board.mutex);
    *pcbReturned = 0;
    switch (dwCode) {
    case BOARD_CODE_WRITE_PIN:
        if (pIn != nullptr && cbIn == sizeof(PinRecord) && bNoOutput) {
            uint32_t* pLine = PinLine(board, dwValue);
            if (pLine == nullptr)
                return false;
            *pLine = (ReadWord(pIn, cbIn, 1) & 0xFF) != 0 ? 1 : 0;
            return true;
        }
        return bWordIn && SetByCode(&board.dwTrigger, dwValue, BOARD_FALLBACK_RELEASE, BOARD_FALLBACK_ASSERT);
    case BOARD_CODE_READ_PIN:
        if (bNoInput && pOut != nullptr && cbOut == sizeof(PinRecord)) {
            uint32_t* pLine = PinLine(board, ReadWord(pOut, cbOut, 0));
            if (pLine == nullptr)
                return false;
            WriteWord(pOut, 1, *pLine != 0 ? 1 : 0);
            *pcbReturned = sizeof(PinRecord);
            return true;
        }
        if (!bWordIn)
            return false;
        board.dwPower = dwValue;
        return true;
    case BOARD_CODE_READ_POWER:
        if (!bNoInput || pOut == nullptr || cbOut != 4)
            return false;
        WriteWord(pOut, 0, board.dwPower);
        *pcbReturned = 4;
        return true;
    case BOARD_CODE_WRITE_TRIGGER:
        return bWordIn && SetByCode(&board.dwTrigger, dwValue, BOARD_TRIGGER_RELEASE, BOARD_TRIGGER_ASSERT);
    case BOARD_CODE_WRITE_WAKE:
        return bWordIn && SetByCode(&board.dwWake, dwValue, BOARD_WAKE_HIGH, BOARD_WAKE_LOW);
    default:
        return false;
    }
}

// ERROR_SUCCESS, or why the built-in board refused the call.
DWORD BuiltInControl(DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut, DWORD cbOut, DWORD* pcbReturned)
{
    const bool bKnownCode = dwCode == BOARD_CODE_WRITE_PIN || dwCode == BOARD_CODE_READ_PIN ||
                            dwCode == BOARD_CODE_READ_POWER || dwCode == BOARD_CODE_WRITE_TRIGGER ||
                            dwCode == BOARD_CODE_WRITE_WAKE;
    if (!bKnownCode)
        return ERROR_INVALID_FUNCTION;
    return BuiltInCall(dwCode, pIn, cbIn, pOut, cbOut, pcbReturned) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// ERROR_SUCCESS, or ERROR_GEN_FAILURE when the host's driver refused the call.
DWORD HostControl(const OVPlatformBoardDriver& driver, DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut,
                 DWORD cbOut, DWORD* pcbReturned)
{
    *pcbReturned = 0;
    if (driver.pfnControl == nullptr || driver.pfnControl(driver.pContext, dwCode, pIn, cbIn, pOut, cbOut) == 0)
        return ERROR_GEN_FAILURE;
    *pcbReturned = pOut != nullptr ? cbOut : 0;
    return ERROR_SUCCESS;
}

// The record of one control call: the input buffer's words, or the output
// buffer's after the call when there is no input.
void LogControl(DWORD dwCode, const void* pIn, DWORD cbIn, const void* pOut, DWORD cbOut, bool bSucceeded)
{
    const bool bInput = pIn != nullptr && cbIn > 0;
    const void* pBuffer = bInput ? pIn : pOut;
    DWORD cbBuffer = bInput ? cbIn : (pOut != nullptr ? cbOut : 0);
    LogEvent(OVPLATFORM_EVENT_CONTROL, dwCode, ReadWord(pBuffer, cbBuffer, 0),
             cbBuffer > 4 ? ReadWord(pBuffer, cbBuffer, 1) : 0, bSucceeded ? 1 : 0);
}

// Follows the engine's power line through the calls on it, so that an open
// that fails on power can say so: a power read that fails, or one that finds
// the line off after it was switched on, is the reason until a read finds it on.
void NotePowerCall(BoardHandle* pBoard, DWORD dwCode, const void* pIn, DWORD cbIn, const void* pOut, DWORD cbOut,
                   bool bSucceeded)
{
    const bool bPinRecordIn = pIn != nullptr && cbIn == sizeof(PinRecord);
    const bool bPinRecordOut = (pIn == nullptr || cbIn == 0) && pOut != nullptr && cbOut == sizeof(PinRecord);
    if (dwCode == BOARD_CODE_WRITE_PIN && bPinRecordIn && ReadWord(pIn, cbIn, 0) == BOARD_PIN_POWER) {
        pBoard->m_bPowerWanted = (ReadWord(pIn, cbIn, 1) & 0xFF) != 0;
        return;
    }
    if (dwCode == BOARD_CODE_READ_PIN && pIn != nullptr && cbIn == 4) {  // the code form's power write
        pBoard->m_bPowerWanted = ReadWord(pIn, cbIn, 0) != 0;
        return;
    }
    bool bPowerRead = dwCode == BOARD_CODE_READ_POWER ||
                      (dwCode == BOARD_CODE_READ_PIN && bPinRecordOut && ReadWord(pOut, cbOut, 0) == BOARD_PIN_POWER);
    if (!bPowerRead)
        return;
    uint32_t dwLevel = dwCode == BOARD_CODE_READ_POWER ? ReadWord(pOut, cbOut, 0) : ReadWord(pOut, cbOut, 1) & 0xFF;
    if (!bSucceeded)
        RecordOpenFailure(OVPLATFORM_OPEN_NO_POWER,
                          "BAR1: the board does not tell the engine's power (its power read failed)");
    else if (dwLevel == 1)
        ClearOpenFailureOf(OVPLATFORM_OPEN_NO_POWER);
    else if (pBoard->m_bPowerWanted)
        RecordOpenFailure(OVPLATFORM_OPEN_NO_POWER, "the engine never powered: the board's power line reads " +
                                                        std::to_string(dwLevel) + " after it was switched on");
}

HANDLE OpenBoardFile(const std::string& path, DWORD dwShareMode)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EISDIR || errno == EROFS))
        fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (flock(fd, (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    auto handle = std::make_shared<BoardHandle>(BoardSource::File, dwShareMode == 0);
    handle->m_fdFile = fd;
    return RegisterHandle(handle);
}

}  // namespace

HANDLE OpenBoard(const std::string& path, bool bEntryExists, DWORD dwShareMode)
{
    // The open sequence opens the board first: what failed before, and how
    // the engine answered the open before, are history.
    ClearOpenFailure();
    ForgetEngineAnswer();
    if (bEntryExists) {
        HANDLE hFile = OpenBoardFile(path, dwShareMode);
        if (hFile == INVALID_HANDLE_VALUE)
            RecordOpenFailure(OVPLATFORM_OPEN_BOARD_REFUSED,
                              "BAR1: " + path + " could not be opened; remove that entry to use the built-in board");
        return hFile;
    }
    const bool bExclusive = dwShareMode == 0;
    OVPlatformBoardDriver driver{};
    bool bHostDriver;
    {
        BuiltInBoard& board = Board();
        std::lock_guard<std::mutex> lock(board.mutex);
        bHostDriver = board.bHostDriver;
        driver = board.driver;
    }
    if (!BoardHandle::ClaimOpen(bExclusive)) {
        RecordOpenFailure(OVPLATFORM_OPEN_BOARD_REFUSED,
                          "BAR1: the board is already open: is another scanner open in this program?");
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (bHostDriver && (driver.pfnOpen == nullptr || driver.pfnOpen(driver.pContext) == 0)) {
        BoardHandle::ReleaseOpen(bExclusive);
        RecordOpenFailure(OVPLATFORM_OPEN_BOARD_REFUSED, "BAR1: the host's board driver refused the open");
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto handle = std::make_shared<BoardHandle>(bHostDriver ? BoardSource::HostDriver : BoardSource::BuiltIn,
                                                bExclusive);
    handle->m_driver = driver;
    return RegisterHandle(handle);
}

}  // namespace ovplatform

using namespace ovplatform;

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwCode, LPVOID pIn, DWORD cbIn, LPVOID pOut, DWORD cbOut,
                     LPDWORD pcbReturned, LPOVERLAPPED)
{
    auto board = Lookup<BoardHandle>(hDevice, HandleKind::Board);
    if (!board)
        return FALSE;
    DWORD cbReturned = 0;
    DWORD dwError;
    switch (board->Source()) {
    case BoardSource::BuiltIn:
        dwError = BuiltInControl(dwCode, pIn, cbIn, pOut, cbOut, &cbReturned);
        break;
    case BoardSource::HostDriver:
        dwError = HostControl(board->m_driver, dwCode, pIn, cbIn, pOut, cbOut, &cbReturned);
        break;
    default:
        dwError = ERROR_INVALID_FUNCTION;  // a plain file answers no control code
        break;
    }
    LogControl(dwCode, pIn, cbIn, pOut, cbOut, dwError == ERROR_SUCCESS);
    NotePowerCall(board.get(), dwCode, pIn, cbIn, pOut, cbOut, dwError == ERROR_SUCCESS);
    if (pcbReturned != nullptr)
        *pcbReturned = cbReturned;
    if (dwError != ERROR_SUCCESS) {
        SetLastError(dwError);
        return FALSE;
    }
    return TRUE;
}

extern "C" {

OVPLATFORM_API void OVPlatformSetBoardDriver(const OVPlatformBoardDriver* pDriver)
{
    BuiltInBoard& board = Board();
    std::lock_guard<std::mutex> lock(board.mutex);
    board.bHostDriver = pDriver != nullptr;
    board.driver = pDriver != nullptr ? *pDriver : OVPlatformBoardDriver{};
}

OVPLATFORM_API void OVPlatformGetBoardLines(uint32_t* pPower, uint32_t* pTrigger, uint32_t* pWake)
{
    BuiltInBoard& board = Board();
    std::lock_guard<std::mutex> lock(board.mutex);
    if (pPower != nullptr)
        *pPower = board.dwPower;
    if (pTrigger != nullptr)
        *pTrigger = board.dwTrigger;
    if (pWake != nullptr)
        *pWake = board.dwWake;
}

}  // extern "C"
