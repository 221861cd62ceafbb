/*
 * Drives the sim host over a loopback TCP connection with a line protocol: one command line out,
 * one reply line back. Connect must succeed first; the other methods then build a line and pass it
 * through Expect, which sends it with Command, checks for the leading "OK" and splits the
 * remaining words. A refused or unanswered command is recorded as a test failure there, so methods
 * that return nothing still report trouble. Arbitrary bytes travel as hex, because spaces and
 * newlines delimit the protocol. Calls share one socket and one receive buffer without a lock, so
 * a client belongs to one thread at a time.
 */
#include "SimHostClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

#include "Text.h"

namespace ovwine {
namespace {

// A wait passed to WaitFrames has to stay below this, or recv gives up before the host answers.
const int kReplyTimeoutMs = 30000;  // the longest a command waits for is WAITFRAMES

// Empty data becomes "-", since an empty word would vanish when the line is split. Otherwise each
// byte gives two digits, high half first: 'Q', 0x51, becomes "51".
std::string Hex(const std::string& bytes)
{
    if (bytes.empty())
        return "-";
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : bytes) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

std::string Unhex(const std::string& hex)
{
    std::string bytes;
    if (hex == "-")
        return bytes;
    // Takes digits in pairs, so "5106" gives the bytes 0x51 and 0x06; an odd last digit is
    // ignored. std::stoi throws if a pair doesn't start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool StartWinsock()
{
    // Runs once per process, and later calls return the first outcome.
    static bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

SimHostClient::~SimHostClient()
{
    if (m_socket != ~0ull)
        closesocket(static_cast<SOCKET>(m_socket));
}

// On failure the reason goes to *error, which must not be null, and m_socket keeps its unconnected
// value, so Command answers with an error line instead of using a socket.
bool SimHostClient::Connect(std::string* error)
{
    const char* port = std::getenv("OVWINE_SIMHOST_PORT");
    if (port == nullptr) {
        *error = "OVWINE_SIMHOST_PORT is not set: run the suite with scripts/run-wine-suite.sh";
        return false;
    }
    if (!StartWinsock()) {
        *error = "WSAStartup failed";
        return false;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = "cannot connect to the sim host on port " + std::string(port);
        if (s != INVALID_SOCKET)
            closesocket(s);
        return false;
    }
    DWORD timeout = kReplyTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    m_socket = s;
    return true;
}

// Problems with the connection come back as lines starting with "ERR", the same path as a refusal
// by the host, so Expect handles both alike.
std::string SimHostClient::Command(const std::string& line)
{
    if (m_socket == ~0ull)
        return "ERR not connected";
    SOCKET s = static_cast<SOCKET>(m_socket);
    std::string out = line + "\n";
    if (send(s, out.data(), static_cast<int>(out.size()), 0) != static_cast<int>(out.size()))
        return "ERR send failed";
    size_t end;
    // TCP keeps no line boundaries: a reply may come in pieces, or with bytes of the next. If
    // "OK\nOK 1" is pending, this returns "OK" and leaves "OK 1" for the next call. A recv result
    // of 0 or less means closed, failed or timed out.
    while ((end = m_pending.find('\n')) == std::string::npos) {
        char buffer[4096];
        int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            return "ERR no reply to " + line;
        m_pending.append(buffer, static_cast<size_t>(n));
    }
    std::string reply = m_pending.substr(0, end);
    m_pending.erase(0, end + 1);
    return reply;
}

// "OK 1 4F" yields the values "1" and "4F". On failure the caller's vector is left as it was.
bool SimHostClient::Expect(const std::string& line, std::vector<std::string>* values)
{
    std::string reply = Command(line);
    std::istringstream words(reply);
    std::string status;
    words >> status;
    if (status != "OK") {
        ADD_FAILURE() << "sim host: " << line << " -> " << reply;
        return false;
    }
    if (values != nullptr) {
        values->clear();
        std::string word;
        while (words >> word)
            values->push_back(word);
    }
    return true;
}

bool SimHostClient::Reset(const std::string& options)
{
    return Expect("RESET " + options);
}

std::vector<std::string> SimHostClient::Frames()
{
    std::vector<std::string> values, frames;
    if (!Expect("FRAMES", &values) || values.empty())
        return frames;
    // Starts at 1 because the first word of the reply is not a frame.
    for (size_t i = 1; i < values.size(); ++i)
        frames.push_back(Printable(Unhex(values[i])));
    return frames;
}

bool SimHostClient::WaitFrames(size_t count, int timeoutMs)
{
    std::vector<std::string> values;
    // A first word other than "1" returns false without recording a failure, so the caller decides
    // whether missing frames matter.
    return Expect("WAITFRAMES " + std::to_string(count) + " " + std::to_string(timeoutMs), &values) &&
           !values.empty() && values[0] == "1";
}

void SimHostClient::ClearLog()
{
    Expect("CLEARLOG");
}

bool SimHostClient::QueueBarcode(int symbology, const std::string& data)
{
    return Expect("BARCODE " + std::to_string(symbology) + " " + Hex(data));
}

void SimHostClient::QueueRawBarcode(char codeId, const std::string& aim, const std::string& data)
{
    // The code id is sent as a one-byte string, so even a space or control character survives the
    // split into words.
    Expect("RAWBARCODE " + Hex(std::string(1, codeId)) + " " + Hex(aim) + " " + Hex(data));
}

void SimHostClient::Trigger()
{
    Expect("TRIGGER");
}

void SimHostClient::SendRaw(const std::string& bytes)
{
    Expect("SENDRAW " + Hex(bytes));
}

std::string SimHostClient::Value(const std::string& command)
{
    std::vector<std::string> values;
    // An empty result can mean a failed command, already recorded, or a value that really is
    // empty.
    if (!Expect("VALUE " + command, &values) || values.empty())
        return std::string();
    return Unhex(values[0]);
}

bool SimHostClient::SetValue(const std::string& command, const std::string& value)
{
    return Expect("SETVALUE " + command + " " + Hex(value));
}

void SimHostClient::SetVersion(const std::string& text)
{
    Expect("VERSION " + Hex(text));
}

void SimHostClient::SetSilent(bool silent)
{
    Expect(std::string("SILENT ") + (silent ? "1" : "0"));
}

void SimHostClient::SetReplyStatus(int status)
{
    Expect("REPLYSTATUS " + std::to_string(status));
}

std::vector<std::string> SimHostClient::Counts()
{
    std::vector<std::string> values;
    Expect("COUNTS", &values);
    // Pads a failed or short reply with zeros, so that the callers can index and convert the
    // result without a check.
    values.resize(4, "0");
    return values;
}

int SimHostClient::BarcodesSent()
{
    return std::stoi(Counts()[0]);
}

int SimHostClient::NoReadsSent()
{
    return std::stoi(Counts()[1]);
}

}  // namespace ovwine
