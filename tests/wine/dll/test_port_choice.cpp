// The engine's port on a PC, as a Windows user names it: the value Port of
// the library's registry key, else OVSCANNER_COM2, else COM2. The suite maps
// COM7 and COM12 to the simulated engine as well as COM2 (run-suite.sh), and
// leaves COM9 and COM200 unmapped. The debugger's line of each open says
// which port was taken, from where, and how to scan without a board.
#include "ScannerTest.h"

#include <mutex>

using namespace ovwine;

namespace {

const DWORD kDeliveryTimeoutMs = 5000;
const DWORD kPrintException = 0x40010006;      // OutputDebugStringA's, as a debugger receives it
const DWORD kPrintExceptionWide = 0x4001000A;  // OutputDebugStringW's

// The lines this process gives a debugger, caught before any debugger would
// see them.
class DebugLines {
public:
    DebugLines() { m_handler = AddVectoredExceptionHandler(1, &DebugLines::Catch); }
    ~DebugLines() { RemoveVectoredExceptionHandler(m_handler); }

    // The library's lines since the last call.
    static std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        std::vector<std::string> lines;
        lines.swap(s_lines);
        return lines;
    }

private:
    static LONG CALLBACK Catch(EXCEPTION_POINTERS* pointers)
    {
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        if (record->NumberParameters < 2 ||
            (record->ExceptionCode != kPrintException && record->ExceptionCode != kPrintExceptionWide))
            return EXCEPTION_CONTINUE_SEARCH;
        std::string line;
        if (record->ExceptionCode == kPrintExceptionWide)
            line = Narrow(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]));
        else
            line = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        if (line.rfind("ovscanner: ", 0) == 0) {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_lines.push_back(line);
        }
        return EXCEPTION_CONTINUE_EXECUTION;  // as a debugger that took the line
    }

    static std::mutex s_mutex;               // guards s_lines
    static std::vector<std::string> s_lines; // lines caught, oldest first
    void* m_handler = nullptr;               // the handler while installed
};
std::mutex DebugLines::s_mutex;
std::vector<std::string> DebugLines::s_lines;

enum class Where { Registry, Environment };

void NamePort(Where where, const std::wstring& name)
{
    if (where == Where::Registry)
        WriteSettingText(L"Port", name);
    else
        ASSERT_TRUE(SetEnvironmentVariableW(L"OVSCANNER_COM2", name.c_str()));
}

const char* SourceWords(Where where)
{
    return where == Where::Registry ? "(value Port of HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvanta\\OV_BarcodeAPI)"
                                    : "(variable OVSCANNER_COM2)";
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool PortIsFree(const wchar_t* device)
{
    HANDLE port = CreateFileW(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(port);
    return true;
}

class PortChoice : public ScannerTest {
protected:
    PortChoice() { engineOptions = "initialised"; }

    void SetUp() override
    {
        ScannerTest::SetUp();
        SetEnvironmentVariableW(L"OVSCANNER_COM2", nullptr);
        DebugLines::Take();
    }

    void TearDown() override
    {
        ScannerTest::TearDown();
        SetEnvironmentVariableW(L"OVSCANNER_COM2", nullptr);
    }

    // Opens, expects the one line of the open, then scans by the serial
    // trigger frame and reads the barcode from a window.
    void OpenAndScanBySerialTrigger(const std::string& expectedLine)
    {
        ASSERT_EQ(OVScannerOpen(0), 1);
        std::vector<std::string> lines = DebugLines::Take();
        ASSERT_EQ(lines.size(), 1u) << "one line per open";
        EXPECT_TRUE(Contains(lines[0], expectedLine)) << lines[0];
        EXPECT_TRUE(Contains(lines[0], "OVScannerScanStart pulls no trigger")) << lines[0];
        EXPECT_TRUE(Contains(lines[0], "OVScannerSetCommand(17)")) << lines[0];

        MessageWindow window;
        ASSERT_EQ(OVScannerSetWindow(window.Handle()), 1);
        host.QueueBarcode(OVSYM_CODE128, "OV-0042");
        OVScannerSetCommand(17);  // the trigger frame gets no reply: its result says nothing
        PostedMessage message;
        ASSERT_TRUE(window.WaitFor(WM_SCAN_DATA, &message, kDeliveryTimeoutMs));
        EXPECT_EQ(Narrow(message.text), "OV-0042");
        EXPECT_EQ(devices.Lines().trigger, 1u) << "the board's trigger line was never pulled";
    }

    // An open that must fail: the error as given, one line naming it, the
    // port and the board released, the engine off, no reader or feedback
    // thread. The failed scanner keeps its power-state watcher, started
    // first of all, until the next open replaces it (ExpectNothingLeft).
    void ExpectOpenFails(DWORD expectedError, const std::string& expectedLine)
    {
        SetLastError(0);
        EXPECT_EQ(OVScannerOpen(0), -1);
        EXPECT_EQ(GetLastError(), expectedError);
        std::vector<std::string> lines = DebugLines::Take();
        ASSERT_EQ(lines.size(), 1u) << "one line per open";
        EXPECT_TRUE(Contains(lines[0], expectedLine)) << lines[0];
        EXPECT_TRUE(Contains(lines[0], "(error " + std::to_string(expectedError) + ")")) << lines[0];
        EXPECT_EQ(LibraryThreads(), 1) << "the power-state watcher alone";
        EXPECT_EQ(devices.BoardHandles(), 0);
        EXPECT_EQ(devices.Lines().power, 0u) << "the engine was powered off again";
        EXPECT_TRUE(PortIsFree(L"\\\\.\\COM2"));
        EXPECT_EQ(OVScannerClose(0), -1) << "the failed scanner stays until the next open";
    }

    // The next open, on COM2, replaces the failed scanner: once closed,
    // nothing of the library runs.
    void ExpectNothingLeft()
    {
        DeleteScannerKeys();
        SetEnvironmentVariableW(L"OVSCANNER_COM2", nullptr);
        ASSERT_EQ(OVScannerOpen(0), 1);
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_EQ(LibraryThreads(), 0);
        EXPECT_EQ(devices.BoardHandles(), 0);
        DebugLines::Take();
    }

    DebugLines debugLines;
};

struct NamedPort {
    Where where;
    const wchar_t* name;
    const char* device;
};

TEST_F(PortChoice, AHighPortNamedEitherWayReadsBarcodesByTheSerialTrigger)
{
    const NamedPort cases[] = {
        {Where::Registry, L"COM7", "\\\\.\\COM7"},
        {Where::Registry, L"\\\\.\\COM12", "\\\\.\\COM12"},
        {Where::Environment, L"com12:", "\\\\.\\COM12"},
        {Where::Environment, L"COM7", "\\\\.\\COM7"},
    };
    for (const NamedPort& named : cases) {
        SCOPED_TRACE(Narrow(named.name));
        NamePort(named.where, named.name);
        OpenAndScanBySerialTrigger(std::string("is ") + named.device + " " + SourceWords(named.where));
        EXPECT_EQ(OVScannerClose(0), 1);
        EXPECT_EQ(LibraryThreads(), 0);
        DeleteScannerKeys();
        SetEnvironmentVariableW(L"OVSCANNER_COM2", nullptr);
    }
}

TEST_F(PortChoice, WithNeitherSetTheEngineIsOnCom2)
{
    OpenAndScanBySerialTrigger("is \\\\.\\COM2 (neither the registry value Port nor OVSCANNER_COM2 is set)");
}

TEST_F(PortChoice, TheRegistryValueWinsOverTheEnvironment)
{
    NamePort(Where::Registry, L"COM7");
    NamePort(Where::Environment, L"COM9");
    OpenAndScanBySerialTrigger("is \\\\.\\COM7 (value Port");
}

// An installer may leave the value empty for "not set".
TEST_F(PortChoice, AnEmptyRegistryValueLeavesThePortToTheEnvironment)
{
    NamePort(Where::Registry, L"");
    NamePort(Where::Environment, L"COM12");
    OpenAndScanBySerialTrigger("is \\\\.\\COM12 (variable OVSCANNER_COM2)");
}

// A port that does not exist leaves the system's error, ERROR_FILE_NOT_FOUND
// as Windows and Wine both give it.
TEST_F(PortChoice, APortThatDoesNotExistFailsTheOpenWithTheSystemsError)
{
    const NamedPort cases[] = {
        {Where::Registry, L"COM9", "\\\\.\\COM9"},
        {Where::Environment, L"COM200", "\\\\.\\COM200"},
    };
    for (const NamedPort& named : cases) {
        SCOPED_TRACE(Narrow(named.name));
        NamePort(named.where, named.name);
        ExpectOpenFails(ERROR_FILE_NOT_FOUND,
                        std::string("is ") + named.device + " " + SourceWords(named.where) + ", which did not open");
        ExpectNothingLeft();
    }
    // The environment does not stand in for a registry value that fails.
    NamePort(Where::Registry, L"COM9");
    NamePort(Where::Environment, L"COM7");
    ExpectOpenFails(ERROR_FILE_NOT_FOUND, "is \\\\.\\COM9 (value Port");
    ExpectNothingLeft();
}

TEST_F(PortChoice, ANameThatIsNoPortFailsTheOpenAsAnInvalidName)
{
    struct BadName {
        Where where;
        const wchar_t* name;
    };
    const BadName cases[] = {
        {Where::Registry, L"/dev/ttyUSB0"}, {Where::Registry, L"COM0"},     {Where::Registry, L"COM257"},
        {Where::Environment, L"COM07"},     {Where::Environment, L"COM7x"}, {Where::Environment, L"LPT1"},
        {Where::Environment, L"\\\\.\\"},
        {Where::Environment, L"COM1234567890123456789012345678901234567890"},
    };
    for (const BadName& bad : cases) {
        SCOPED_TRACE(Narrow(bad.name));
        NamePort(bad.where, bad.name);
        ExpectOpenFails(ERROR_INVALID_NAME, std::string(SourceWords(bad.where)) + ", which is no port");
        ExpectNothingLeft();
    }
    // A value that is not text is refused as well, not passed over.
    WriteSettingNumber(L"Port", 7);
    ExpectOpenFails(ERROR_INVALID_NAME, "is named \"\" (value Port");
    ExpectNothingLeft();
}

}  // namespace
