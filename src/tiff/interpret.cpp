#include "tiff/interpret.h"

#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "base/resources.h"
#include "platform/platform.h"
#include "tiff/directory.h"
#include "tiff/file.h"
#include "tiff/tags.h"

namespace vt {
namespace {

enum : uint32_t {
    kMinImageSide = 3,
    kMinExtendedImageSide = 1,  // extended decoding reads images of 1 and 2 pixels too
    kMaxImageSide = 32752,
    kMaxRowBytes = 65535,  // chunk row sizes are 16-bit quantities
};

// T4Options bits.
enum : uint32_t { kT4TwoDimensional = 1, kT4Uncompressed = 2, kT4FillBits = 4 };

// What the entries say before the rules look at them.
struct DirectoryValues {
    uint32_t rowsPerStrip = 65535;
    bool rowsPerStripSeen = false;
    uint16_t planarConfiguration = kPlanarChunky;
    uint16_t fillOrder = kFillOrderMsbFirst;
    uint16_t predictor = kPredictorNone;
    uint32_t t4Options = 0;
    bool stripOffsetsSeen = false;
    uint64_t stripOffsetsPos = 0;
    uint16_t stripOffsetsType = 0;
    uint64_t stripOffsetsCount = 0;
    bool tileWidthSeen = false;
    bool tileLengthSeen = false;
    bool tileOffsetsSeen = false;
    uint64_t tileOffsetsPos = 0;
    uint16_t tileOffsetsType = 0;
    bool colorMapSeen = false;
    uint64_t colorMapPos = 0;
    uint32_t jpegTablesPos = 0;
    uint32_t jpegTablesBytes = 0;
    uint32_t jpegInterchangeFormat = 0;
    uint32_t jpegInterchangeFormatLength = 0;
    uint16_t jpegProc = kJpegProcBaseline;
};

// Sizes and counts that a file may give as LONG are read whole and capped at
// 65535, so that a value of 65536 or more can never pass for its low 16 bits
// (an ImageWidth of 65539 is refused as too wide, not read as 3 pixels).
uint32_t ReadCappedSize() {
    uint32_t value = ReadLongValue();
    return value > 0xFFFF ? 0xFFFF : value;
}

// A tile side of a LONG type (or an 8-byte one) is kept whole, so that one
// above 65535 is refused with the zero one; the 8- and 16-bit types give
// their 16-bit value (an SBYTE F0 is 65520).
uint32_t ReadTileSide() {
    if (dirCursor.type == kTypeLong || dirCursor.type == kTypeSLong || IsWideType(dirCursor.type))
        return ReadLongValue();
    return ReadShortValue();
}

// Resolution: numerator / denominator, whatever the entry's type; a zero
// denominator counts as 1. The 16-bit quotient is what the host receives.
uint32_t ReadResolution() {
    uint32_t numerator = ReadU32();
    uint32_t denominator = ReadU32();
    if (denominator == 0) denominator = 1;
    return (numerator / denominator) & 0xFFFF;
}

// The type of the current entry when it holds at least `values` RATIONAL or
// SRATIONAL values, else 0 (the entry is then not used).
uint16_t RationalsType(uint32_t values) {
    if (dirCursor.type != kTypeRational && dirCursor.type != kTypeSRational) return 0;
    return dirCursor.count >= values ? dirCursor.type : 0;
}

// Reads the first `values` rational values of the current entry as
// numerator, denominator words; returns their type, or 0 (nothing read)
// when the entry has not that many or they do not lie within the file, so
// that a colour field that cannot be read never refuses an image.
uint16_t ReadRationals(uint32_t* words, uint32_t values) {
    const uint16_t type = RationalsType(values);
    const uint32_t size = PlatformFileSize(tiffFile.handle);
    if (type == 0 || dirCursor.valuePos > size || size - dirCursor.valuePos < 8 * values) return 0;
    for (uint32_t i = 0; i < 2 * values; ++i) words[i] = ReadU32();
    return type;
}

void ReadEntries(ImageLayout* r, DirectoryValues* v) {
    while (NextEntry()) {
        switch (dirCursor.tag) {
            case kTagImageWidth: r->imageWidth = static_cast<uint16_t>(ReadCappedSize()); break;
            case kTagImageLength: r->imageLength = static_cast<uint16_t>(ReadCappedSize()); break;
            case kTagBitsPerSample: {
                r->bitsPerSample = ReadShortValue();
                uint16_t count = static_cast<uint16_t>(dirCursor.count);
                for (uint16_t i = 1; i < count; ++i) {
                    if (ReadShortValue() != r->bitsPerSample) RaiseError(RE_MIXED_BITS);
                }
                break;
            }
            case kTagCompression: r->compression = static_cast<Compression>(ReadShortValue()); break;
            case kTagPhotometric: r->photometric = ReadShortValue(); break;
            case kTagFillOrder: v->fillOrder = ReadShortValue(); break;
            case kTagStripOffsets:
                v->stripOffsetsSeen = true;
                v->stripOffsetsPos = dirCursor.valuePos;
                v->stripOffsetsType = dirCursor.type;
                v->stripOffsetsCount = dirCursor.count;
                break;
            case kTagSamplesPerPixel: r->samplesPerPixel = ReadShortValue(); break;
            case kTagRowsPerStrip:
                v->rowsPerStrip = ReadCappedSize();
                v->rowsPerStripSeen = true;
                break;
            case kTagXResolution: r->xResolution = ReadResolution(); break;
            case kTagYResolution: r->yResolution = ReadResolution(); break;
            case kTagPlanarConfiguration: v->planarConfiguration = ReadShortValue(); break;
            case kTagT4Options: v->t4Options = ReadLongValue(); break;
            case kTagResolutionUnit: r->resolutionUnit = ReadShortValue(); break;
            case kTagPredictor: v->predictor = ReadShortValue(); break;
            case kTagColorMap:
                v->colorMapSeen = true;
                v->colorMapPos = dirCursor.valuePos;
                break;
            case kTagTileWidth:
                v->tileWidthSeen = true;
                r->chunkWidth = ReadTileSide();
                break;
            case kTagTileLength:
                v->tileLengthSeen = true;
                r->chunkLength = ReadTileSide();
                break;
            case kTagTileOffsets:
                v->tileOffsetsSeen = true;
                v->tileOffsetsPos = dirCursor.valuePos;
                v->tileOffsetsType = dirCursor.type;
                break;
            case kTagYCbCrCoefficients:
                for (uint32_t& word : r->lumaWords) word = ReadU32();
                if (r->extended) r->lumaType = RationalsType(3);
                break;
            case kTagReferenceBlackWhite:
                if (r->extended) r->referenceType = ReadRationals(r->referenceWords, 6);
                break;
            case kTagWhitePoint:
                if (r->extended) r->whitePointType = ReadRationals(r->whitePointWords, 2);
                break;
            case kTagYCbCrSubSampling:
                r->subsampleH = ReadShortValue();
                r->subsampleV = ReadShortValue();
                break;
            case kTagJpegTables: {
                // Beyond 32 bits (BigTIFF) a position or size is taken as
                // 0xFFFFFFFF: out of the handles' reach, never its low bits.
                const uint64_t bytes = dirCursor.count > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                                     : dirCursor.count * FieldTypeSize(dirCursor.type);
                v->jpegTablesPos = dirCursor.valuePos > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(dirCursor.valuePos);
                v->jpegTablesBytes = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
                break;
            }
            case kTagJpegInterchangeFormat: v->jpegInterchangeFormat = ReadLongValue(); break;
            case kTagJpegInterchangeFormatLength: v->jpegInterchangeFormatLength = ReadLongValue(); break;
            case kTagJpegProc: v->jpegProc = ReadShortValue(); break;
            default: break;
        }
    }
}

void CheckImageSides(const ImageLayout* r) {
    const uint32_t least = r->extended ? kMinExtendedImageSide : kMinImageSide;
    if (r->imageWidth < least || r->imageWidth > kMaxImageSide) RaiseBadTag(kTagImageWidth);
    if (r->imageLength < least || r->imageLength > kMaxImageSide) RaiseBadTag(kTagImageLength);
}

// BitsPerSample as the file stores it.
uint16_t FileBits(const ImageLayout* r) {
    return SampleDepthChanges(*r) ? r->fileBitsPerSample : r->bitsPerSample;
}

// Extended decoding reads some depths as others (ExtendedSampleBits): the
// rules below then see the depth the decoded rows are brought to, and the
// file's depth is kept for the decoders.
void AdoptFileDepth(ImageLayout* r) {
    if (!r->extended) return;
    const uint16_t fileBits = r->bitsPerSample;
    r->bitsPerSample = ExtendedSampleBits(r->photometric, fileBits);
    if (r->bitsPerSample != fileBits) r->fileBitsPerSample = fileBits;
}

void DeriveSamples(ImageLayout* r, const DirectoryValues& v) {
    AdoptFileDepth(r);
    if (r->bitsPerSample != 1 && r->bitsPerSample != 4 && r->bitsPerSample != 8) {
        RaiseBadValue(kTagBitsPerSample, r->bitsPerSample);
    }
    switch (r->photometric) {
        case kPhotometricWhiteIsZero:
        case kPhotometricBlackIsZero:
        case kPhotometricMask: r->colorSamples = 1; break;
        case kPhotometricPalette:
            if (!v.colorMapSeen) RaiseBadTag(kTagColorMap);
            r->colorSamples = 1;
            break;
        case kPhotometricRgb:
        case kPhotometricYCbCr:
        case kPhotometricCieLab:
            if (r->bitsPerSample != 8) RaiseError(RE_BAD_BITS_SAMPLES);
            r->colorSamples = 3;
            break;
        case kPhotometricCmyk:
            if (r->bitsPerSample != 8) RaiseError(RE_BAD_BITS_SAMPLES);
            r->colorSamples = 4;
            break;
        default: RaiseBadValue(kTagPhotometric, r->photometric);
    }
    if (r->samplesPerPixel < r->colorSamples) RaiseBadTag(kTagSamplesPerPixel);
    if (r->samplesPerPixel != r->colorSamples && r->bitsPerSample != 8) RaiseError(RE_EXTRA_SAMPLES_BITS);

    // The stored bits of a pixel must fit their 16-bit field: past 8191
    // samples of 8 bits they would wrap and describe rows smaller than the
    // stored ones.
    uint32_t storedBits = uint32_t{r->bitsPerSample} * r->samplesPerPixel;
    if (uint32_t{FileBits(r)} * r->samplesPerPixel > 0xFFFF) RaiseBadTag(kTagSamplesPerPixel);
    r->pixelBits = static_cast<uint16_t>(r->bitsPerSample * r->colorSamples);
    r->storedPixelBits = static_cast<uint16_t>(storedBits);
    r->outputPixelBits = r->colorSamples == 4 ? 24 : r->pixelBits;
}

void DeriveLayout(ImageLayout* r, const DirectoryValues& v) {
    bool planar = false;
    if (r->samplesPerPixel != 1) {
        if (v.planarConfiguration == kPlanarSeparate) {
            planar = true;
        } else if (v.planarConfiguration != kPlanarChunky) {
            RaiseBadTag(kTagPlanarConfiguration);
        }
    }
    if (planar) {
        r->planeUnitBits = r->bitsPerSample;
        r->storedPlaneUnitBits = r->bitsPerSample;
        r->planeCount = r->colorSamples;
        r->storedPlaneCount = r->samplesPerPixel;
    } else {
        r->planeUnitBits = r->pixelBits;
        r->storedPlaneUnitBits = r->storedPixelBits;
        r->planeCount = 1;
        r->storedPlaneCount = 1;
    }
}

void CheckCompression(ImageLayout* r, const DirectoryValues& v, const CodecTable& codecs) {
    const Codec* codec = FindCodec(codecs, r->compression);
    if (codec == nullptr || !CodecReads(*codec, r->extended)) {
        if (codec != nullptr && codec->standardRefusal != kUnknownToStandardSet &&
            codec->standardRefusal != kReadByStandardSet)
            RaiseError(codec->standardRefusal);
        RaiseBadValue(kTagCompression, static_cast<uint16_t>(r->compression));
    }
    if (codec->bilevelOnly && r->pixelBits != 1) RaiseError(RE_CCITT_NOT_BILEVEL);

    if (v.fillOrder == kFillOrderLsbFirst) {
        if (!codec->lsbFillOrder) RaiseError(RE_LSB_FILL_ORDER);
        r->lsbFillOrder = 1;
    } else if (v.fillOrder != kFillOrderMsbFirst) {
        RaiseBadValue(kTagFillOrder, v.fillOrder);
    }

    if (codec->t4Options) {
        if (v.t4Options & kT4TwoDimensional) {
            if (!r->extended) RaiseError(RE_CCITT_2D);
            r->t4TwoDimensional = 1;
        }
        r->t4FillBits = (v.t4Options & kT4FillBits) ? 1 : 0;
        if (v.t4Options & ~uint32_t{kT4TwoDimensional | kT4Uncompressed | kT4FillBits}) {
            RaiseBadValue(kTagT4Options, v.t4Options);
        }
    }

    if (codec->predictor) {
        if (v.predictor == kPredictorHorizontal) {
            r->predictor = 1;
        } else if (v.predictor != kPredictorNone) {
            RaiseBadTag(kTagPredictor);
        }
    }
}

bool IsJpeg(Compression compression) {
    return compression == Compression::kJpeg || compression == Compression::kJpegTables;
}

// What the JPEG decoder reads: 8-bit samples, a colour model whose samples
// libjpeg decodes as components, and of the old style only images whose
// JPEGInterchangeFormat holds the whole image's stream (other old-style
// layouts keep the refusal they have always had). A YCbCr stream is
// delivered as RGB, upsampled by libjpeg whatever its subsampling, so the
// layout is that of an RGB image: nothing of it is subsampled.
void CheckJpeg(ImageLayout* r, const DirectoryValues& v) {
    // No sample-depth step for JPEG streams: 16- and 2-bit ones keep the
    // refusal of their depth.
    if (SampleDepthChanges(*r)) RaiseBadValue(kTagBitsPerSample, r->fileBitsPerSample);
    if (r->bitsPerSample != 8 || r->photometric == kPhotometricPalette) RaiseError(RE_JPEG);
    // L*a*b* components come out of libjpeg as they were coded, as libtiff
    // takes them, and are converted as uncompressed L*a*b* is.
    if (r->photometric == kPhotometricCieLab && (r->planeCount > 1 || r->samplesPerPixel != 3)) RaiseError(RE_JPEG);
    if (r->photometric == kPhotometricYCbCr) {
        if (r->planeCount > 1 || r->samplesPerPixel != 3) RaiseError(RE_JPEG);
        r->photometric = kPhotometricRgb;
        r->jpegYCbCr = 1;
    }
    r->subsampleH = 1;
    r->subsampleV = 1;
    if (r->compression == Compression::kJpeg) {
        if (v.jpegInterchangeFormat == 0 || v.jpegProc != kJpegProcBaseline || r->planeCount > 1) RaiseError(RE_JPEG);
    } else {
        r->jpegTablesPos = v.jpegTablesPos;
        r->jpegTablesBytes = v.jpegTablesBytes;
    }
}

bool IsSubsamplingFactor(uint16_t f) {
    return f == 1 || f == 2 || f == 4;
}

void DeriveSubsampling(ImageLayout* r) {
    if (r->photometric == kPhotometricYCbCr && !r->jpegYCbCr) {
        if (!IsSubsamplingFactor(r->subsampleH) || !IsSubsamplingFactor(r->subsampleV)) {
            RaiseBadTag(kTagYCbCrSubSampling);
        }
    } else {
        r->subsampleH = 1;
        r->subsampleV = 1;
    }
    r->subsampled = (r->subsampleH == 1 && r->subsampleV == 1) ? 0 : 1;
}

bool IsTileSide(uint32_t side) {
    return side != 0 && side <= 0xFFFF;
}

// Some early writers of tiled images stored the tile offsets under
// StripOffsets (and the byte counts under StripByteCounts), with no
// TileOffsets. Such a directory is read as tiled when it has both tile
// sides and its StripOffsets count is the number of tiles the file stores
// (every plane, extra samples included); any other count is read as strips.
bool TilesUnderStripTags(const ImageLayout* r, const DirectoryValues& v) {
    if (!v.stripOffsetsSeen || v.tileOffsetsSeen || !v.tileWidthSeen || !v.tileLengthSeen) return false;
    if (!IsTileSide(r->chunkWidth) || !IsTileSide(r->chunkLength)) return false;
    const uint64_t across = (uint32_t{r->imageWidth} + r->chunkWidth - 1) / r->chunkWidth;
    const uint64_t down = (uint32_t{r->imageLength} - 1) / r->chunkLength + 1;
    return r->storedPlaneCount * across * down == v.stripOffsetsCount;
}

// The strips of separate planes lie plane after plane, so a RowsPerStrip that
// disagrees with the StripOffsets count would take each plane's strips from
// another plane's (a RowsPerStrip of 0x80000001 on 3 planes of 13 strips).
// When the count is a whole number of strips for every stored plane (or for
// the colour planes alone) and that number is not the one RowsPerStrip
// gives, the strip height is taken from the count where a single height
// gives that many strips; else the image is refused. Without RowsPerStrip
// the offsets are taken as they come (one strip a plane).
uint32_t PlanarRowsPerStrip(const ImageLayout* r, const DirectoryValues& v, uint32_t rowsPerStrip) {
    const uint32_t length = r->imageLength;
    const uint32_t strips = (length + rowsPerStrip - 1) / rowsPerStrip;
    const uint32_t count = v.stripOffsetsCount;
    if (!v.rowsPerStripSeen || r->storedPlaneCount < 2 || count == r->storedPlaneCount * strips ||
        count == r->planeCount * strips) {
        return rowsPerStrip;
    }
    uint32_t perPlane = 0;
    if (count % r->storedPlaneCount == 0) {
        perPlane = count / r->storedPlaneCount;
    } else if (count % r->planeCount == 0) {
        perPlane = count / r->planeCount;
    } else {
        return rowsPerStrip;
    }
    // The heights that give perPlane strips run from ceil(length / perPlane)
    // to floor((length - 1) / (perPlane - 1)).
    if (perPlane == 0 || perPlane > length) RaiseBadTag(kTagRowsPerStrip);
    const uint32_t lowest = (length + perPlane - 1) / perPlane;
    const uint32_t highest = perPlane == 1 ? length : (length - 1) / (perPlane - 1);
    if (lowest != highest) RaiseBadTag(kTagRowsPerStrip);
    return lowest;
}

void DeriveChunkGrid(ImageLayout* r, const DirectoryValues& v) {
    if (v.stripOffsetsSeen && !TilesUnderStripTags(r, v)) {
        r->tiled = 0;
        uint32_t rowsPerStrip = v.rowsPerStrip;
        if (rowsPerStrip == 0) RaiseBadTag(kTagRowsPerStrip);
        if (rowsPerStrip > r->imageLength) rowsPerStrip = r->imageLength;
        rowsPerStrip = PlanarRowsPerStrip(r, v, rowsPerStrip);
        r->chunkWidth = r->imageWidth;
        r->chunkLength = rowsPerStrip;
        r->chunksAcross = 1;
        r->paddedWidth = r->imageWidth;
        r->lastChunkRows = (uint32_t{r->imageLength} - 1) % rowsPerStrip + 1;
    } else if (v.stripOffsetsSeen || v.tileOffsetsSeen) {
        r->tiled = 1;
        if (!IsTileSide(r->chunkWidth)) RaiseBadTag(kTagTileWidth);
        if (!IsTileSide(r->chunkLength)) RaiseBadTag(kTagTileLength);
        r->chunksAcross = (r->imageWidth + r->chunkWidth - 1) / r->chunkWidth;
        r->paddedWidth = r->chunksAcross * r->chunkWidth;
        r->lastChunkRows = r->chunkLength;
    } else {
        RaiseBadTag(kTagStripOffsets);
    }
    // At most 32752 down and across and 4 planes: the product fits 32 bits.
    r->chunksDown = (uint32_t{r->imageLength} - 1) / r->chunkLength + 1;
    r->chunksPerPlane = r->chunksDown * r->chunksAcross;
    r->chunkCount = r->planeCount * r->chunksPerPlane;

    if (r->chunkWidth % r->subsampleH != 0 || r->chunkLength % r->subsampleV != 0 ||
        r->lastChunkRows % r->subsampleV != 0) {
        RaiseError(RE_YCBCR_SUBSAMPLING);
    }
}

// Bytes of a chunk row of `bitsPerPixel`-bit pixels. The pipeline keeps chunk
// row sizes in 16 bits, so a longer row is refused, naming the width of the
// chunk (ImageWidth for strips, TileWidth for tiles).
uint32_t ChunkRowBytes(const ImageLayout* r, uint32_t bitsPerPixel) {
    // Both factors are at most 65535, so the product fits 32 bits.
    uint32_t bytes = (bitsPerPixel * r->chunkWidth + 7) / 8;
    if (bytes > kMaxRowBytes) RaiseBadTag(r->tiled ? kTagTileWidth : kTagImageWidth);
    return bytes;
}

// The rows the decoders deliver at the file's depth: a 16-bit sample
// takes two bytes where the pipeline keeps one (every sample of a
// subsampled unit too), a 2-bit one half of a 4-bit one. The 16-bit rows
// are held to the same 16-bit size as every other row.
void DeriveFileRowSizes(ImageLayout* r) {
    r->fileChunkRowBytes = r->storedChunkRowBytes;
    r->fileUnitRowBytes = r->storedUnitRowBytes;
    if (!SampleDepthChanges(*r)) return;
    const uint32_t fileBits = uint32_t{r->storedPlaneUnitBits} / r->bitsPerSample * r->fileBitsPerSample;
    r->fileChunkRowBytes = ChunkRowBytes(r, fileBits);
    if (!r->subsampled) {
        r->fileUnitRowBytes = r->fileChunkRowBytes;
    } else {
        r->fileUnitRowBytes = r->storedUnitRowBytes * 2;
        if (r->fileUnitRowBytes > kMaxRowBytes) RaiseBadTag(r->tiled ? kTagTileWidth : kTagImageWidth);
    }
}

void DeriveRowSizes(ImageLayout* r) {
    r->storedChunkRowBytes = ChunkRowBytes(r, r->storedPlaneUnitBits);
    r->chunkRowBytes = ChunkRowBytes(r, r->planeUnitBits);
    r->outputChunkRowBytes = ChunkRowBytes(r, r->outputPixelBits);

    uint32_t h = r->subsampleH;
    uint32_t v = r->subsampleV;
    if (!r->subsampled) {
        r->unitChunkWidth = r->chunkWidth;
        r->unitChunkLength = r->chunkLength;
        r->unitLastChunkRows = r->lastChunkRows;
        r->storedUnitRowBytes = r->storedChunkRowBytes;
        r->unitRowBytes = r->chunkRowBytes;
    } else {
        r->unitChunkWidth = r->chunkWidth / h;
        r->unitChunkLength = r->chunkLength / v;
        r->unitLastChunkRows = r->lastChunkRows / v;
        if (r->planeCount == 1) {
            // A unit holds at most V times the bytes of its H stored pixels,
            // so with the stored chunk row within 16 bits these fit easily.
            r->storedUnitRowBytes = ((uint32_t{r->samplesPerPixel} - 2) * h * v + 2) * r->unitChunkWidth;
            r->unitRowBytes = (h * v + 2) * r->unitChunkWidth;
        } else {
            r->unitRowBytes = r->chunkRowBytes / h;
            r->storedUnitRowBytes = r->unitRowBytes;
        }
    }
    // chunksAcross × chunkWidth is below 98304 and a pixel's stored bytes
    // within a chunk row below 65536 / chunkWidth, so neither product wraps.
    r->unitRowBytesAcross = r->storedUnitRowBytes * r->chunksAcross;
    r->outputRowBytes = r->outputChunkRowBytes * r->chunksAcross;
    DeriveFileRowSizes(r);
}

// An old-style JPEG image whose JPEGInterchangeFormat holds the stream of
// the whole image, its strips (or tiles) all lying inside that stream, is
// read as one strip of the image at JPEGInterchangeFormat. Other layouts
// (the stream's header there and its data in the strips, tables only in
// the JPEG*Tables fields) keep their refusal.
void UseInterchangeFormat(ImageLayout* r, const DirectoryValues& v) {
    const uint32_t start = v.jpegInterchangeFormat;
    const uint64_t end = uint64_t{start} + v.jpegInterchangeFormatLength;
    for (uint32_t i = 0; i < r->chunkCount; ++i)
        if (r->chunkOffsets[i] < start || r->chunkOffsets[i] >= end) RaiseError(RE_JPEG);
    r->chunkOffsets[0] = start;
    r->tiled = 0;
    r->chunkWidth = r->imageWidth;
    r->chunkLength = r->imageLength;
    r->chunksAcross = 1;
    r->chunksDown = 1;
    r->paddedWidth = r->imageWidth;
    r->lastChunkRows = r->imageLength;
    r->chunksPerPlane = 1;
    r->chunkCount = 1;
}

void LoadChunkOffsets(ImageLayout* r, const DirectoryValues& v) {
    // Tiny tiles on a large image can ask for more than 4 GB of offsets:
    // such a block can never be obtained, so it is refused as out of memory
    // before its size wraps.
    if (r->chunkCount > 0xFFFFFFFFu / 4) RaiseError(RE_NO_MEMORY);
    r->chunkOffsets = static_cast<uint32_t*>(AllocBlock(4 * r->chunkCount));
    // StripOffsets holds the offsets whenever it is present, of tiles too.
    FileSeekWide(v.stripOffsetsSeen ? v.stripOffsetsPos : v.tileOffsetsPos);
    ReadLongValues(r->chunkOffsets, r->chunkCount, v.stripOffsetsSeen ? v.stripOffsetsType : v.tileOffsetsType);
    if (r->bigTiff) {
        // A chunk beyond the handles' reach is refused when it is read. Each
        // such offset becomes the first position out of reach, so that no
        // position inside its chunk, added to it, can wrap round 32 bits.
        for (uint32_t i = 0; i < r->chunkCount; ++i)
            if (r->chunkOffsets[i] > kMaxFilePosition) r->chunkOffsets[i] = kMaxFilePosition + 1;
    }
}

// The ColorMap holds all red values, then all green, then all blue, 16 bits
// each; the host's palette takes the high byte of each in planes of 256.
// Some writers stored 8-bit values in the 16-bit entries: when every entry
// the image uses is below 256, the map is taken as 8-bit and the palette
// gets the values themselves (a map of high bytes would be all black).
void LoadColorMap(const ImageLayout* r, const DirectoryValues& v, uint8_t* palette) {
    FileSeekWide(v.colorMapPos);
    std::memset(palette, 0, 768);
    uint32_t entries = uint32_t{1} << FileBits(r);
    uint16_t values[768];
    uint16_t highBits = 0;
    for (uint32_t plane = 0; plane < 3; ++plane) {
        for (uint32_t i = 0; i < entries; ++i) {
            values[256 * plane + i] = ReadU16();
            highBits |= values[256 * plane + i];
        }
    }
    const uint32_t shift = highBits > 0xFF ? 8 : 0;
    for (uint32_t plane = 0; plane < 3; ++plane) {
        for (uint32_t i = 0; i < entries; ++i) palette[256 * plane + i] = values[256 * plane + i] >> shift & 0xFF;
    }
}

// floor(a × 256 / b) for b > 0, saturated to INT32_MAX; exact for any a.
int32_t ScaledQuotient(uint64_t a, uint64_t b) {
    uint64_t q = a / b;
    uint64_t rem = a % b;
    if (q >= (uint64_t{1} << 23)) return INT32_MAX;
    // Eight steps of binary long division give the fraction's 8 bits.
    for (int i = 0; i < 8; ++i) {
        q <<= 1;
        if (rem >= b - rem) {  // 2 × rem >= b, without forming 2 × rem
            rem -= b - rem;
            q |= 1;
        } else {
            rem <<= 1;
        }
    }
    return static_cast<int32_t>(q);
}

// 512 − floor(n × 512 / d): n × 512 fits 64 bits; the quotient is capped so
// the difference stays within 32 bits.
int32_t TwoMinusTwice(uint32_t n, uint32_t d) {
    uint64_t q = (uint64_t{n} * 512) / d;
    if (q > uint64_t{INT32_MAX}) q = INT32_MAX;
    return static_cast<int32_t>(512 - static_cast<int64_t>(q));
}

}  // namespace

uint16_t ExtendedSampleBits(uint32_t photometric, uint32_t bitsPerSample) {
    switch (photometric) {
        case kPhotometricWhiteIsZero:
        case kPhotometricBlackIsZero:
            if (bitsPerSample == 2) return 4;
            if (bitsPerSample == 16) return 8;
            break;
        case kPhotometricPalette:
            if (bitsPerSample == 2) return 4;
            break;
        case kPhotometricRgb:
        case kPhotometricCmyk:
        case kPhotometricYCbCr:
            if (bitsPerSample == 16) return 8;
            break;
        default: break;
    }
    return static_cast<uint16_t>(bitsPerSample);
}

void SetupYCbCrFactors(ImageLayout* layout, const uint32_t words[6]) {
    uint32_t w[6] = {words[0], words[1], words[2], words[3], words[4], words[5]};
    for (uint32_t word : w) {
        if (word == 0) {
            // Luma weights of about a third each.
            const uint32_t replacement[6] = {85, 256, 85, 256, 86, 256};
            std::memcpy(w, replacement, sizeof w);
            break;
        }
    }
    uint32_t nR = w[0], dR = w[1], nG = w[2], dG = w[3], nB = w[4], dB = w[5];
    layout->crToRed = TwoMinusTwice(nR, dR);
    layout->cbToBlue = TwoMinusTwice(nB, dB);
    layout->yToGreen = ScaledQuotient(dG, nG);
    layout->redToGreen = ScaledQuotient(uint64_t{nR} * dG, uint64_t{dR} * nG);
    layout->blueToGreen = ScaledQuotient(uint64_t{nB} * dG, uint64_t{dB} * nG);
}

void InterpretDirectory(ImageLayout* layout, uint32_t handle, uint16_t imageNumber, uint8_t* palette,
                        const CodecTable& codecs) {
    std::memset(layout, 0, sizeof *layout);
    layout->photometric = kPhotometricBlackIsZero;
    layout->bitsPerSample = 1;
    layout->samplesPerPixel = 1;
    layout->compression = Compression::kNone;
    layout->subsampleH = 2;
    layout->subsampleV = 2;
    layout->extended = ExtendedDecoding() ? 1 : 0;
    DirectoryValues values;

    CheckHeader(handle);
    layout->byteOrder = tiffFile.byteOrder;
    layout->bigTiff = tiffFile.bigTiff;
    SelectDirectory(imageNumber);
    ReadEntries(layout, &values);

    CheckImageSides(layout);
    DeriveSamples(layout, values);
    DeriveLayout(layout, values);
    CheckCompression(layout, values, codecs);
    if (IsJpeg(layout->compression)) CheckJpeg(layout, values);
    DeriveSubsampling(layout);
    DeriveChunkGrid(layout, values);
    if (layout->compression == Compression::kJpeg) {
        LoadChunkOffsets(layout, values);
        UseInterchangeFormat(layout, values);
        DeriveRowSizes(layout);
    } else {
        DeriveRowSizes(layout);
        LoadChunkOffsets(layout, values);
    }
    if (layout->photometric == kPhotometricPalette) LoadColorMap(layout, values, palette);
    if (layout->photometric == kPhotometricYCbCr) SetupYCbCrFactors(layout, layout->lumaWords);
}

void ReleaseLayoutBlocks(ImageLayout* layout) {
    if (layout->chunkOffsets) FreeBlock(layout->chunkOffsets);
    layout->chunkOffsets = nullptr;
}

}  // namespace vt
