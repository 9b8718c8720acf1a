#include "pixels/sample_depth.h"

#include "pixels/simd.h"
#include "tiff/file.h"
#include "tiff/tags.h"

namespace vt {
namespace {

#if defined(VT_SIMD_X86)
// 16 samples a step: the high byte of each 16-bit lane (Intel order: the
// byte above; Motorola order: the byte below), packed.
template <bool kMotorola>
VT_SSE2 uint32_t NarrowSse2(const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    uint32_t i = 0;
    for (; outBytes - i >= 16; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16));
        if (kMotorola) {
            a = _mm_and_si128(a, low);
            b = _mm_and_si128(b, low);
        } else {
            a = _mm_srli_epi16(a, 8);
            b = _mm_srli_epi16(b, 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    return i;
}
#endif

// kVector: SSE2 first, where the build has it.
template <bool kMotorola, bool kVector>
void Narrow16(const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    uint32_t i = 0;
#if defined(VT_SIMD_X86)
    if (kVector) i = NarrowSse2<kMotorola>(in, out, outBytes);
#endif
    const uint32_t high = kMotorola ? 0 : 1;
    for (; i < outBytes; ++i) out[i] = in[2 * i + high];
}

// Four 2-bit samples of a byte as two bytes of two 4-bit ones each.
struct WideningTable {
    uint8_t pair[256][2];
};

constexpr WideningTable MakeWidening(uint32_t factor) {
    WideningTable t{};
    for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t s0 = b >> 6, s1 = (b >> 4) & 3, s2 = (b >> 2) & 3, s3 = b & 3;
        t.pair[b][0] = static_cast<uint8_t>((s0 * factor) << 4 | (s1 * factor));
        t.pair[b][1] = static_cast<uint8_t>((s2 * factor) << 4 | (s3 * factor));
    }
    return t;
}

constexpr WideningTable kGreyWidening = MakeWidening(5);
constexpr WideningTable kIndexWidening = MakeWidening(1);

// A row of w pixels takes (w + 1) / 2 bytes at 4 bits and (w + 3) / 4 at 2,
// so its last 2-bit byte may give one 4-bit byte more than the row has.
void Widen(const WideningTable& t, const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    const uint32_t pairs = outBytes / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        out[2 * i] = t.pair[in[i]][0];
        out[2 * i + 1] = t.pair[in[i]][1];
    }
    if (outBytes % 2) out[outBytes - 1] = t.pair[in[pairs]][0];
}

}  // namespace

void NarrowIntel16(const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    Narrow16<false, false>(in, out, outBytes);
}

void NarrowMotorola16(const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    Narrow16<true, false>(in, out, outBytes);
}

void NarrowIntel16Sse2(const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    Narrow16<false, true>(in, out, outBytes);
}

void NarrowMotorola16Sse2(const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    Narrow16<true, true>(in, out, outBytes);
}

void WidenGrey2(const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    Widen(kGreyWidening, in, out, outBytes);
}

void WidenIndex2(const uint8_t* in, uint8_t* out, uint32_t outBytes) {
    Widen(kIndexWidening, in, out, outBytes);
}

void ChooseDepthChange(TiffReader* reader) {
    reader->changeDepth = nullptr;
    if (!SampleDepthChanges(reader->layout)) return;
    if (reader->layout.fileBitsPerSample == 16) {
        const bool motorola = reader->layout.byteOrder == kMotorolaOrder;
        if (reader->kernels.simdLevel >= kSimdSse2)
            reader->changeDepth = motorola ? NarrowMotorola16Sse2 : NarrowIntel16Sse2;
        else reader->changeDepth = motorola ? NarrowMotorola16 : NarrowIntel16;
    } else {
        reader->changeDepth = reader->layout.photometric == kPhotometricPalette ? WidenIndex2 : WidenGrey2;
    }
}

}  // namespace vt
