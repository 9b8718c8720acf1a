// ImageLayout: what the directory interpretation finds out about one image:
// its description (size, colour model, sample layout, compression and its
// options), the grid of strips or tiles its pixel data lies in (chunks),
// the byte sizes of chunk rows before and after conversion, the file
// offsets of all chunks, the resolution and the YCbCr factors. Filled by
// InterpretDirectory (tiff/interpret.cpp), which also loads a palette
// image's colour map into the host's buffer; read, never written, by the
// conversion (pixels/reader.h) that holds it.
#pragma once

#include <cstdint>

#include "tiff/tags.h"

namespace vt {

struct ImageLayout {
    // Image description.
    uint32_t byteOrder;
    uint16_t imageWidth;
    uint16_t imageLength;
    uint16_t photometric;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t colorSamples;
    uint16_t pixelBits;
    uint16_t outputPixelBits;
    uint16_t storedPixelBits;
    uint16_t planeUnitBits;
    uint16_t storedPlaneUnitBits;
    uint16_t planeCount;
    uint16_t storedPlaneCount;
    Compression compression;
    uint32_t predictor;  // 1: horizontal differencing to undo (Predictor 2)
    uint32_t lsbFillOrder;
    uint32_t t4FillBits;
    // 1 when T4Options marks Compression 3 two-dimensional (read by extended
    // decoding only).
    uint32_t t4TwoDimensional;
    // 1 when extended decoding was on as the directory was interpreted; the
    // conversion keeps that choice to its end.
    uint32_t extended;
    // Extended decoding reads 16-bit samples as 8-bit ones (their high
    // bytes) and 2-bit samples as 4-bit ones: then this is BitsPerSample as
    // the file stores it, while bitsPerSample and every size derived from it
    // describe the rows after that step, and only the decoders and the
    // predictor see the file's depth, in rows of fileChunkRowBytes or
    // fileUnitRowBytes. 0 when the depth does not change.
    uint16_t fileBitsPerSample;
    // 1 for a BigTIFF file: its chunk offsets beyond the handles' reach are
    // refused where a chunk is read (SetCurrentFile).
    uint32_t bigTiff;

    // Chunk geometry and row sizes.
    uint32_t tiled;
    uint32_t chunkWidth;
    uint32_t chunkLength;
    uint32_t paddedWidth;
    uint32_t lastChunkRows;
    uint32_t chunksAcross;
    uint32_t chunksDown;
    uint32_t chunksPerPlane;
    uint32_t chunkCount;
    uint32_t subsampled;
    uint16_t subsampleH;
    uint16_t subsampleV;
    uint32_t unitChunkWidth;
    uint32_t unitChunkLength;
    uint32_t unitLastChunkRows;
    uint32_t storedChunkRowBytes;
    uint32_t chunkRowBytes;
    uint32_t unitRowBytes;
    uint32_t storedUnitRowBytes;
    uint32_t unitRowBytesAcross;
    uint32_t outputRowBytes;
    uint32_t outputChunkRowBytes;
    // A decoded chunk row and unit row at the file's depth: the stored sizes
    // above unless the sample depth changes.
    uint32_t fileChunkRowBytes;
    uint32_t fileUnitRowBytes;

    // The file offset of every chunk, plane by plane: a block of its own,
    // released with ReleaseLayoutBlocks.
    uint32_t* chunkOffsets;

    uint16_t resolutionUnit;
    uint32_t xResolution;
    uint32_t yResolution;

    // JPEG: where JPEGTables lies (0 bytes when absent), and for JPEG
    // streams that hold YCbCr, that the decoder delivers them as RGB (the
    // layout is then that of an RGB image, photometric included).
    uint32_t jpegTablesPos;
    uint32_t jpegTablesBytes;
    uint32_t jpegYCbCr;
    // YCbCr factors, fixed point with 8 fractional bits.
    int32_t cbToBlue;
    int32_t crToRed;
    int32_t yToGreen;
    int32_t redToGreen;
    int32_t blueToGreen;

    // Colour fields that only extended decoding applies, as the file gives
    // them: numerator, denominator pairs of RATIONAL (or SRATIONAL) values,
    // each with the type it was stored as (0 when the tag is absent or not
    // of those types with enough values). YCbCrCoefficients (3 values),
    // ReferenceBlackWhite (6) and, for CIE L*a*b*, WhitePoint (2).
    uint16_t lumaType;
    uint16_t referenceType;
    uint16_t whitePointType;
    uint32_t lumaWords[6];
    uint32_t referenceWords[12];
    uint32_t whitePointWords[4];
};

// Whether decoded rows change depth before the rest of the pipeline sees
// them (16-bit samples to 8, 2-bit to 4).
inline bool SampleDepthChanges(const ImageLayout& layout) {
    return layout.fileBitsPerSample != 0;
}

}  // namespace vt
