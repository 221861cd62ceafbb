// Tells the terminal models apart by the device name in the registry.
#ifndef OV_MODEL_DETECTION_H
#define OV_MODEL_DETECTION_H

enum {
    MODEL_CLASS_UNKNOWN = -1,
    MODEL_CLASS_PIN_FORM_MIN = 3,  // 3 and 4 use the pin form of the board
    MODEL_CLASS_LED3 = 4           // pulses LED 3 on every good read
};

// HKEY_LOCAL_MACHINE\Ident "OrigName" reduced to a ModelClass: the first of
// the tags "DA7" (2), "DO7000D" (2), "DI8" (3), "DU31" (3), "ZI3" (1),
// "VI5" (4) found anywhere in the name, case-sensitive; -1 when none is
// found or the name cannot be read (missing, or more than 29 characters).
int DetectModelClass();

#endif // OV_MODEL_DETECTION_H
