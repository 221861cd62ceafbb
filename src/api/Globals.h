// Library globals that outlive scanner objects, and the application object
// that hosts the library in the calling process.
#ifndef OV_GLOBALS_H
#define OV_GLOBALS_H

#include "../platform/Platform.h"
#include "../../include/ovscanner.h"
#include "../common/CoreSizes.h"
#include "../delivery/DeliveryState.h"

// The wave paths that playback uses: OVSCANNER_SOUND_GOODREAD, any other kind no-read.
// The application writes them while the reader thread plays them, so they are
// only copied under the library's lock.
extern WCHAR g_tcWave[PATH_UNITS];
extern WCHAR g_tcWaveFail[PATH_UNITS];
void SetWavePath(int nKind, const WCHAR* pszPath);
void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest);

// Hosts the library: created when the library is loaded, it holds only the
// library's lock and never touches the engine.
class CScannerLibrary {
public:
    CScannerLibrary();
    ~CScannerLibrary();
    void Lock();
    void Unlock();

private:
    CRITICAL_SECTION m_csGlobals;  // guards g_tcWave, g_tcWaveFail and the scanner gate (ScannerGate.h)
};

extern CScannerLibrary g_library;

#endif // OV_GLOBALS_H
