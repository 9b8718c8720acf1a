// What a compression is to the filter: one row per Compression value, which
// the directory interpretation checks an image against, the reading plan
// takes its decoder from and the image summary and the tag report name it
// by. The rows themselves are the pixel layer's (pixels/codecs.cpp), since
// they name its decoders; this layer sees a decoder only as a pointer it
// hands on.
#pragma once

#include <cstdint>

#include "tiff/tags.h"

namespace vt {

struct StripDecoder;  // pixels/decoders.h

// How the standard set treats a compression it does not read: a failure code
// of its own, or, for a value it does not know, "Unsupported Compression
// value".
enum : uint16_t { kReadByStandardSet = 0, kUnknownToStandardSet = 0xFFFF };

struct Codec {
    Compression compression;
    // The decoder; null where the filter reads the compression in no mode.
    const StripDecoder* decoder;
    // kReadByStandardSet, a ReaderError the standard set refuses it with, or
    // kUnknownToStandardSet. Whatever the standard set does not read only
    // extended decoding reads.
    uint16_t standardRefusal;
    // The options the compression allows; elsewhere LSB FillOrder is
    // refused, and Predictor and T4Options are not looked at.
    uint8_t predictor;     // Predictor 2, undone after each decoded row
    uint8_t lsbFillOrder;  // FillOrder 2
    uint8_t t4Options;     // T4Options
    uint8_t bilevelOnly;   // refused for other than 1-bit pixels
    uint8_t blackIsZero;   // delivers black as 0 whatever the photometric
    // The image summary's name (a string id; 0 for none), and the tag report's
    // name of the value (null: the report shows the number).
    uint16_t summaryString;
    const char* reportName;
};

struct CodecTable {
    const Codec* rows;
    uint32_t count;
};

inline const Codec* FindCodec(const CodecTable& table, Compression compression) {
    for (uint32_t i = 0; i < table.count; ++i)
        if (table.rows[i].compression == compression) return &table.rows[i];
    return nullptr;
}

// Whether the filter reads the compression with extended decoding on or off.
inline bool CodecReads(const Codec& codec, bool extended) {
    return codec.decoder != nullptr && (extended || codec.standardRefusal == kReadByStandardSet);
}

}  // namespace vt
