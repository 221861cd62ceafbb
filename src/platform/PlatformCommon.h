// Portable helpers over the platform calls: shared words between threads and
// bounded UTF-16 text. Plain C++03, so that every target compiles it as is.
#ifndef OV_PLATFORM_COMMON_H
#define OV_PLATFORM_COMMON_H

// Flags and settings that several threads share are single 32-bit words read
// and written through the interlocked operations, never as plain memory.
inline LONG SharedRead(volatile LONG* pWord)
{
    return InterlockedCompareExchange(pWord, 0, 0);
}

inline void SharedWrite(volatile LONG* pWord, LONG value)
{
    InterlockedExchange(pWord, value);
}

// Pointers shared between threads (window handle, callback, registration).
inline void* SharedReadPointer(void* volatile* ppWord)
{
    return InterlockedCompareExchangePointer(ppWord, NULL, NULL);
}

inline void SharedWritePointer(void* volatile* ppWord, void* pValue)
{
    InterlockedExchangePointer(ppWord, pValue);
}

// Takes the pointer out and leaves NULL in one step, so that only one thread
// ever gets a given value (used for handles that must be released once).
inline void* SharedTakePointer(void* volatile* ppWord)
{
    return InterlockedExchangePointer(ppWord, NULL);
}

// Length of a NUL-terminated UTF-16 text, at most cchMax units.
inline int WideLength(const WCHAR* pszText, int cchMax)
{
    int n = 0;
    while (n < cchMax && pszText[n] != 0)
        ++n;
    return n;
}

// Copies a NUL-terminated text into a buffer of cchDest units; the copy is cut
// to cchDest - 1 units and always terminated. Returns the units copied.
inline int WideCopy(WCHAR* pszDest, int cchDest, const WCHAR* pszSource)
{
    if (cchDest <= 0)
        return 0;
    int n = 0;
    while (n < cchDest - 1 && pszSource[n] != 0) {
        pszDest[n] = pszSource[n];
        ++n;
    }
    pszDest[n] = 0;
    return n;
}

// Nonzero when both texts are equal unit for unit.
inline int WideEqual(const WCHAR* pszA, const WCHAR* pszB)
{
    while (*pszA != 0 && *pszA == *pszB) {
        ++pszA;
        ++pszB;
    }
    return *pszA == *pszB;
}

// Nonzero when pszNeedle occurs anywhere in pszText (case-sensitive).
inline int WideContains(const WCHAR* pszText, const WCHAR* pszNeedle)
{
    for (; *pszText != 0; ++pszText) {
        int i = 0;
        while (pszNeedle[i] != 0 && pszText[i] == pszNeedle[i])
            ++i;
        if (pszNeedle[i] == 0)
            return 1;
    }
    return pszNeedle[0] == 0;
}

#endif // OV_PLATFORM_COMMON_H
