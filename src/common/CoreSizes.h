// The buffer sizes that more than one layer of the core relies on, each named
// once, and the two helpers every layer uses with them. A size that an
// application sees is checked at compile time against its public constant.
#ifndef OV_CORE_SIZES_H
#define OV_CORE_SIZES_H

#include "../../include/ovscanner.h"

// Fails to compile when the condition is false: the array gets a negative size.
#define OV_COMPILE_CHECK(condition, name) typedef char OvCompileCheck_##name[(condition) ? 1 : -1]

// The number of elements of an array (not of a pointer: that does not compile).
template <typename T, int N>
inline int CountOf(const T (&)[N])
{
    return N;
}

enum {
    ENGINE_FRAME_BYTES = 1024,  // an engine frame with its end: the send buffer, the reader's buffer, a decoded frame
    REPLY_TEXT_UNITS = 1024,    // the reply slot and the reply an application receives
    SCAN_TEXT_UNITS = 1024,     // the text of one barcode
    SCAN_TEXT_SLOTS = OVSCANNER_TEXT_SLOTS,  // barcodes whose texts stay valid at once
    PATH_UNITS = 512            // a wave path: 511 characters and the NUL
};

OV_COMPILE_CHECK(REPLY_TEXT_UNITS == OVSCANNER_REPLY_CHARS, reply_text_units);
OV_COMPILE_CHECK(PATH_UNITS == OVSCANNER_PATH_CHARS, path_units);

#endif // OV_CORE_SIZES_H
