/*
 * Translates setting numbers into menu commands and recognises a menu command at the start of a
 * text. Both functions read one constant table indexed by number minus SETTING_ID_MIN, so an entry
 * added or removed in the middle shifts the number of every later one. Transactions use the first
 * to state the echo they expect, and StoreResponse uses the second to see which command a reply
 * names. Nothing here is written at run time, so no lock is needed.
 */
#include "SettingTable.h"

#include <stddef.h>
#include <string.h>

// The menu command of every SettingId from SETTING_ID_MIN on, in order. NULL
// marks numbers without a command; 17 and 18 are the trigger frames, which
// are built apart. 79 and 80 both name the same command, as the engine has it.
static const char* const s_menuCommands[SETTING_ID_MAX - SETTING_ID_MIN + 1] = {
    /*       4 */ "PAP232",
    /*       5 */ NULL,
    /*       6 */ "232ACK",
    /*       7 */ NULL,
    /*       8 */ NULL,
    /*    9-10 */ "SHOTGN", "SHWNRD",
    /*      11 */ NULL,
    /*      12 */ NULL,
    /*   13-16 */ "SUFCA2", "PRECA2", "PREBK2", "SUFBK2",
    /*      17 */ NULL,
    /*      18 */ NULL,
    /*   19-23 */ "ALLENA", "REVINF", "AOSMPT", "232LPT", "SDRTIM",
    /*   24-28 */ "PAPHHF", "PAPHHS", "MNUSAV", "TRGLPT", "TRGMOD",
    /*   29-33 */ "PWRMOD", "PWRLPT", "AOSDEF", "DLYCCT", "DLYADD",
    /*   34-40 */ "CBRENA", "CBRSSX", "CBRCK2", "CBRCCT", "CBRVOT", "CBRMIN",
                  "CBRMAX",
    /*   41-48 */ "C39ENA", "C39SSX", "C39CK2", "C39VOT", "C39MIN", "C39MAX",
                  "C39ASC", "C39B32",
    /*   49-55 */ "I25ENA", "I25FOL", "I25NUL", "I25CK2", "I25VOT", "I25MIN",
                  "I25MAX",
    /*   56-60 */ "N25ENA", "N25CK2", "N25VOT", "N25MIN", "N25MAX",
    /*   61-64 */ "C93ENA", "C93VOT", "C93MIN", "C93MAX",
    /*   65-68 */ "R25ENA", "R25VOT", "R25MIN", "R25MAX",
    /*   69-72 */ "A25ENA", "A25VOT", "A25MIN", "A25MAX",
    /*   73-77 */ "X25ENA", "X25VOT", "X25CK2", "X25MIN", "X25MAX",
    /*   78-83 */ "C11ENA", "C11CK2", "C11CK2", "C11VOT", "C11MIN", "C11MAX",
    /*   84-88 */ "128ENA", "128GSE", "128VOT", "128MIN", "128MAX",
    /*   89-99 */ "ISBENA", "ISBPCS", "ISBPCE", "ISBUL1", "ISBUL2", "ISBUR1",
                  "ISBUR2", "ISBUCE", "ISBXM0", "ISBXM1", "ISBXM2",
    /* 100-104 */ "GS1ENA", "GS1EMU", "GS1VOT", "GS1MIN", "GS1MAX",
    /* 105-109 */ "TELENA", "TELOLD", "TELVOT", "TELMIN", "TELMAX",
    /* 110-118 */ "UPBENA", "UPAENA", "UPANSX", "UPACKX", "UPAAD2", "UPAAD5",
                  "UPAARQ", "UPAADS", "UPAVOT",
    /* 119-122 */ "CPNENA", "CPNSTY", "ARQSY4", "ARQSY5",
    /* 123-132 */ "UPEEN0", "UPEEXP", "UPEEXN", "UPECKX", "UPENSX", "UPEAD2",
                  "UPEAD5", "UPEARQ", "UPEADS", "UPEVOT",
    /* 133-137 */ "E13ENA", "E13CKX", "E13AD2", "E13AD5", "E13ARQ",
    /* 138-145 */ "ARQSY2", "ARQ290", "ARQ378", "ARQ414", "ARQ434", "ARQ977",
                  "ARQ978", "ARQ979",
    /* 146-152 */ "E13ADS", "E13VOT", "E13ISB", "E13I13", "E13IBR", "E13ISS",
                  "E13ISR",
    /* 153-159 */ "EA8ENA", "EA8CKX", "EA8AD2", "EA8AD5", "EA8ARQ", "EA8ADS",
                  "EA8VOT",
    /* 160-164 */ "MSIENA", "MSICHK", "MSIVOT", "MSIMIN", "MSIMAX",
    /* 165-169 */ "PLSENA", "PLSCHK", "PLSVOT", "PLSMIN", "PLSMAX",
    /* 170-177 */ "RSSENA", "RSSVOT", "RSLENA", "RSLVOT", "RSEENA", "RSEVOT",
                  "RSEMIN", "RSEMAX",
    /* 178-180 */ "TRIENA", "TRIVOT", "EANEMU",
    /* 181-185 */ "CPCENA", "CPCVOT", "CPCMIN", "CPCMAX", "DEFALT",
};

// The result points into the constant table: the caller neither frees nor changes it.
const char* GetMenuCommand(int nSettingId)
{
    if (nSettingId < SETTING_ID_MIN || nSettingId > SETTING_ID_MAX)
        return NULL;
    // Number 9 reads index 5, "SHOTGN"; 185 reads index 181, the last entry.
    return s_menuCommands[nSettingId - SETTING_ID_MIN];
}

BOOL IsMenuCommandEcho(const char* pszText, char* pszCommand)
{
    // The lowest matching number wins; for the command shared by 79 and 80 the copied text is the
    // same either way.
    for (int nId = SETTING_ID_MIN; nId <= SETTING_ID_MAX; ++nId) {
        const char* pszMenu = s_menuCommands[nId - SETTING_ID_MIN];
        // Gaps must be skipped before strncmp, which cannot take NULL. It stops at the text's NUL,
        // so "REVIN" matches nothing, while "REVINF" followed by a value matches number 20.
        if (pszMenu != NULL && strncmp(pszText, pszMenu, MENU_COMMAND_LENGTH) == 0) {
            // Copied from the table, so the NUL comes along even when the text goes on after the
            // six letters.
            if (pszCommand != NULL)
                memcpy(pszCommand, pszMenu, MENU_COMMAND_LENGTH + 1);
            return TRUE;
        }
    }
    // pszCommand is left unwritten here, so callers read it only after TRUE.
    return FALSE;
}
