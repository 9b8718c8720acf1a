#include "report/summary.h"

#include "base/resources.h"
#include "pixels/codecs.h"
#include "tiff/directory.h"
#include "tiff/file.h"
#include "tiff/interpret.h"
#include "tiff/tags.h"

namespace vt {
namespace {

enum : uint16_t { kStringFormatName = 12, kStringUnknownCompression = 11, kStringT4TwoDimensional = 35 };

// A resolution: a rational as its integer quotient (the numerator when the
// denominator is 0), any other type as its one value; kept to 16 bits.
uint32_t ReadResolution() {
    // The numerator comes first in the file, so the two reads must stay in this order. 7/2 gives
    // 3, and 72/0 gives 72.
    if (dirCursor.type == kTypeRational || dirCursor.type == kTypeSRational) {
        uint32_t numerator = ReadU32();
        uint32_t denominator = ReadU32();
        uint32_t value = denominator != 0 ? numerator / denominator : numerator;
        return value & 0xFFFF;
    }
    return ReadShortValue();
}

// The host's numbering of the kinds of image.
uint16_t ImageKind(uint32_t photometric, bool extraSamples) {
    switch (photometric) {
        case kPhotometricWhiteIsZero:
        case kPhotometricBlackIsZero: return extraSamples ? 4 : 0;  // bilevel or grey
        case kPhotometricRgb: return extraSamples ? 5 : 3;
        case kPhotometricPalette: return 2;
        case kPhotometricMask: return 0;
        case kPhotometricCmyk: return 8;
        case kPhotometricYCbCr: return 6;
        case kPhotometricCieLab: return 7;
        // An unlisted photometric value is reported like RGB without extra samples.
        default: return 3;
    }
}

// The string id of the compression's name; 0 for none (uncompressed). A
// value the standard set does not know is named only by extended decoding.
// Extended decoding, which reads two-dimensional T.4, names it apart.
uint16_t CompressionString(Compression compression, uint32_t t4Options) {
    const Codec* codec = CodecFor(compression);
    if (codec == nullptr || (codec->standardRefusal == kUnknownToStandardSet && !ExtendedDecoding()))
        return kStringUnknownCompression;
    if (compression == Compression::kCcittT4 && (t4Options & 1) && ExtendedDecoding()) return kStringT4TwoDimensional;
    return codec->summaryString;
}

}  // namespace

void DescribeImage(uint32_t handle, uint16_t imageNumber, RDImageInfo* info) {
    CheckHeader(handle);
    SelectDirectory(imageNumber);

    uint32_t width = 0, height = 0, bitsPerSample = 1, photometric = kPhotometricBlackIsZero, samplesPerPixel = 1;
    Compression compression = Compression::kNone;
    uint32_t xResolution = 0, yResolution = 0, resolutionUnit = 0, t4Options = 0;
    bool extraSamples = false;
    while (NextEntry()) {
        if (dirCursor.type > kTypeDouble && !IsWideType(dirCursor.type)) continue;
        switch (dirCursor.tag) {
            case kTagImageWidth: width = ReadShortValue(); break;
            case kTagImageLength: height = ReadShortValue(); break;
            case kTagBitsPerSample: bitsPerSample = ReadShortValue(); break;
            case kTagCompression: compression = static_cast<Compression>(ReadShortValue()); break;
            case kTagPhotometric: photometric = ReadShortValue(); break;
            case kTagSamplesPerPixel: samplesPerPixel = ReadShortValue(); break;
            case kTagXResolution: xResolution = ReadResolution(); break;
            case kTagYResolution: yResolution = ReadResolution(); break;
            case kTagResolutionUnit: resolutionUnit = ReadShortValue(); break;
            case kTagExtraSamples: extraSamples = true; break;
            case kTagT4Options:
                // Read only where the name depends on it.
                if (ExtendedDecoding()) t4Options = ReadLongValue();
                break;
            default: break;
        }
    }

    // Nothing below can fail: the record is written whole or not at all.
    info->width = width;
    info->height = height;
    info->imageKind = ImageKind(photometric, extraSamples);
    // With extended decoding the bits are those delivered: a 16-bit sample
    // arrives as 8 bits, a 2-bit one as 4.
    if (ExtendedDecoding()) bitsPerSample = ExtendedSampleBits(photometric, bitsPerSample);
    uint32_t colorBits = (samplesPerPixel - (extraSamples ? 1u : 0u)) * bitsPerSample;
    info->colorBits = static_cast<uint16_t>(colorBits > 24 ? 24 : colorBits);
    if (resolutionUnit >= kResolutionUnitNone && resolutionUnit <= kResolutionUnitCentimetre) {
        info->resolutionUnit = static_cast<uint16_t>(resolutionUnit);
    } else {
        // Both resolutions without a unit are taken as inches.
        info->resolutionUnit = xResolution != 0 && yResolution != 0 ? kResolutionUnitInch : kResolutionUnitUnknown;
    }
    info->xResolution = xResolution;
    info->yResolution = yResolution;
    uint16_t name = CompressionString(compression, t4Options);
    if (name != 0) LoadLocalString(moduleInstance, name, info->compressionName, sizeof info->compressionName);
    LoadLocalString(moduleInstance, kStringFormatName, info->formatName, sizeof info->formatName);
    info->fixedLong = 1;
}

}  // namespace vt
