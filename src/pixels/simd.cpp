#include "pixels/simd.h"

#if defined(VT_SIMD_X86)
#include <cpuid.h>
#endif

namespace vt {

uint32_t WidestSimdLevel() {
#if defined(VT_SIMD_X86)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Also false on a processor too old to have cpuid at all.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return kSimdPlain;
    if (!(d & bit_SSE2)) return kSimdPlain;
    if (!(c & bit_SSSE3)) return kSimdSse2;
    const bool avx = (c & bit_AVX) && (c & bit_OSXSAVE);
    if (!avx || __get_cpuid_max(0, nullptr) < 7) return kSimdSsse3;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX2)) return kSimdSsse3;
    // The system's register state (XCR0) must hold the SSE and AVX halves.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6) == 6 ? kSimdAvx2 : kSimdSsse3;
#else
    return kSimdPlain;
#endif
}

}  // namespace vt
