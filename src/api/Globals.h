// Library globals that outlive scanner objects, and the application object
// that hosts the library in the calling process.
#ifndef OV_GLOBALS_H
#define OV_GLOBALS_H

#include "../platform/Platform.h"
#include "../../include/ovscanner.h"

class CBarcodeScanner;

enum {
    WAVE_PATH_UNITS = 512
};

// The one scanner object, or NULL. Only OVScannerOpen and OVScannerClose change it.
extern CBarcodeScanner* g_pScanner;

// The function of the last scan started with one; never cleared. Shared with
// the reader thread: read and written through GetScanDataCallback and
// SetScanDataCallback.
extern void* volatile g_scanDataCallback;
ScanDataCallback GetScanDataCallback();
void SetScanDataCallback(ScanDataCallback pfnCallback);

// Text of the last frame, shared by all callers; written only by the reader thread.
extern WCHAR g_tcScanData[1024];

// The wave paths that playback uses: kind 1 good read, any other kind no-read.
// The application writes them while the reader thread plays them, so they are
// only copied under the library's lock.
extern WCHAR g_tcWave[WAVE_PATH_UNITS];
extern WCHAR g_tcWaveFail[WAVE_PATH_UNITS];
void SetWavePath(int nKind, const WCHAR* pszPath);
void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest);

// Hosts the library: created when the library is loaded, it holds only the
// lock of the wave paths and never touches the engine.
class CScannerLibrary {
public:
    CScannerLibrary();
    ~CScannerLibrary();
    void Lock();
    void Unlock();

private:
    CRITICAL_SECTION m_csGlobals;  // guards g_tcWave and g_tcWaveFail
};

extern CScannerLibrary g_library;

#endif // OV_GLOBALS_H
