// ovscan's commands, each in a file of its own. info, get, set and raw run
// on an open library and give their exit code; scan and wedge open it
// themselves, as often as a lost port comes back.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "LineRelay.h"
#include "Options.h"
#include "Wedge.h"

namespace ovscan {

class ScanLimits;

// settings, get --list: the table of every menu command; needs no port.
int RunSettings();

int RunInfo(const std::string& port);
int RunGet(const std::string& word);
int RunSet(const std::string& word, const std::string& value);
int RunRaw(const std::string& text);
// profile: the file of apply and diff read and checked (or save's made
// sure of) before the port is touched; the exit code, kExitOk when fit.
int CheckProfileFile(const Options& options);
int RunProfile(const Options& options);
int RunScan(const Options& options, ovtools::LineRelay& relay, std::chrono::steady_clock::time_point start);
int RunBridge(const Options& options, ovtools::LineRelay& relay, std::chrono::steady_clock::time_point start);
int RunWedge(const Options& options, ovtools::LineRelay& relay, std::chrono::steady_clock::time_point start);
// serve: the station's web page until Ctrl-C; it opens the library itself.
int RunServe(const Options& options, ovtools::LineRelay& relay);

// scan: triggers until the limits, saying once that scanning began.
void TriggerUntilDone(ovtools::LineRelay& relay, const ScanLimits& limits, int engineTimeoutMs,
                      const std::string& announce);

// wedge: the desktop output, or null after saying why there is none (exit code 10).
std::unique_ptr<ovwedge::Wedge> StartWedge(const Options& options);
// wedge: the library types each barcode from now on, with the prefix, suffix and delay asked for.
void TypeBarcodes(const Options& options, const ovwedge::Wedge& wedge);

}  // namespace ovscan
