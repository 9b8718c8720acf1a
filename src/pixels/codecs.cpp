// One row per compression. To add one: its decoder in a file of its own
// (the StripDecoder operations of decoders.h), its row here, and its summary
// name in resources/strings.inc; a compression the standard set does not
// read gives kUnknownToStandardSet (or the code it refuses it with) and is
// read by extended decoding only.
#include "pixels/codecs.h"

#include "pixels/decoders.h"
#include "tiff/tags.h"
#include "vantorel.h"

namespace vt {
namespace {

// clang-format off
const Codec kCodecs[] = {
    // compression         decoder                standard refusal    pred lsb  t4  bilevel black  summary report name
    {kCompressionNone,     &kUncompressedDecoder, kReadByStandardSet, 0,   0,   0,  0,      0,     0,      "No Compression\r"},
    {kCompressionCcittRle, &kCcittDecoder,        kReadByStandardSet, 0,   1,   0,  1,      1,     5,      "CCITT Group 3 1D\r"},
    {kCompressionCcittT4,  &kCcittDecoder,        kReadByStandardSet, 0,   1,   1,  1,      1,     6,      "CCITT T.4\r"},
    {kCompressionCcittT6,  &kCcittDecoder,        RE_CCITT_2D,        0,   1,   0,  1,      1,     7,      "CCITT T.6\r"},
    {kCompressionLzw,      &kLzwDecoder,          kReadByStandardSet, 1,   0,   0,  0,      0,     8,      "LZW\r"},
    {kCompressionJpeg,     &kJpegDecoder,         RE_JPEG,            0,   0,   0,  0,      0,     9,      "JPEG\r"},
    {kCompressionJpegTables, &kJpegDecoder,       kUnknownToStandardSet, 0, 0,   0,  0,      0,     9,      nullptr},
    {kCompressionPackBits, &kPackBitsDecoder,     kReadByStandardSet, 0,   0,   0,  0,      0,     10,     "PackBits\r"},
};
// clang-format on

}  // namespace

const CodecTable kCodecTable = {kCodecs, sizeof kCodecs / sizeof kCodecs[0]};

}  // namespace vt
