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
    // compression            decoder                standard refusal       pred lsb t4 bilevel black summary report name
    {Compression::kNone,       &kUncompressedDecoder, kReadByStandardSet,    0,   0,  0, 0,      0,    0,      "No Compression\r"},
    {Compression::kCcittRle,   &kCcittDecoder,        kReadByStandardSet,    0,   1,  0, 1,      1,    5,      "CCITT Group 3 1D\r"},
    {Compression::kCcittT4,    &kCcittDecoder,        kReadByStandardSet,    0,   1,  1, 1,      1,    6,      "CCITT T.4\r"},
    {Compression::kCcittT6,    &kCcittDecoder,        RE_CCITT_2D,           0,   1,  0, 1,      1,    7,      "CCITT T.6\r"},
    {Compression::kLzw,        &kLzwDecoder,          kReadByStandardSet,    1,   0,  0, 0,      0,    8,      "LZW\r"},
    {Compression::kJpeg,       &kJpegDecoder,         RE_JPEG,               0,   0,  0, 0,      0,    9,      "JPEG\r"},
    {Compression::kJpegTables, &kJpegDecoder,         kUnknownToStandardSet, 0,   0,  0, 0,      0,    9,      nullptr},
    {Compression::kPackBits,   &kPackBitsDecoder,     kReadByStandardSet,    0,   0,  0, 0,      0,    10,     "PackBits\r"},
    {Compression::kDeflate,    &kDeflateDecoder,      kUnknownToStandardSet, 1,   0,  0, 0,      0,    31,     nullptr},
    {Compression::kOldDeflate, &kDeflateDecoder,      kUnknownToStandardSet, 1,   0,  0, 0,      0,    31,     nullptr},
};
// clang-format on

}  // namespace

const CodecTable kCodecTable = {kCodecs, sizeof kCodecs / sizeof kCodecs[0]};

}  // namespace vt
