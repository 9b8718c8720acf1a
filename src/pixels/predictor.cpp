#include "pixels/predictor.h"

#include "pixels/simd.h"
#include "tiff/file.h"

namespace vt {

void ChoosePredictorUndo(TiffReader* reader) {
    if (!reader->layout.predictor) {
        reader->undoPredictor = UndoPredictorNone;
        return;
    }
    if (reader->layout.fileBitsPerSample == 16) {
        reader->undoPredictor = reader->layout.byteOrder == kMotorolaOrder ? UndoPredictorMotorola16
                                                                           : UndoPredictorIntel16;
        return;
    }
    if (reader->layout.fileBitsPerSample == 2) {
        reader->undoPredictor = UndoPredictor2Bit;
        return;
    }
    switch (reader->layout.storedPlaneUnitBits) {
        case 1: reader->undoPredictor = UndoPredictor1Bit; break;
        case 4: reader->undoPredictor = UndoPredictor4Bit; break;
        case 8:
            reader->undoPredictor = reader->kernels.simdLevel >= kSimdSsse3 ? UndoPredictor8BitSsse3
                                                                            : UndoPredictor8Bit;
            break;
        default:  // chunky 8-bit pixels of several samples
            reader->undoPredictor = reader->kernels.simdLevel >= kSimdSsse3 ? UndoPredictorStrideSsse3
                                                                            : UndoPredictorStride;
            break;
    }
}

void UndoPredictorNone(uint8_t*, uint32_t, uint32_t) {
}

// A difference bit of 1 means "not the same as the pixel before".
void UndoPredictor1Bit(uint8_t* row, uint32_t width, uint32_t) {
    if (width < 2) return;
    uint32_t previous = row[0] >> 7;
    for (uint32_t i = 1; i < width; ++i) {
        uint8_t mask = static_cast<uint8_t>(0x80u >> (i & 7));
        uint8_t& byte = row[i >> 3];
        if (previous) byte ^= mask;
        previous = (byte & mask) ? 1 : 0;
    }
}

// Four samples a byte, the first in the top bits; only the row's pixels are
// summed.
void UndoPredictor2Bit(uint8_t* row, uint32_t width, uint32_t) {
    uint32_t previous = 0;
    for (uint32_t i = 0; i < width; ++i) {
        uint8_t& byte = row[i >> 2];
        const uint32_t shift = 6 - 2 * (i & 3);
        previous = ((byte >> shift) + previous) & 3;
        byte = static_cast<uint8_t>((byte & ~(3u << shift)) | previous << shift);
    }
}

void UndoPredictor4Bit(uint8_t* row, uint32_t width, uint32_t) {
    uint32_t previous = 0;
    uint32_t bytes = (width + 1) / 2;
    for (uint32_t i = 0; i < bytes; ++i) {
        uint32_t high = ((row[i] >> 4) + previous) & 0x0F;
        uint32_t low = ((row[i] & 0x0F) + high) & 0x0F;
        previous = low;
        row[i] = static_cast<uint8_t>(high << 4 | low);
    }
}

namespace {

#if defined(VT_SIMD_X86)
// The running sums of kSamples interleaved samples, a block of 16 bytes
// (15 for three samples) at a time: shifts and adds sum each block within
// itself, and the last pixel of the block before, spread over the block
// by one shuffle, is added to it, so blocks follow each other at a few
// cycles. Each block's input is loaded before the block before it is
// stored, since a 15-byte block's store reaches the next block's first
// byte. Returns the bytes done, a whole number of pixels, the last of
// which the plain loop goes on from.
template <uint32_t kSamples>
struct SumShuffle {
    alignas(16) uint8_t last[16];  // the block's last pixel, spread
};

template <uint32_t kSamples>
constexpr SumShuffle<kSamples> MakeSumShuffle() {
    constexpr uint32_t kBlock = 16 / kSamples * kSamples;
    SumShuffle<kSamples> s{};
    for (uint32_t i = 0; i < 16; ++i)
        s.last[i] = static_cast<uint8_t>(i < kBlock ? kBlock - kSamples + i % kSamples : 0x80);
    return s;
}

template <uint32_t kSamples>
VT_SSSE3 uint32_t UndoSumsSsse3(uint8_t* row, uint32_t bytes) {
    constexpr uint32_t kBlock = 16 / kSamples * kSamples;
    static constexpr SumShuffle<kSamples> kShuffle = MakeSumShuffle<kSamples>();
    if (bytes < kBlock + 16) return 0;
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffle.last));
    __m128i carry = _mm_setzero_si128();
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    uint32_t i = 0;
    for (; bytes - i >= kBlock + 16; i += kBlock) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + kBlock));
        x = _mm_add_epi8(x, _mm_slli_si128(x, kSamples));
        if constexpr (2 * kSamples < kBlock) x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * kSamples));
        if constexpr (4 * kSamples < kBlock) x = _mm_add_epi8(x, _mm_slli_si128(x, 4 * kSamples));
        if constexpr (8 * kSamples < kBlock) x = _mm_add_epi8(x, _mm_slli_si128(x, 8 * kSamples));
        x = _mm_add_epi8(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
        carry = _mm_shuffle_epi8(x, last);
        x = next;
    }
    // The next block's bytes as they were: the last store may have reached
    // its first one.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), x);
    return i;
}
#endif

// The bytes done by the vector loop (kVector: SSSE3, where the build has
// it), a whole number of pixels; 0 without one.
template <uint32_t kSamples, bool kVector>
uint32_t UndoSumsWide(uint8_t* row, uint32_t width) {
#if defined(VT_SIMD_X86)
    if (kVector) return UndoSumsSsse3<kSamples>(row, width * kSamples);
#endif
    (void)row;
    (void)width;
    return 0;
}

template <bool kVector>
void Undo8BitOf(uint8_t* row, uint32_t width) {
    uint32_t i = 1;
    if (width > 1) {
        const uint32_t done = UndoSumsWide<1, kVector>(row, width);
        if (done > 0) i = done;
    }
    for (; i < width; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
}

}  // namespace

void UndoPredictor8Bit(uint8_t* row, uint32_t width, uint32_t) {
    Undo8BitOf<false>(row, width);
}

void UndoPredictor8BitSsse3(uint8_t* row, uint32_t width, uint32_t) {
    Undo8BitOf<true>(row, width);
}

namespace {

// The running sum of each sample stays in a register: the plain byte loop
// instead reloads each sum from the byte it stored a pixel earlier, a chain
// through memory that costs several cycles per byte.
template <uint32_t kSamples, bool kVector>
void UndoStrideOf(uint8_t* row, uint32_t width) {
    // The vector loop's last pixel is where the plain loop goes on.
    const uint32_t done = UndoSumsWide<kSamples, kVector>(row, width) / kSamples;
    if (done > 0) {
        row += static_cast<size_t>(done - 1) * kSamples;
        width -= done - 1;
    }
    uint8_t sum[kSamples];
    for (uint32_t j = 0; j < kSamples; ++j) sum[j] = row[j];
    uint8_t* const end = row + static_cast<size_t>(width) * kSamples;
    for (uint8_t* p = row + kSamples; p != end; p += kSamples) {
        for (uint32_t j = 0; j < kSamples; ++j) {
            sum[j] = static_cast<uint8_t>(sum[j] + p[j]);
            p[j] = sum[j];
        }
    }
}

// The usual strides (RGB, RGB with one extra sample, grey with one) have
// loops of their own.
template <bool kVector>
void UndoStride(uint8_t* row, uint32_t width, uint32_t samplesPerPixel) {
    if (width < 2) return;
    switch (samplesPerPixel) {
        case 2: return UndoStrideOf<2, kVector>(row, width);
        case 3: return UndoStrideOf<3, kVector>(row, width);
        case 4: return UndoStrideOf<4, kVector>(row, width);
        default: break;
    }
    uint32_t s = samplesPerPixel;
    uint32_t end = (width - 1) * s;
    for (uint32_t i = 0; i < end; ++i) row[i + s] = static_cast<uint8_t>(row[i + s] + row[i]);
}

}  // namespace

void UndoPredictorStride(uint8_t* row, uint32_t width, uint32_t samplesPerPixel) {
    UndoStride<false>(row, width, samplesPerPixel);
}

void UndoPredictorStrideSsse3(uint8_t* row, uint32_t width, uint32_t samplesPerPixel) {
    UndoStride<true>(row, width, samplesPerPixel);
}

namespace {

// The 16-bit values of a row, stored in the file's byte order: each sums with
// the one samplesPerPixel values before it, modulo 65536.
template <bool kMotorola>
void UndoSums16(uint8_t* row, uint32_t width, uint32_t samplesPerPixel) {
    if (width < 2) return;
    const uint32_t hi = kMotorola ? 0 : 1, lo = 1 - hi;
    const uint32_t stride = 2 * samplesPerPixel;
    const uint32_t end = 2 * width * samplesPerPixel;
    for (uint32_t i = stride; i < end; i += 2) {
        const uint32_t sum = (uint32_t{row[i + hi]} << 8 | row[i + lo]) +
                             (uint32_t{row[i - stride + hi]} << 8 | row[i - stride + lo]);
        row[i + hi] = static_cast<uint8_t>(sum >> 8);
        row[i + lo] = static_cast<uint8_t>(sum);
    }
}

}  // namespace

// samplesPerPixel: the samples of one pixel within the stored plane (1 for
// separate planes).
void UndoPredictorIntel16(uint8_t* row, uint32_t width, uint32_t samplesPerPixel) {
    UndoSums16<false>(row, width, samplesPerPixel);
}

void UndoPredictorMotorola16(uint8_t* row, uint32_t width, uint32_t samplesPerPixel) {
    UndoSums16<true>(row, width, samplesPerPixel);
}

}  // namespace vt
