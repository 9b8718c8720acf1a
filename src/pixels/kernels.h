// The forms of the decoding loops: the vector level and the loops written
// in more than one form for the same result. The module chooses them once
// at its load, from cpuid and the target's width; RDReadHeader copies the
// choice into each reader, and the pixel code reads the reader's copy only,
// so a conversion keeps its forms to the end and tests choose forms for a
// reader of their own (pixels/kernels_test.h for the readers of a scope).
#pragma once

#include <cstdint>

namespace vt {

struct Kernels {
    // kSimd* (pixels/simd.h): each vector loop runs its widest form up to
    // this level, then its plain form.
    uint32_t simdLevel;
    // Nonzero: the LZW batches decode codes with 32-bit values only, as on
    // 32-bit targets, where the batches take SSE2 when simdLevel has it;
    // else with 64-bit ones.
    uint32_t lzwNarrowBatch;
    // Nonzero: the CCITT row decoder keeps its bits in a 32-bit
    // accumulator, as on 32-bit targets, else in a 64-bit one.
    uint32_t ccittNarrowReader;
    // Nonzero: the AVX2 planes interleave builds each 32 bytes of output
    // from loads of its own (the eight vector registers of 32-bit targets),
    // else it keeps its shuffles in registers (pixels/convert.cpp).
    uint32_t interleaveNarrowSteps;
    // Nonzero: Deflate chunks that fit the budget are decoded whole by
    // libdeflate, the others row by row by zlib; zero: every chunk by zlib.
    uint32_t deflateWholeChunks;
};

// The module's choice: the widest vector level the processor has, the
// narrow forms on 32-bit targets, whole Deflate chunks. Each form of a
// group delivers the same rows and codes as the others.
const Kernels& LoadedKernels();

}  // namespace vt
