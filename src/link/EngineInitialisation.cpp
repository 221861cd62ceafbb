#include "EngineInitialisation.h"

#include "EngineLink.h"
#include "SettingTable.h"
#include "Transactions.h"

// One command of the initialisation: a SettingId and its value, NULL for the
// command alone. The value goes out as the bytes of its characters.
struct InitialisationCommand {
    int nSettingId;
    const WCHAR* pszValue;
};

// After these, every barcode arrives as Code ID, AIM identifier, data and
// ETX, and PWRMOD reads 1 at the next open.
static const InitialisationCommand ENGINE_INITIALISATION[] = {
    { SETTING_PRECA2, NULL },                  // clear the prefixes of all symbologies
    { SETTING_PREBK2, TEXT("995C805C81") },    // all symbologies ("99"): the Code ID, then the AIM identifier
    { SETTING_SUFCA2, NULL },                  // clear the suffixes of all symbologies
    { SETTING_SUFBK2, TEXT("9903") },          // all symbologies: ETX
    { SETTING_SHWNRD, TEXT("0") },             // no no-read message
    { SETTING_PWRLPT, TEXT("3") },
    { SETTING_PWRMOD, TEXT("1") }              // what the probe of every later open reads back
};

// Counts the transactions of the engine initialisation and the replies they
// got, for the host: an engine that answers none of them is silent or
// miswired, though the open returns 1.
class CAnswerTally {
public:
    CAnswerTally() : m_nAsked(0), m_nAnswered(0) {}
    BOOL Count(BOOL bReplied)
    {
        ++m_nAsked;
        if (bReplied)
            ++m_nAnswered;
        return bReplied;
    }
    void Note() const { NoteEngineAtOpen(m_nAnswered, m_nAsked); }

private:
    int m_nAsked;     // transactions run
    int m_nAnswered;  // of those, the ones with a reply
};

void RunEngineInitialisation(CEngineLink* pLink)
{
    pLink->PurgePort();

    CAnswerTally tally;
    for (int nTry = 0; nTry < PROBE_TRIES && !pLink->IsStopping(); ++nTry) {
        int nPowerMode = 0;
        if (tally.Count(GetNumber(pLink, SETTING_PWRMOD, &nPowerMode, TIMEOUT_PROBE_MS))) {
            if (nPowerMode == 1) {
                tally.Note();
                return;  // initialised by an earlier open
            }
            break;
        }
    }

    if (pLink->IsStopping())
        return;
    for (int i = 0; i < CountOf(ENGINE_INITIALISATION); ++i)
        tally.Count(SetText(pLink, ENGINE_INITIALISATION[i].nSettingId, ENGINE_INITIALISATION[i].pszValue));
    // A close cut the initialisation short: the engine's silence is not known.
    if (!pLink->IsStopping())
        tally.Note();
}
