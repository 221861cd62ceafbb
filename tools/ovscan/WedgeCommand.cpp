// wedge: each barcode typed into the focused desktop application with the
// library's prefix, suffix and key delay, or pasted as the terminal's
// clipboard delivery would.
#include "Commands.h"
#include "Delivery.h"
#include "ExitCodes.h"
#include "Session.h"

namespace ovscan {

std::unique_ptr<ovwedge::Wedge> StartWedge(const Options& options)
{
    std::string error;
    std::unique_ptr<ovwedge::Wedge> wedge = ovwedge::Wedge::Start(
        options.wedge, [](const std::string& notice) { Complain(notice); },
        [](const std::string& failure) {
            Complain("the desktop output failed: " + failure);
            g_desktopFailed = true;
            RequestStop();
        },
        &error);
    if (!wedge)
        Complain(error);
    return wedge;
}

void TypeBarcodes(const Options& options, const ovwedge::Wedge& wedge)
{
    // The receive type last, after the open that put the library back to
    // messages: a barcode typed from then on has its prefix and suffix. The
    // wedge reads them, and the delay, from the library for each barcode.
    const std::string& p = options.prefix;
    const std::string& s = options.suffix;
    OVScannerSetPrefix1(p.size() > 0 ? static_cast<unsigned char>(p[0]) : 0);
    OVScannerSetPrefix2(p.size() > 1 ? static_cast<unsigned char>(p[1]) : 0);
    OVScannerSetSuffix1(s.size() > 0 ? static_cast<unsigned char>(s[0]) : 0);
    OVScannerSetSuffix2(s.size() > 1 ? static_cast<unsigned char>(s[1]) : 0);
    if (options.delayMs >= 0)
        OVScannerSetDelay(4, options.delayMs);
    OVScannerSetReceiveType(wedge.ReceiveType());
    // Typing: the wedge takes each barcode's text and types every character
    // of it, which the terminal's key map (ASCII alone) would not.
    if (wedge.Callback() != nullptr)
        OVScannerScanStart(wedge.Callback());
}

int RunWedge(const Options& options, ovtools::LineRelay& relay, Clock::time_point start)
{
    std::unique_ptr<ovwedge::Wedge> wedge = StartWedge(options);
    if (!wedge)
        return kExitDesktop;
    return RunDelivery(options, relay, start, wedge.get());
}

}  // namespace ovscan
