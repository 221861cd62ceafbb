// What the library sends the engine after every open, so that every barcode
// arrives as the reader and the dispatcher expect it: Code ID, AIM
// identifier, data and ETX.
#ifndef OV_ENGINE_INITIALISATION_H
#define OV_ENGINE_INITIALISATION_H

#include "../platform/Platform.h"

class CEngineLink;

enum {
    PROBE_TRIES = 10  // PWRMOD queries at most before the commands are sent anyway
};

// Probes PWRMOD and, unless an earlier open set it to 1, sends the
// initialisation commands, each outcome ignored. Stops once the link's
// client is stopping (a close from the scan's callback): what is left is not
// sent. The platform is told how many transactions the engine answered
// (NoteEngineAtOpen) unless a close cut them short.
void RunEngineInitialisation(CEngineLink* pLink);

#endif // OV_ENGINE_INITIALISATION_H
