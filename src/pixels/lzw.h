// The LZW decoder's state (Compression 5). Exposed so that tests can look
// at the table and the code width; the decoder operations are reached
// through kLzwDecoder.
#pragma once

#include <cstdint>

#include "tiff/file.h"

namespace vt {

enum : int32_t {
    kLzwClear = 256,
    kLzwEnd = 257,
    kLzwFirstCode = 258,
    kLzwTableSize = 4096 - kLzwFirstCode,  // entries for codes 258..4095
};

// The table stores every string backwards: its last byte and the code of
// the rest. Following prefixCode from a code visits the string's bytes from
// last to first and ends at a code below 257, whose low byte is the first.
// The three arrays are indexed by code - 258.
struct LzwState {
    int32_t prefixCode[kLzwTableSize];
    uint32_t stringLength[kLzwTableSize];
    uint8_t lastByte[kLzwTableSize];
    uint32_t bitBuffer;     // the input byte being consumed
    int32_t bitsLeft;       // its low bits not yet consumed, 0..8
    int32_t previousCode;   // the last code decoded; -1 at the start or after Clear
    int32_t nextCode;       // the code that the next entry receives
    int32_t codeLimit;      // 1 << codeWidth
    int32_t codeWidth;      // 9..12
    uint32_t codeMask;      // codeLimit - 1
    int32_t pendingBytes;   // bytes of previousCode's string owed to the next row
    StreamBuffer stream;
};

}  // namespace vt
