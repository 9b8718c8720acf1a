// The vector instructions the pixel loops may use. Both builds compile every
// x86 vector loop (the 32-bit DLL as well, whose compiler assumes no more
// than a Pentium Pro), each in a function of its own marked with the
// instruction set it needs; the reader's kernels.simdLevel, chosen from the
// processor's cpuid once per load (pixels/kernels.h), decides which of them
// run. Every loop keeps its plain form for a processor (or a build) without
// them. Tests lower a reader's level to check each narrower form against the
// plain one.
#pragma once

#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VT_SIMD_X86 1
#include <immintrin.h>
#endif

namespace vt {

// Each level includes those below it.
enum : uint32_t { kSimdPlain = 0, kSimdSse2 = 1, kSimdSsse3 = 2, kSimdAvx2 = 3 };

// The widest level this build and processor can run: cpuid's SSE2, SSSE3
// and AVX2 bits, AVX2 only where the system also saves the 256-bit
// registers.
uint32_t WidestSimdLevel();

#if defined(VT_SIMD_X86)
// A host may call the 32-bit DLL with its stack aligned to 4 bytes only,
// while the compiler gives vector spills 16-byte slots and reads them with
// instructions that fault when misaligned: on i686 each vector loop aligns
// the stack itself on entry.
#if defined(__i386__)
#define VT_ALIGN_STACK , force_align_arg_pointer
#else
#define VT_ALIGN_STACK
#endif
#define VT_SSE2 __attribute__((target("sse2") VT_ALIGN_STACK))
#define VT_SSSE3 __attribute__((target("ssse3") VT_ALIGN_STACK))
#define VT_AVX2 __attribute__((target("avx2") VT_ALIGN_STACK))
// Helpers used inside the marked loops.
#define VT_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

// For 16 pixels of three bytes each: the shuffle that puts each pixel's
// sample from its plane into output part `part` of the 48 bytes (0x80
// where another sample goes).
struct PixelShuffles {
    alignas(16) uint8_t scatter[3][3][16];  // [part][sample]
};

constexpr PixelShuffles MakePixelShuffles() {
    PixelShuffles s{};
    for (uint32_t sample = 0; sample < 3; ++sample)
        for (uint32_t part = 0; part < 3; ++part)
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t pixel = (16 * part + i) / 3;  // whose byte output byte i of part is
                s.scatter[part][sample][i] = static_cast<uint8_t>((16 * part + i) % 3 == sample ? pixel : 0x80);
            }
    return s;
}

inline constexpr PixelShuffles kPixelShuffles = MakePixelShuffles();

VT_SSSE3_INLINE __m128i LoadShuffle(const uint8_t (&mask)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// 16 three-byte pixels from their samples, 48 bytes stored at out.
VT_SSSE3_INLINE void JoinPixels16(__m128i s0, __m128i s1, __m128i s2, uint8_t* out) {
    for (uint32_t part = 0; part < 3; ++part) {
        const auto& m = kPixelShuffles.scatter[part];
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(s0, LoadShuffle(m[0])), _mm_shuffle_epi8(s1, LoadShuffle(m[1]))),
            _mm_shuffle_epi8(s2, LoadShuffle(m[2])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), v);
    }
}
#endif

}  // namespace vt
