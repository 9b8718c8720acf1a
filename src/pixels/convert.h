// Sample converters: rebuild a band in the delivered layout where the
// stored layout differs (extra samples, separate planes, CMYK, subsampled
// YCbCr). Chosen by index from a constant table.
#pragma once

#include <cstdint>

#include "pixels/reader.h"

namespace vt {

// TiffReader::sampleConverter: the index of a converter in
// kSampleConverters, named after it.
enum class SampleConverter : uint16_t {
    kUnexpected = 0,
    kExtractFirstSample = 1,
    kCopyColourSkipExtra = 2,
    kInterleavePlanes = 3,
    kPlanarCmykToRgb = 4,
    kChunkyCmykToRgb = 5,
    kExpandPlanarYCbCr = 6,
    kExpandChunkyYCbCr = 7,
};
constexpr uint32_t kConverterCount = 8;

// Indexed by TiffReader::sampleConverter.
extern const ConvertSamplesFn kSampleConverters[kConverterCount];

// The converter a SampleConverter names.
inline ConvertSamplesFn SampleConverterFn(SampleConverter converter) {
    return kSampleConverters[static_cast<uint16_t>(converter)];
}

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
