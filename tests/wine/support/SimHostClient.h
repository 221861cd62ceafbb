// The Windows tests' end of the sim host's control channel (a TCP connection
// to the loopback port in OVWINE_SIMHOST_PORT): one command line out, one
// reply line back. See tests/wine/host/SimCommands.h for the commands.
#pragma once

#include <string>
#include <vector>

namespace ovwine {

class SimHostClient {
public:
    SimHostClient() = default;
    SimHostClient(const SimHostClient&) = delete;
    SimHostClient& operator=(const SimHostClient&) = delete;
    ~SimHostClient();

    // Connects to the sim host; false with the reason in *error.
    bool Connect(std::string* error);
    // Sends one command; the reply line, or "ERR ..." when the channel failed.
    std::string Command(const std::string& line);
    // The reply's values after "OK"; false (and a failure recorded) when the reply is not OK.
    bool Expect(const std::string& line, std::vector<std::string>* values = nullptr);

    // A fresh engine; options as RESET takes them ("initialised", "nodot", "delay=MS").
    bool Reset(const std::string& options = "");
    // Frames the library sent since the last reset or ClearLog, printable.
    std::vector<std::string> Frames();
    bool WaitFrames(size_t count, int timeoutMs);
    void ClearLog();
    bool QueueBarcode(int symbology, const std::string& data);
    void QueueRawBarcode(char codeId, const std::string& aim, const std::string& data);
    void Trigger();
    void SendRaw(const std::string& bytes);
    std::string Value(const std::string& command);
    bool SetValue(const std::string& command, const std::string& value);
    void SetVersion(const std::string& text);
    void SetSilent(bool silent);
    void SetReplyStatus(int status);
    // Barcodes and no-reads the engine has sent.
    int BarcodesSent();
    int NoReadsSent();

private:
    std::vector<std::string> Counts();

    unsigned long long m_socket = ~0ull;  // the connection (a SOCKET), ~0 when none
    std::string m_pending;                // bytes received after the last reply line
};

}  // namespace ovwine
