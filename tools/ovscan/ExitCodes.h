// ovscan's exit codes, as its help lists them.
#pragma once

namespace ovscan {

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,
    kExitPort = 2,          // missing, not a tty, not allowed
    kExitBusy = 3,          // held by another program
    kExitNoAnswer = 4,      // the engine does not answer
    kExitFailure = 5,       // NAK, or anything else
    kExitTooFew = 6,        // scan: --timeout came before --count barcodes
    kExitUnknown = 7,       // ENQ
    kExitLost = 8,          // the port went away
    kExitRegistry = 9,      // --registry is no writable file
    kExitDesktop = 10,      // wedge: no keyboard or clipboard to use
    kExitProfile = 11,      // profile: the file cannot be read or written, or is no profile
    kExitVersion = 12,      // profile apply: another engine version's profile, without --force
    kExitDiffers = 13,      // profile diff, apply --dry-run: the engine differs from the profile
    kExitBrokerAbsent = 14,   // bridge: no broker within --connect-timeout
    kExitBrokerRefused = 15,  // bridge: the login or a barcode refused
    kExitBrokerTls = 16,      // bridge: the TLS handshake failed
    kExitInterrupted = 130  // Ctrl-C during info, get, set or raw
};

}  // namespace ovscan
