// Sample converters: rebuild a band in the delivered layout where the
// stored layout differs (extra samples, separate planes, CMYK, subsampled
// YCbCr). Chosen by index from a constant table.
#pragma once

#include <cstdint>

#include "pixels/reader.h"

namespace vt {

// TiffReader::sampleConverter: the index of a converter in
// kSampleConverters, named after it.
enum : uint16_t {
    kConverterUnexpected = 0,
    kConverterExtractFirstSample = 1,
    kConverterCopyColourSkipExtra = 2,
    kConverterInterleavePlanes = 3,
    kConverterPlanarCmykToRgb = 4,
    kConverterChunkyCmykToRgb = 5,
    kConverterExpandPlanarYCbCr = 6,
    kConverterExpandChunkyYCbCr = 7,
    kConverterCount = 8
};

// Indexed by TiffReader::sampleConverter.
extern const ConvertSamplesFn kSampleConverters[kConverterCount];

void ConvertUnexpected(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t);
void ExtractFirstSample(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t);
void CopyColourSkipExtra(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t);
void InterleavePlanes(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t);
void PlanarCmykToRgb(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t);
void ChunkyCmykToRgb(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t);
void ExpandPlanarYCbCr(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t);
void ExpandChunkyYCbCr(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t);

// The AVX2 planes interleave by register count: on 64-bit targets it keeps
// its nine shuffles in registers and joins the two halves of each step at
// the end; on 32-bit ones, with eight vector registers, that would load
// every plane three times a step, so each 32 bytes of output are built
// from loads of their own instead. The reader's kernels choose
// (interleaveNarrowSteps, set for the target's width); tests and the fuzz
// harness run both forms.

// R, G, B of one C, M, Y, K sample set.
void CmykToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t rgb[3]);

}  // namespace vt
