#include "Globals.h"

WCHAR g_tcWave[PATH_UNITS];
WCHAR g_tcWaveFail[PATH_UNITS];
CScannerLibrary g_library;

void SetWavePath(int nKind, const WCHAR* pszPath)
{
    g_library.Lock();
    WideCopy(nKind == OVSCANNER_SOUND_GOODREAD ? g_tcWave : g_tcWaveFail, PATH_UNITS, pszPath);
    g_library.Unlock();
}

void CopyWavePath(int nKind, WCHAR* pszDest, int cchDest)
{
    g_library.Lock();
    WideCopy(pszDest, cchDest, nKind == OVSCANNER_SOUND_GOODREAD ? g_tcWave : g_tcWaveFail);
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
