// ovscan's command line: what it may say, checked before the port is touched,
// and the help text made from the same definitions.
#pragma once

#include <string>
#include <vector>

#include "BarcodeOutput.h"
#include "BridgeOptions.h"
#include "Wedge.h"

namespace ovscan {

// serve: where the station's page listens and how it is reached.
struct ServeOptions {
    std::string address = "127.0.0.1";    // --listen-address
    int port = 8470;                       // --http-port; 0 any free one
    std::string certFile;                  // --tls-cert: HTTPS with --tls-key
    std::string keyFile;                   // --tls-key
    std::vector<std::string> serverNames;  // --server-name: more names clients use (Host)
    std::string insecureReason;            // --insecure-reason: plain HTTP on another address, and why
    bool given = false;                    // a serve-only flag was given
};

struct Options {
    std::string port;               // --port, OVSCAN_PORT or the configuration file, as given
    std::string portFrom;           // where port came from when not --port: the variable or the file
    std::string registry;           // empty: a private one
    std::string command;            // info, get, set, settings, raw, scan, wedge, profile, serve or bridge
    std::vector<std::string> args;  // the command's own words
    int count = 0;                  // scan: barcodes wanted, 0 without end
    double timeoutS = 0;            // scan, wedge: seconds at most from the start, 0 without end
    bool listen = false;            // scan: no trigger frames
    ovtools::OutputFormat format = ovtools::OutputFormat::Text;  // how barcodes are printed
    bool formatGiven = false;       // --format or --raw was given
    bool exitOnLoss = false;        // exit instead of waiting for a lost port
    ovwedge::WedgeOptions wedge;    // wedge: where the keys go
    ServeOptions serve;             // serve: where it listens
    bool wedgeFlags = false;        // a wedge-only flag was given
    std::string prefix;             // wedge: up to two bytes typed before a barcode
    std::string suffix = "\r";      // wedge: up to two bytes typed after it
    int delayMs = -1;               // wedge: between two keys; -1 the library's own
    bool list = false;              // get --list: the settings table
    bool dryRun = false;            // profile apply: compare only
    bool force = false;             // profile apply: also a profile of another engine version
    BridgeOptions bridge;           // bridge: the broker, the topics, the queue
    bool help = false;              // --help was asked for
    bool version = false;           // --version
    bool man = false;               // --man
};

// Reads the command line into options and checks that the command, its words
// and the flags fit together; false after saying what is wrong.
bool ParseOptions(int argc, char** argv, Options* options);

// The help text, which --help prints and --man turns into a manual page.
std::string HelpText();

// A registry file must be a file, or a new one in a folder that exists and
// takes files; false after saying why not.
bool CheckRegistry(const std::string& path);

}  // namespace ovscan
