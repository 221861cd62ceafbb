// The catalogue of ovcatalog.h: the symbology and setting tables of the
// core, read through their own lookups, and beside them what the library
// alone does not need: the group of each setting and the values the
// engine's menu gives it.
#include "../../include/ovcatalog.h"

#include <string.h>

#include "SymbologyEnables.h"
#include "../common/CoreSizes.h"
#include "../delivery/SymbologyTable.h"
#include "../link/SettingTable.h"

OV_COMPILE_CHECK((int)OVCATALOG_SETTING_ID_MIN == (int)SETTING_ID_MIN, catalog_setting_id_min);
OV_COMPILE_CHECK((int)OVCATALOG_SETTING_ID_MAX == (int)SETTING_ID_MAX, catalog_setting_id_max);

// A kind of value, shared by the settings that take alike.
struct ValueShape {
    int nKind;                // OVCATALOG_VALUE_
    int nLow;                 // a number's smallest value
    int nHigh;                // a number's largest value, or a text's most characters
    const char* pszMeaning;   // what the value is, for people
};

enum ShapeIndex {
    RANGE_SWITCH, RANGE_LENGTH, RANGE_VOTES, RANGE_OPTION, RANGE_MODE, RANGE_DELAY, RANGE_SCAN_TIMEOUT,
    RANGE_USER_TABLE, RANGE_ACTION, RANGE_VERSION, RANGE_PREFIXES, RANGE_SUFFIXES
};

// In the order of ShapeIndex. The simulated engine holds itself to the same
// values, and the tools' tests hold the two together.
static const ValueShape VALUE_SHAPES[] = {
    { OVCATALOG_VALUE_NUMBER, 0, 1, "off or on" },
    { OVCATALOG_VALUE_NUMBER, 0, 80, "a barcode length in characters" },
    { OVCATALOG_VALUE_NUMBER, 0, 9, "the reads that must agree" },
    { OVCATALOG_VALUE_NUMBER, 0, 9, "an option of its group" },
    { OVCATALOG_VALUE_NUMBER, 0, 3, "a mode" },
    { OVCATALOG_VALUE_NUMBER, 0, 9999, "a delay in ms" },
    { OVCATALOG_VALUE_NUMBER, 0, 300000, "the scan time-out in ms; 0 scans until the trigger is released" },
    { OVCATALOG_VALUE_TEXT, 0, 20, "an ISBT 128 user table" },
    { OVCATALOG_VALUE_NONE, 0, 0, "it acts at once" },
    { OVCATALOG_VALUE_UNDESCRIBED, 0, 0, "the engine's version text, asked for without a query mark" },
    { OVCATALOG_VALUE_UNDESCRIBED, 0, 0, "a template of the prefixes for symbologies" },
    { OVCATALOG_VALUE_UNDESCRIBED, 0, 0, "a template of the suffixes for symbologies" }
};

// Where a technician looks for a setting.
struct SettingGroup {
    int nGroup;           // OVCATALOG_GROUP_
    const char* pszName;  // the group, or the symbology's name
};

enum GroupIndex {
    GROUP_READING, GROUP_DELIVERY, GROUP_FEEDBACK, GROUP_ENGINE,
    GROUP_CODABAR, GROUP_CODE39, GROUP_CODE32, GROUP_I25, GROUP_N25, GROUP_CODE93, GROUP_R25, GROUP_A25,
    GROUP_X25, GROUP_CODE11, GROUP_CODE128, GROUP_ISBT128, GROUP_GS1_128, GROUP_TELEPEN, GROUP_UPCA,
    GROUP_COUPON, GROUP_UPCE, GROUP_EAN13, GROUP_EAN8, GROUP_MSI, GROUP_PLESSEY, GROUP_DATABAR,
    GROUP_DATABAR_LIMITED, GROUP_DATABAR_EXPANDED, GROUP_TRIOPTIC, GROUP_GS1_EMULATION, GROUP_CHINA_POST
};

// In the order of GroupIndex; a symbology is named as the enable table names it.
static const SettingGroup SETTING_GROUPS[] = {
    { OVCATALOG_GROUP_READING, "reading" },
    { OVCATALOG_GROUP_DELIVERY, "delivery" },
    { OVCATALOG_GROUP_FEEDBACK, "feedback" },
    { OVCATALOG_GROUP_ENGINE, "engine" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Codabar" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Code 39" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Code 32" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Interleaved 2 of 5" },
    { OVCATALOG_GROUP_SYMBOLOGY, "NEC 2 of 5" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Code 93" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Straight 2 of 5 Industrial" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Straight 2 of 5 IATA" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Matrix 2 of 5" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Code 11" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Code 128" },
    { OVCATALOG_GROUP_SYMBOLOGY, "ISBT 128" },
    { OVCATALOG_GROUP_SYMBOLOGY, "GS1-128" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Telepen" },
    { OVCATALOG_GROUP_SYMBOLOGY, "UPC-A" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Coupon code" },
    { OVCATALOG_GROUP_SYMBOLOGY, "UPC-E" },
    { OVCATALOG_GROUP_SYMBOLOGY, "EAN-13" },
    { OVCATALOG_GROUP_SYMBOLOGY, "EAN-8" },
    { OVCATALOG_GROUP_SYMBOLOGY, "MSI" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Plessey" },
    { OVCATALOG_GROUP_SYMBOLOGY, "GS1 DataBar" },
    { OVCATALOG_GROUP_SYMBOLOGY, "GS1 DataBar Limited" },
    { OVCATALOG_GROUP_SYMBOLOGY, "GS1 DataBar Expanded" },
    { OVCATALOG_GROUP_SYMBOLOGY, "Trioptic Code" },
    { OVCATALOG_GROUP_SYMBOLOGY, "GS1 emulation" },
    { OVCATALOG_GROUP_SYMBOLOGY, "China Post" }
};

// What the catalogue adds to one SettingId of the setting table.
struct SettingRow {
    int nSettingId;         // the setting table's number
    int nGroup;             // GroupIndex
    int nShape;             // ShapeIndex
    const char* pszTitle;   // what the setting is; NULL where the catalogue does not say
};

// Every SettingId with a menu command, in order. The commands are the
// setting table's (GetMenuCommand), named here only for the reader.
static const SettingRow SETTING_ROWS[] = {
    /* PAP232 */ {   4, GROUP_ENGINE, RANGE_MODE, NULL },
    /* 232ACK */ {   6, GROUP_ENGINE, RANGE_SWITCH, NULL },
    /* SHOTGN */ {   9, GROUP_READING, RANGE_SWITCH, "multi-scan" },
    /* SHWNRD */ {  10, GROUP_FEEDBACK, RANGE_SWITCH, "no-read message" },
    /* SUFCA2 */ {  13, GROUP_DELIVERY, RANGE_ACTION, "clear all suffixes" },
    /* PRECA2 */ {  14, GROUP_DELIVERY, RANGE_ACTION, "clear all prefixes" },
    /* PREBK2 */ {  15, GROUP_DELIVERY, RANGE_PREFIXES, "prefix for symbologies" },
    /* SUFBK2 */ {  16, GROUP_DELIVERY, RANGE_SUFFIXES, "suffix for symbologies" },
    /* ALLENA */ {  19, GROUP_READING, RANGE_SWITCH, "enable all symbologies" },
    /* REVINF */ {  20, GROUP_ENGINE, RANGE_VERSION, "version text" },
    /* AOSMPT */ {  21, GROUP_READING, RANGE_SCAN_TIMEOUT, "scan time-out" },
    /* 232LPT */ {  22, GROUP_ENGINE, RANGE_OPTION, NULL },
    /* SDRTIM */ {  23, GROUP_READING, RANGE_DELAY, NULL },
    /* PAPHHF */ {  24, GROUP_ENGINE, RANGE_OPTION, NULL },
    /* PAPHHS */ {  25, GROUP_ENGINE, RANGE_OPTION, NULL },
    /* MNUSAV */ {  26, GROUP_ENGINE, RANGE_ACTION, NULL },
    /* TRGLPT */ {  27, GROUP_READING, RANGE_OPTION, NULL },
    /* TRGMOD */ {  28, GROUP_READING, RANGE_MODE, NULL },
    /* PWRMOD */ {  29, GROUP_ENGINE, RANGE_MODE, "power mode" },
    /* PWRLPT */ {  30, GROUP_ENGINE, RANGE_OPTION, NULL },
    /* AOSDEF */ {  31, GROUP_READING, RANGE_ACTION, NULL },
    /* DLYCCT */ {  32, GROUP_READING, RANGE_DELAY, "concatenation time-out" },
    /* DLYADD */ {  33, GROUP_READING, RANGE_DELAY, "addenda time-out" },
    /* CBRENA */ {  34, GROUP_CODABAR, RANGE_SWITCH, NULL },
    /* CBRSSX */ {  35, GROUP_CODABAR, RANGE_OPTION, NULL },
    /* CBRCK2 */ {  36, GROUP_CODABAR, RANGE_OPTION, NULL },
    /* CBRCCT */ {  37, GROUP_CODABAR, RANGE_OPTION, NULL },
    /* CBRVOT */ {  38, GROUP_CODABAR, RANGE_VOTES, NULL },
    /* CBRMIN */ {  39, GROUP_CODABAR, RANGE_LENGTH, NULL },
    /* CBRMAX */ {  40, GROUP_CODABAR, RANGE_LENGTH, NULL },
    /* C39ENA */ {  41, GROUP_CODE39, RANGE_SWITCH, NULL },
    /* C39SSX */ {  42, GROUP_CODE39, RANGE_OPTION, NULL },
    /* C39CK2 */ {  43, GROUP_CODE39, RANGE_OPTION, NULL },
    /* C39VOT */ {  44, GROUP_CODE39, RANGE_VOTES, NULL },
    /* C39MIN */ {  45, GROUP_CODE39, RANGE_LENGTH, NULL },
    /* C39MAX */ {  46, GROUP_CODE39, RANGE_LENGTH, NULL },
    /* C39ASC */ {  47, GROUP_CODE39, RANGE_OPTION, NULL },
    /* C39B32 */ {  48, GROUP_CODE32, RANGE_OPTION, NULL },
    /* I25ENA */ {  49, GROUP_I25, RANGE_SWITCH, NULL },
    /* I25FOL */ {  50, GROUP_I25, RANGE_OPTION, NULL },
    /* I25NUL */ {  51, GROUP_I25, RANGE_OPTION, NULL },
    /* I25CK2 */ {  52, GROUP_I25, RANGE_OPTION, NULL },
    /* I25VOT */ {  53, GROUP_I25, RANGE_VOTES, NULL },
    /* I25MIN */ {  54, GROUP_I25, RANGE_LENGTH, NULL },
    /* I25MAX */ {  55, GROUP_I25, RANGE_LENGTH, NULL },
    /* N25ENA */ {  56, GROUP_N25, RANGE_SWITCH, NULL },
    /* N25CK2 */ {  57, GROUP_N25, RANGE_OPTION, NULL },
    /* N25VOT */ {  58, GROUP_N25, RANGE_VOTES, NULL },
    /* N25MIN */ {  59, GROUP_N25, RANGE_LENGTH, NULL },
    /* N25MAX */ {  60, GROUP_N25, RANGE_LENGTH, NULL },
    /* C93ENA */ {  61, GROUP_CODE93, RANGE_SWITCH, NULL },
    /* C93VOT */ {  62, GROUP_CODE93, RANGE_VOTES, NULL },
    /* C93MIN */ {  63, GROUP_CODE93, RANGE_LENGTH, NULL },
    /* C93MAX */ {  64, GROUP_CODE93, RANGE_LENGTH, NULL },
    /* R25ENA */ {  65, GROUP_R25, RANGE_SWITCH, NULL },
    /* R25VOT */ {  66, GROUP_R25, RANGE_VOTES, NULL },
    /* R25MIN */ {  67, GROUP_R25, RANGE_LENGTH, NULL },
    /* R25MAX */ {  68, GROUP_R25, RANGE_LENGTH, NULL },
    /* A25ENA */ {  69, GROUP_A25, RANGE_SWITCH, NULL },
    /* A25VOT */ {  70, GROUP_A25, RANGE_VOTES, NULL },
    /* A25MIN */ {  71, GROUP_A25, RANGE_LENGTH, NULL },
    /* A25MAX */ {  72, GROUP_A25, RANGE_LENGTH, NULL },
    /* X25ENA */ {  73, GROUP_X25, RANGE_SWITCH, NULL },
    /* X25VOT */ {  74, GROUP_X25, RANGE_VOTES, NULL },
    /* X25CK2 */ {  75, GROUP_X25, RANGE_OPTION, NULL },
    /* X25MIN */ {  76, GROUP_X25, RANGE_LENGTH, NULL },
    /* X25MAX */ {  77, GROUP_X25, RANGE_LENGTH, NULL },
    /* C11ENA */ {  78, GROUP_CODE11, RANGE_SWITCH, NULL },
    /* C11CK2 */ {  79, GROUP_CODE11, RANGE_OPTION, NULL },
    /* C11CK2 */ {  80, GROUP_CODE11, RANGE_OPTION, NULL },
    /* C11VOT */ {  81, GROUP_CODE11, RANGE_VOTES, NULL },
    /* C11MIN */ {  82, GROUP_CODE11, RANGE_LENGTH, NULL },
    /* C11MAX */ {  83, GROUP_CODE11, RANGE_LENGTH, NULL },
    /* 128ENA */ {  84, GROUP_CODE128, RANGE_SWITCH, NULL },
    /* 128GSE */ {  85, GROUP_CODE128, RANGE_OPTION, NULL },
    /* 128VOT */ {  86, GROUP_CODE128, RANGE_VOTES, NULL },
    /* 128MIN */ {  87, GROUP_CODE128, RANGE_LENGTH, NULL },
    /* 128MAX */ {  88, GROUP_CODE128, RANGE_LENGTH, NULL },
    /* ISBENA */ {  89, GROUP_ISBT128, RANGE_SWITCH, NULL },
    /* ISBPCS */ {  90, GROUP_ISBT128, RANGE_OPTION, NULL },
    /* ISBPCE */ {  91, GROUP_ISBT128, RANGE_OPTION, NULL },
    /* ISBUL1 */ {  92, GROUP_ISBT128, RANGE_USER_TABLE, NULL },
    /* ISBUL2 */ {  93, GROUP_ISBT128, RANGE_USER_TABLE, NULL },
    /* ISBUR1 */ {  94, GROUP_ISBT128, RANGE_USER_TABLE, NULL },
    /* ISBUR2 */ {  95, GROUP_ISBT128, RANGE_USER_TABLE, NULL },
    /* ISBUCE */ {  96, GROUP_ISBT128, RANGE_OPTION, NULL },
    /* ISBXM0 */ {  97, GROUP_ISBT128, RANGE_OPTION, NULL },
    /* ISBXM1 */ {  98, GROUP_ISBT128, RANGE_OPTION, NULL },
    /* ISBXM2 */ {  99, GROUP_ISBT128, RANGE_OPTION, NULL },
    /* GS1ENA */ { 100, GROUP_GS1_128, RANGE_SWITCH, NULL },
    /* GS1EMU */ { 101, GROUP_GS1_128, RANGE_OPTION, NULL },
    /* GS1VOT */ { 102, GROUP_GS1_128, RANGE_VOTES, NULL },
    /* GS1MIN */ { 103, GROUP_GS1_128, RANGE_LENGTH, NULL },
    /* GS1MAX */ { 104, GROUP_GS1_128, RANGE_LENGTH, NULL },
    /* TELENA */ { 105, GROUP_TELEPEN, RANGE_SWITCH, NULL },
    /* TELOLD */ { 106, GROUP_TELEPEN, RANGE_OPTION, NULL },
    /* TELVOT */ { 107, GROUP_TELEPEN, RANGE_VOTES, NULL },
    /* TELMIN */ { 108, GROUP_TELEPEN, RANGE_LENGTH, NULL },
    /* TELMAX */ { 109, GROUP_TELEPEN, RANGE_LENGTH, NULL },
    /* UPBENA */ { 110, GROUP_UPCA, RANGE_SWITCH, NULL },
    /* UPAENA */ { 111, GROUP_UPCA, RANGE_SWITCH, NULL },
    /* UPANSX */ { 112, GROUP_UPCA, RANGE_OPTION, NULL },
    /* UPACKX */ { 113, GROUP_UPCA, RANGE_OPTION, NULL },
    /* UPAAD2 */ { 114, GROUP_UPCA, RANGE_OPTION, NULL },
    /* UPAAD5 */ { 115, GROUP_UPCA, RANGE_OPTION, NULL },
    /* UPAARQ */ { 116, GROUP_UPCA, RANGE_OPTION, NULL },
    /* UPAADS */ { 117, GROUP_UPCA, RANGE_OPTION, NULL },
    /* UPAVOT */ { 118, GROUP_UPCA, RANGE_VOTES, NULL },
    /* CPNENA */ { 119, GROUP_COUPON, RANGE_SWITCH, NULL },
    /* CPNSTY */ { 120, GROUP_COUPON, RANGE_OPTION, NULL },
    /* ARQSY4 */ { 121, GROUP_COUPON, RANGE_OPTION, NULL },
    /* ARQSY5 */ { 122, GROUP_COUPON, RANGE_OPTION, NULL },
    /* UPEEN0 */ { 123, GROUP_UPCE, RANGE_SWITCH, NULL },
    /* UPEEXP */ { 124, GROUP_UPCE, RANGE_OPTION, NULL },
    /* UPEEXN */ { 125, GROUP_UPCE, RANGE_OPTION, NULL },
    /* UPECKX */ { 126, GROUP_UPCE, RANGE_OPTION, NULL },
    /* UPENSX */ { 127, GROUP_UPCE, RANGE_OPTION, NULL },
    /* UPEAD2 */ { 128, GROUP_UPCE, RANGE_OPTION, NULL },
    /* UPEAD5 */ { 129, GROUP_UPCE, RANGE_OPTION, NULL },
    /* UPEARQ */ { 130, GROUP_UPCE, RANGE_OPTION, NULL },
    /* UPEADS */ { 131, GROUP_UPCE, RANGE_OPTION, NULL },
    /* UPEVOT */ { 132, GROUP_UPCE, RANGE_VOTES, NULL },
    /* E13ENA */ { 133, GROUP_EAN13, RANGE_SWITCH, NULL },
    /* E13CKX */ { 134, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13AD2 */ { 135, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13AD5 */ { 136, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13ARQ */ { 137, GROUP_EAN13, RANGE_OPTION, NULL },
    /* ARQSY2 */ { 138, GROUP_EAN13, RANGE_OPTION, NULL },
    /* ARQ290 */ { 139, GROUP_EAN13, RANGE_OPTION, NULL },
    /* ARQ378 */ { 140, GROUP_EAN13, RANGE_OPTION, NULL },
    /* ARQ414 */ { 141, GROUP_EAN13, RANGE_OPTION, NULL },
    /* ARQ434 */ { 142, GROUP_EAN13, RANGE_OPTION, NULL },
    /* ARQ977 */ { 143, GROUP_EAN13, RANGE_OPTION, NULL },
    /* ARQ978 */ { 144, GROUP_EAN13, RANGE_OPTION, NULL },
    /* ARQ979 */ { 145, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13ADS */ { 146, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13VOT */ { 147, GROUP_EAN13, RANGE_VOTES, NULL },
    /* E13ISB */ { 148, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13I13 */ { 149, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13IBR */ { 150, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13ISS */ { 151, GROUP_EAN13, RANGE_OPTION, NULL },
    /* E13ISR */ { 152, GROUP_EAN13, RANGE_OPTION, NULL },
    /* EA8ENA */ { 153, GROUP_EAN8, RANGE_SWITCH, NULL },
    /* EA8CKX */ { 154, GROUP_EAN8, RANGE_OPTION, NULL },
    /* EA8AD2 */ { 155, GROUP_EAN8, RANGE_OPTION, NULL },
    /* EA8AD5 */ { 156, GROUP_EAN8, RANGE_OPTION, NULL },
    /* EA8ARQ */ { 157, GROUP_EAN8, RANGE_OPTION, NULL },
    /* EA8ADS */ { 158, GROUP_EAN8, RANGE_OPTION, NULL },
    /* EA8VOT */ { 159, GROUP_EAN8, RANGE_VOTES, NULL },
    /* MSIENA */ { 160, GROUP_MSI, RANGE_SWITCH, NULL },
    /* MSICHK */ { 161, GROUP_MSI, RANGE_OPTION, NULL },
    /* MSIVOT */ { 162, GROUP_MSI, RANGE_VOTES, NULL },
    /* MSIMIN */ { 163, GROUP_MSI, RANGE_LENGTH, NULL },
    /* MSIMAX */ { 164, GROUP_MSI, RANGE_LENGTH, NULL },
    /* PLSENA */ { 165, GROUP_PLESSEY, RANGE_SWITCH, NULL },
    /* PLSCHK */ { 166, GROUP_PLESSEY, RANGE_OPTION, NULL },
    /* PLSVOT */ { 167, GROUP_PLESSEY, RANGE_VOTES, NULL },
    /* PLSMIN */ { 168, GROUP_PLESSEY, RANGE_LENGTH, NULL },
    /* PLSMAX */ { 169, GROUP_PLESSEY, RANGE_LENGTH, NULL },
    /* RSSENA */ { 170, GROUP_DATABAR, RANGE_SWITCH, NULL },
    /* RSSVOT */ { 171, GROUP_DATABAR, RANGE_VOTES, NULL },
    /* RSLENA */ { 172, GROUP_DATABAR_LIMITED, RANGE_SWITCH, NULL },
    /* RSLVOT */ { 173, GROUP_DATABAR_LIMITED, RANGE_VOTES, NULL },
    /* RSEENA */ { 174, GROUP_DATABAR_EXPANDED, RANGE_SWITCH, NULL },
    /* RSEVOT */ { 175, GROUP_DATABAR_EXPANDED, RANGE_VOTES, NULL },
    /* RSEMIN */ { 176, GROUP_DATABAR_EXPANDED, RANGE_LENGTH, NULL },
    /* RSEMAX */ { 177, GROUP_DATABAR_EXPANDED, RANGE_LENGTH, NULL },
    /* TRIENA */ { 178, GROUP_TRIOPTIC, RANGE_SWITCH, NULL },
    /* TRIVOT */ { 179, GROUP_TRIOPTIC, RANGE_VOTES, NULL },
    /* EANEMU */ { 180, GROUP_GS1_EMULATION, RANGE_OPTION, NULL },
    /* CPCENA */ { 181, GROUP_CHINA_POST, RANGE_SWITCH, NULL },
    /* CPCVOT */ { 182, GROUP_CHINA_POST, RANGE_VOTES, NULL },
    /* CPCMIN */ { 183, GROUP_CHINA_POST, RANGE_LENGTH, NULL },
    /* CPCMAX */ { 184, GROUP_CHINA_POST, RANGE_LENGTH, NULL },
    /* DEFALT */ { 185, GROUP_ENGINE, RANGE_ACTION, "factory defaults" },
};

static void FillSetting(const SettingRow& row, const char* pszCommand, OVCatalogSetting* pSetting)
{
    const ValueShape& shape = VALUE_SHAPES[row.nShape];
    const SettingGroup& group = SETTING_GROUPS[row.nGroup];
    pSetting->settingId = row.nSettingId;
    pSetting->command = pszCommand;
    pSetting->title = row.pszTitle != NULL ? row.pszTitle : "";
    pSetting->group = group.nGroup;
    pSetting->groupName = group.pszName;
    pSetting->valueKind = shape.nKind;
    pSetting->low = shape.nLow;
    pSetting->high = shape.nHigh;
    pSetting->valueMeaning = shape.pszMeaning;
}

static const SettingRow* FindRow(int nSettingId)
{
    for (int i = 0; i < CountOf(SETTING_ROWS); ++i) {
        if (SETTING_ROWS[i].nSettingId == nSettingId)
            return &SETTING_ROWS[i];
    }
    return NULL;
}

OVPLATFORM_API int OVCatalogGetSymbology(int index, OVCatalogSymbology* symbology)
{
    int nCount = 0;
    const SymbologyRow* pRows = GetSymbologyRows(&nCount);
    if (index < 0 || index >= nCount || symbology == NULL)
        return 0;
    symbology->symbologyId = pRows[index].nSymbologyId;
    symbology->name = pRows[index].pszName;
    symbology->codeId = pRows[index].chCodeId;
    symbology->aimCode = pRows[index].chAimCode;
    return 1;
}

OVPLATFORM_API const char* OVCatalogSymbologyName(int symbologyId)
{
    return GetSymbologyName(symbologyId);
}

OVPLATFORM_API int OVCatalogGetEnable(int index, OVCatalogEnable* enable)
{
    int nCount = 0;
    const SymbologyEnableRow* pRows = GetSymbologyEnableRows(&nCount);
    if (index < 0 || index >= nCount || enable == NULL)
        return 0;
    enable->number = pRows[index].nNumber;
    enable->name = pRows[index].pszName;
    enable->settingId = pRows[index].nSettingId;
    enable->command = GetMenuCommand(pRows[index].nSettingId);
    enable->reportedId = pRows[index].nReportedId;
    return 1;
}

OVPLATFORM_API int OVCatalogGetSetting(int settingId, OVCatalogSetting* setting)
{
    const char* pszCommand = GetMenuCommand(settingId);
    const SettingRow* pRow = FindRow(settingId);
    if (pszCommand == NULL || pRow == NULL || setting == NULL)
        return 0;
    FillSetting(*pRow, pszCommand, setting);
    return 1;
}

OVPLATFORM_API int OVCatalogFindSetting(const char* command, OVCatalogSetting* setting)
{
    if (command == NULL)
        return 0;
    for (int nId = SETTING_ID_MIN; nId <= SETTING_ID_MAX; ++nId) {
        const char* pszCommand = GetMenuCommand(nId);
        if (pszCommand != NULL && strcmp(pszCommand, command) == 0)
            return OVCatalogGetSetting(nId, setting);
    }
    return 0;
}
