// The user's delivery preferences, kept in the registry under
// HKEY_LOCAL_MACHINE\SOFTWARE\Orvanta\OV_BarcodeAPI so that they outlive the
// scanner object. Registry failures are silent and leave the defaults.
//
// Another program (a settings tool) may write the same key while the scanner
// is open. The prefix and suffix saves, which also run at close and for the
// partner of each character set, therefore write a character only when the
// registry still holds what this process last read or wrote for it (or holds
// nothing readable), or when the application set it itself; a value another
// program stored meanwhile stays.
#ifndef OV_SCANNER_SETTINGS_H
#define OV_SCANNER_SETTINGS_H

#include "../platform/Platform.h"
#include "../common/CoreSizes.h"

enum {
    SOUND_PATH_STORED_BYTES = 512,  // what the registry holds of a path
    DELAY_STORED_MAX_MS = 1000,
    DELAY_MODE_STORED_MAX = 5,
    DEFAULT_SUFFIX1 = 0x0A
};

// What this process last knew of one character's registry value.
struct StoredCharacter {
    BOOL bKnown;     // the registry held a readable number, loaded or written by this process
    DWORD dwValue;   // that number, whole (a load keeps only its low byte in the character)
    BOOL bPending;   // set by the application and not stored yet
};

// The key that holds the preferences, and the default good-read wave file.
extern const WCHAR* const SETTINGS_KEY;
extern const WCHAR* const DEFAULT_SUCCESS_WAVE;

class CScannerSettings {
public:
    // Prefixes, suffixes and the stored receive type 0; sound types 1 and 0,
    // the default good-read path and an empty no-read path.
    CScannerSettings();
    ~CScannerSettings();

    void LoadPrefixes();
    void LoadSuffixes();
    void LoadReceiveType();
    void LoadSound();
    // Each stores the characters of its group that this process set, and
    // those whose registry value is still what it last read or wrote (or
    // missing); a value another program stored meanwhile is left.
    void SavePrefixes();
    void SaveSuffixes();
    void SaveReceiveType();
    void SaveSound();
    // Stores the mode (0..5, else 0) and the delay clamped to 0..1000.
    void SaveDelay(int nMode, int nDelay);

    // Each keeps the low 8 bits, stores it and saves its group as above.
    void SetPrefix1(int ch);
    void SetPrefix2(int ch);
    void SetSuffix1(int ch);
    void SetSuffix2(int ch);
    // Safe from the reader thread.
    BYTE GetPrefix1() const;
    BYTE GetPrefix2() const;
    BYTE GetSuffix1() const;
    BYTE GetSuffix2() const;

    // Stores the receive type as given; the registry gets 0, 1 or 2.
    void SetReceiveType(int nType);
    int GetReceiveType() const;
    // Kind 1 good read, any other kind no-read; stored at once.
    void SetSoundType(int nKind, int nType);
    int GetSoundType(int nKind) const;
    // Copies the path (cut to 511 units) and stores the sound group.
    void SetSoundPath(int nKind, const WCHAR* pszPath);
    const WCHAR* GetSoundPath(int nKind) const;

private:
    CScannerSettings(const CScannerSettings&);
    CScannerSettings& operator=(const CScannerSettings&);

    // The four characters are read by the reader thread while the
    // application may change them: one shared word each.
    volatile LONG m_suffix2;                    // second suffix character, 0 none
    volatile LONG m_suffix1;                    // first suffix character, 0 none
    volatile LONG m_prefix2;                    // second prefix character, 0 none
    volatile LONG m_prefix1;                    // first prefix character, 0 none
    int m_savedRecvType;                        // receive type as stored (0, 1, 2)
    int m_sndManual;                            // stored good-read feedback type
    int m_sndManual2;                           // stored no-read feedback type
    WCHAR m_sndPathSuccess[PATH_UNITS];   // stored good-read wave path
    WCHAR m_sndPathFail[PATH_UNITS];      // stored no-read wave path
    // What the registry held of each character as this process last saw it;
    // used under m_csStore only.
    StoredCharacter m_storedSuffix2;            // of m_suffix2
    StoredCharacter m_storedSuffix1;            // of m_suffix1
    StoredCharacter m_storedPrefix2;            // of m_prefix2
    StoredCharacter m_storedPrefix1;            // of m_prefix1
    CRITICAL_SECTION m_csStore;                 // one load or save of the characters at a time, across threads
};

#endif // OV_SCANNER_SETTINGS_H
