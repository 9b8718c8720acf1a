// Single-precision arithmetic that gives the same bits in both builds.
//
// The colour conversions that extended decoding adds (CIE L*a*b* and YCbCr
// with a reference range) must give the bytes libtiff's RGBA interface
// gives, and libtiff computes them in float, step by step. The 64-bit build
// does that as it stands. The 32-bit DLL's compiler keeps intermediate
// values in the x87 registers, wider than float, so each step passes
// through Step(), which stores it as a float: an x87 result of +, -, * or /
// on floats, rounded once to its 64- or 53-bit precision and then to float,
// is the correctly rounded float (those precisions exceed twice float's 24
// bits by more than 2), so every step is the float that SSE gives.
#pragma once

#include <cstdint>

#include "tiff/directory.h"

namespace vt {

#if defined(__i386__)
inline float Step(float v) {
    volatile float kept = v;
    return kept;
}
#else
inline float Step(float v) {
    return v;
}
#endif

// A RATIONAL or SRATIONAL value as libtiff reads it into a float: the
// numerator over the denominator, each made a float first; 0 for a zero
// denominator.
inline float RationalToFloat(uint32_t numerator, uint32_t denominator, uint16_t type) {
    if (denominator == 0) return 0.0F;
    const float n = type == kTypeSRational ? Step(static_cast<float>(static_cast<int32_t>(numerator)))
                                           : Step(static_cast<float>(numerator));
    return Step(n / Step(static_cast<float>(denominator)));
}

}  // namespace vt
