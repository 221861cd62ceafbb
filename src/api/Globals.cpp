#include "Globals.h"

CBarcodeScanner* g_pScanner = NULL;
void* volatile g_scanDataCallback = NULL;
WCHAR g_tcScanData[1024];
WCHAR g_tcWave[WAVE_PATH_UNITS];
WCHAR g_tcWaveFail[WAVE_PATH_UNITS];
CScannerLibrary g_library;

ScanDataCallback GetScanDataCallback()
{
    return reinterpret_cast<ScanDataCallback>(SharedReadPointer(&g_scanDataCallback));
}

void SetScanDataCallback(ScanDataCallback pfnCallback)
{
    SharedWritePointer(&g_scanDataCallback, reinterpret_cast<void*>(pfnCallback));
}

void SetWavePath(int nKind, const WCHAR* pszPath)
{
    g_library.Lock();
    WideCopy(nKind == 1 ? g_tcWave : g_tcWaveFail, WAVE_PATH_UNITS, pszPath);
    g_library.Unlock();
}

void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest)
{
    g_library.Lock();
    WideCopy(pszDest, cchDest, nKind == 1 ? g_tcWave : g_tcWaveFail);
    g_library.Unlock();
}

CScannerLibrary::CScannerLibrary()
{
    InitializeCriticalSection(&m_csGlobals);
}

// The lock stays: threads of a scanner that the application never closed may
// still take it while the process exits.
CScannerLibrary::~CScannerLibrary()
{
}

void CScannerLibrary::Lock()
{
    EnterCriticalSection(&m_csGlobals);
}

void CScannerLibrary::Unlock()
{
    LeaveCriticalSection(&m_csGlobals);
}
