/**
 * @file ovcatalog.h
 * The library's own tables, for programs that show or check the numbers the
 * exports take: the symbologies reported with a barcode, the symbology
 * numbers the enable exports switch, and the engine's settings by SettingId
 * (the number OVScannerSetCommand takes) with their six-letter menu commands,
 * the values the engine's menu gives them where known, and the group a
 * technician looks for them in: reading, each symbology, delivery, feedback
 * and the engine itself.
 *
 * The library answers from the very tables its exports use, so a program
 * that reads them here cannot disagree with it.
 *
 * Desktop only, like the host interface (ovplatform.h): the Windows DLL has
 * no catalogue. Every function is thread-safe, needs no open scanner, and
 * answers with text that stays valid as long as the library is loaded.
 */
#ifndef OVCATALOG_H
#define OVCATALOG_H

#include "ovplatform.h" /* OVPLATFORM_API: visible from the shared library */

#ifdef __cplusplus
extern "C" {
#endif

/** @defgroup catalog Catalogue of symbologies and settings
 * The symbology and setting tables of the library, read through its own
 * lookups. */
/** @{ */

/** A symbology as the library reports it with a barcode. */
typedef struct OVCatalogSymbology {
    int symbologyId;  /**< the number reported (WM_SCAN_DATA's wParam, the callback's first argument; OVSYM_ of ovscanner.h) */
    const char* name; /**< its name for people, ASCII ("Code 128"); three numbers share "InfoMail" */
    char codeId;      /**< the engine's Code ID, byte 0 of a barcode frame */
    char aimCode;     /**< the AIM code character, byte 2 of the frame */
} OVCatalogSymbology;

/**
 * One row of the table that names the symbology of each barcode, in the
 * table's order.
 * @param index      the row, from 0
 * @param symbology  receives the row; not written past the last row
 * @return 1 while index is a row of the table, else 0 (so a loop from 0 ends at the first 0)
 */
OVPLATFORM_API int OVCatalogGetSymbology(int index, OVCatalogSymbology* symbology);

/**
 * The name of a reported symbology number.
 * @param symbologyId  a number reported with a barcode
 * @return its name, or "unknown" for 0 (OVSYM_UNKNOWN) and any number the table does not have
 */
OVPLATFORM_API const char* OVCatalogSymbologyName(int symbologyId);

/** A symbology that OVScannerSetSymboleEnable and OVScannerGetSymboleEnable switch. */
typedef struct OVCatalogEnable {
    int number;          /**< what the two enable exports take */
    const char* name;    /**< the symbology's name for people, ASCII ("UPC-E") */
    int settingId;       /**< the setting that switches it in the engine (its menu command is its OVCatalogSetting) */
    const char* command; /**< that setting's six-letter menu command ("UPEEN0") */
    int reportedId;      /**< the number a barcode of it is reported with, which may differ from number
                              (UPC-E: 53 here, 44 reported); 0 when the report table has none */
} OVCatalogEnable;

/**
 * One row of the enable exports' table, in the order of their numbers.
 * @param index   the row, from 0
 * @param enable  receives the row; not written past the last row
 * @return 1 while index is a row of the table, else 0
 */
OVPLATFORM_API int OVCatalogGetEnable(int index, OVCatalogEnable* enable);

/** The SettingIds that can have a menu command: OVCatalogGetSetting answers 1 only inside this span. */
enum {
    OVCATALOG_SETTING_ID_MIN = 4,  /**< the lowest SettingId of the table */
    OVCATALOG_SETTING_ID_MAX = 185 /**< the highest */
};

/** What a setting takes behind its menu command (OVCatalogSetting::valueKind). */
enum {
    OVCATALOG_VALUE_UNDESCRIBED = 0, /**< the catalogue does not say (the version text, the prefix and suffix templates) */
    OVCATALOG_VALUE_NUMBER = 1,      /**< a whole decimal number from low to high */
    OVCATALOG_VALUE_TEXT = 2,        /**< printable ASCII (0x20 to 0x7E) of up to high characters */
    OVCATALOG_VALUE_NONE = 3         /**< nothing: the command acts once, as it is sent */
};

/** Where a technician looks for a setting (OVCatalogSetting::group). */
enum {
    OVCATALOG_GROUP_READING = 1,   /**< how and when the engine reads: trigger, time-outs, multi-scan, every symbology at once */
    OVCATALOG_GROUP_SYMBOLOGY = 2, /**< one symbology's switch and options; groupName names the symbology */
    OVCATALOG_GROUP_DELIVERY = 3,  /**< what the engine adds to the data it sends: prefixes and suffixes */
    OVCATALOG_GROUP_FEEDBACK = 4,  /**< what the engine tells of a scan besides the data: the no-read message */
    OVCATALOG_GROUP_ENGINE = 5     /**< the engine itself: its serial interface, power, version, saving and defaults */
};

/** One engine setting or command. */
typedef struct OVCatalogSetting {
    int settingId;          /**< its number, as OVScannerSetCommand takes it */
    const char* command;    /**< its six-letter menu command, as OVScannerSetCommandString sends it ("C39MIN") */
    const char* title;      /**< what the setting is, for people ("scan time-out"); "" where the catalogue does not say */
    int group;              /**< one of the OVCATALOG_GROUP_ values */
    const char* groupName;  /**< "reading", "delivery", "feedback", "engine", or the symbology's name ("Code 39") */
    int valueKind;          /**< one of the OVCATALOG_VALUE_ values */
    int low;                /**< OVCATALOG_VALUE_NUMBER: the smallest value taken; else 0 */
    int high;               /**< OVCATALOG_VALUE_NUMBER: the largest value taken; OVCATALOG_VALUE_TEXT: the most
                                 characters; else 0 */
    const char* valueMeaning; /**< what the value is, for people ("a barcode length in characters") */
} OVCatalogSetting;

/**
 * The setting of a SettingId.
 * @param settingId  from OVCATALOG_SETTING_ID_MIN to OVCATALOG_SETTING_ID_MAX
 * @param setting    receives it; not written when the result is 0
 * @return 1 when the SettingId has a menu command; 0 for the numbers without one (5, 7, 8, 11, 12),
 *         for the serial trigger frames 17 and 18, and outside the span
 */
OVPLATFORM_API int OVCatalogGetSetting(int settingId, OVCatalogSetting* setting);

/**
 * The setting of a six-letter menu command.
 * @param command  the command, exactly as the engine spells it ("C39ENA": upper case); NULL finds nothing
 * @param setting  receives it; not written when the result is 0
 * @return 1 when a SettingId has this command (the lower one where two share it: C11CK2 is 79 and 80), else 0
 */
OVPLATFORM_API int OVCatalogFindSetting(const char* command, OVCatalogSetting* setting);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* OVCATALOG_H */
