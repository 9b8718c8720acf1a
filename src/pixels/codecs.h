// The table of compressions (tiff/codec.h): every Compression value the
// filter reads or names, with its decoder.
#pragma once

#include "tiff/codec.h"

namespace vt {

extern const CodecTable kCodecTable;

// The row of `compression`; null for a value the table does not hold.
inline const Codec* CodecFor(Compression compression) {
    return FindCodec(kCodecTable, compression);
}

}  // namespace vt
