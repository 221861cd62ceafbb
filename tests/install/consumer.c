/* An application of the installed library, in C: it compiles against the
 * installed headers, links and loads the installed library. Without an open
 * scanner, close answers 1 and every other export -1; the catalogue answers
 * all the same. */
#include <stdio.h>
#include <string.h>

#include <ovcatalog.h>
#include <ovplatform.h>
#include <ovscanner.h>

int main(void)
{
    char prefix = 'x';
    int ok = OVScannerClose(0) == 1 && OVScannerScanStop() == -1 && OVScannerGetPrefix1(&prefix) == -1 &&
             prefix == 0 && OVPlatformDroppedEvents() == 0 && WM_SCAN_DATA == 1124;
    OVCatalogSetting setting;
    ok = ok && OVCatalogFindSetting("C39ENA", &setting) == 1 && setting.settingId == 41 &&
         strcmp(OVCatalogSymbologyName(OVSYM_CODE128), "Code 128") == 0;
    puts(ok ? "consumer: ok" : "consumer: unexpected results");
    return ok ? 0 : 1;
}
