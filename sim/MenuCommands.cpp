#include "MenuCommands.h"

namespace ovsim {
namespace {

// Grouped as the engine's menu groups them: interface, output shaping,
// scanning and power, then each symbology's switch and options.
const char* const kMenuCommands[] = {
    // serial interface
    "PAP232", "232ACK", "232LPT", "PAPHHF", "PAPHHS",
    // output: multi-scan, no-read message, prefix and suffix, version, storage
    "SHOTGN", "SHWNRD", "SUFCA2", "PRECA2", "PREBK2", "SUFBK2", "REVINF", "MNUSAV", "DEFALT",
    // all symbologies at once
    "ALLENA",
    // scanning, trigger and power
    "AOSMPT", "AOSDEF", "SDRTIM", "TRGLPT", "TRGMOD", "PWRMOD", "PWRLPT", "DLYCCT", "DLYADD",
    // Codabar
    "CBRENA", "CBRSSX", "CBRCK2", "CBRCCT", "CBRVOT", "CBRMIN", "CBRMAX",
    // Code 39
    "C39ENA", "C39SSX", "C39CK2", "C39VOT", "C39MIN", "C39MAX", "C39ASC", "C39B32",
    // Interleaved 2 of 5
    "I25ENA", "I25FOL", "I25NUL", "I25CK2", "I25VOT", "I25MIN", "I25MAX",
    // NEC 2 of 5
    "N25ENA", "N25CK2", "N25VOT", "N25MIN", "N25MAX",
    // Code 93
    "C93ENA", "C93VOT", "C93MIN", "C93MAX",
    // Straight 2 of 5 Industrial, IATA; Matrix 2 of 5
    "R25ENA", "R25VOT", "R25MIN", "R25MAX",
    "A25ENA", "A25VOT", "A25MIN", "A25MAX",
    "X25ENA", "X25VOT", "X25CK2", "X25MIN", "X25MAX",
    // Code 11
    "C11ENA", "C11CK2", "C11VOT", "C11MIN", "C11MAX",
    // Code 128 and GS1-128
    "128ENA", "128GSE", "128VOT", "128MIN", "128MAX",
    "ISBENA", "ISBPCS", "ISBPCE", "ISBUL1", "ISBUL2", "ISBUR1", "ISBUR2", "ISBUCE", "ISBXM0", "ISBXM1", "ISBXM2",
    "GS1ENA", "GS1EMU", "GS1VOT", "GS1MIN", "GS1MAX",
    // Telepen
    "TELENA", "TELOLD", "TELVOT", "TELMIN", "TELMAX",
    // UPC-A
    "UPBENA", "UPAENA", "UPANSX", "UPACKX", "UPAAD2", "UPAAD5", "UPAARQ", "UPAADS", "UPAVOT",
    // coupon codes and add-on requirements
    "CPNENA", "CPNSTY", "ARQSY4", "ARQSY5",
    // UPC-E
    "UPEEN0", "UPEEXP", "UPEEXN", "UPECKX", "UPENSX", "UPEAD2", "UPEAD5", "UPEARQ", "UPEADS", "UPEVOT",
    // EAN-13 and its add-on requirements
    "E13ENA", "E13CKX", "E13AD2", "E13AD5", "E13ARQ",
    "ARQSY2", "ARQ290", "ARQ378", "ARQ414", "ARQ434", "ARQ977", "ARQ978", "ARQ979",
    "E13ADS", "E13VOT", "E13ISB", "E13I13", "E13IBR", "E13ISS", "E13ISR",
    // EAN-8
    "EA8ENA", "EA8CKX", "EA8AD2", "EA8AD5", "EA8ARQ", "EA8ADS", "EA8VOT",
    // MSI, Plessey
    "MSIENA", "MSICHK", "MSIVOT", "MSIMIN", "MSIMAX",
    "PLSENA", "PLSCHK", "PLSVOT", "PLSMIN", "PLSMAX",
    // GS1 DataBar: omnidirectional, limited, expanded
    "RSSENA", "RSSVOT", "RSLENA", "RSLVOT", "RSEENA", "RSEVOT", "RSEMIN", "RSEMAX",
    // Trioptic, EAN emulation, Codablock
    "TRIENA", "TRIVOT", "EANEMU",
    "CPCENA", "CPCVOT", "CPCMIN", "CPCMAX",
};

}  // namespace

const char* const* MenuCommands(int* count)
{
    *count = static_cast<int>(sizeof kMenuCommands / sizeof kMenuCommands[0]);
    return kMenuCommands;
}

}  // namespace ovsim
