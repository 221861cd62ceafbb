// The engine through the library: opening it, one transaction of command
// text, and what its answer means for ovscan's exit code.
#pragma once

#include <cstdint>
#include <string>

#include "EngineProfile.h"
#include "SerialPortCheck.h"
#include "ovscanner.h"

namespace ovscan {

// Marks a reply buffer that the library has not written.
const OVWCHAR kUntouched = 0xFFFF;

// What a transaction brought back.
struct Reply {
    std::u16string text;  // without the status byte
    uint8_t status = 0;   // ACK, NAK or ENQ as the line carried it; 0 when the relay saw none
};

// Opens the library on the private COM2:; the exit code, kExitOk when it opened.
int OpenLibrary(const std::string& port);

// Sends command text; false when the engine did not answer in time.
bool Transact(const std::string& text, Reply* reply);

// "ACK", "NAK", "ENQ" or "no status".
const char* StatusName(uint8_t status);

// 0 for ACK; else says what the engine meant and gives the exit code. sent
// is what the user asked for, frameText the menu text that went out.
int Judge(const std::string& sent, const std::string& frameText, const Reply& reply);

// The value behind the six-letter echo of a query; false when the reply is not such an echo.
bool ValueOf(const std::string& command, const std::u16string& reply, std::string* value);

// Says that the engine did not answer, or that the port went away, and gives the exit code.
int NoAnswer();

// Says why a setting was not read or set and gives the exit code: 4 or 8
// without an answer, 7 for ENQ, 5 for a refusal or a value that did not read back.
int ExitForResult(const ovprofile::SettingResult& result);

// A setting's value for the terminal: a number as it is, text escaped as barcodes are.
std::string ValueText(const ovprofile::Json& value);

// The exit code of a port that cannot be used.
int ExitFor(ovtools::PortState state);

}  // namespace ovscan
