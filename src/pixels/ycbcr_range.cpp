#include "pixels/ycbcr_range.h"

#include "base/blocks.h"
#include "pixels/float_steps.h"

namespace vt {
namespace {

// The tables of TIFFYCbCrToRGBInit: fixed point with 16 fractional bits
// for the chroma terms, each indexed by the stored byte.
struct RangeTables {
    int32_t y[256];
    int32_t crToRed[256];
    int32_t cbToBlue[256];
    int32_t crToGreen[256];
    int32_t cbToGreen[256];  // with the rounding half of G's sum
};

struct Luma {
    float red, green, blue;
};

// libtiff's CCIR 601-1 weights when YCbCrCoefficients is absent.
Luma FindLuma(const ImageLayout& layout) {
    if (layout.lumaType == 0) return {0.299F, 0.587F, 0.114F};
    const uint32_t* w = layout.lumaWords;
    return {RationalToFloat(w[0], w[1], layout.lumaType), RationalToFloat(w[2], w[3], layout.lumaType),
            RationalToFloat(w[4], w[5], layout.lumaType)};
}

// What libtiff accepts (initYCbCrConversion): a luma green other than 0 and
// reference values that fit its integer arithmetic.
bool InReferenceRange(float f) {
    return f > static_cast<float>(-0x7FFFFFFF + 128) && f < static_cast<float>(0x7FFFFFFF);
}

// libtiff's CLAMP: NaN goes to the lower end.
inline float ClampFactor(float f) {
    return !(f >= 0.0F) ? 0.0F : f > 2.0F ? 2.0F : f;
}

// FIX(): the float times 65536, then made an integer after adding a half
// in double precision (truncating: the factors are never negative).
inline int32_t Fixed(float f) {
    const double halfUp = static_cast<double>(Step(f * 65536.0F)) + 0.5;
    return static_cast<int32_t>(halfUp);
}

inline float ClampCode(float v) {
    return v < -128.0F * 32 ? -128.0F * 32 : v > 128.0F * 32 ? 128.0F * 32 : v;
}

// Code2V(c, black, white, range): (c - (int) black) * range / (white -
// black), the divisor 1 when the two are equal; then clamped and truncated.
inline int32_t CodeToValue(int32_t c, float black, float white, float range) {
    const int64_t offset = int64_t{c} - static_cast<int32_t>(black);
    const float numerator = Step(Step(static_cast<float>(offset)) * range);
    const float span = Step(white - black);
    const float divisor = span != 0.0F ? span : 1.0F;
    return static_cast<int32_t>(ClampCode(Step(numerator / divisor)));
}

void MakeRangeTables(const Luma& luma, const float* reference, RangeTables* t) {
    const float f1 = Step(2.0F - Step(2.0F * luma.red));
    const int32_t d1 = Fixed(ClampFactor(f1));
    const float f2 = Step(Step(luma.red * f1) / luma.green);
    const int32_t d2 = -Fixed(ClampFactor(f2));
    const float f3 = Step(2.0F - Step(2.0F * luma.blue));
    const int32_t d3 = Fixed(ClampFactor(f3));
    const float f4 = Step(Step(luma.blue * f3) / luma.green);
    const int32_t d4 = -Fixed(ClampFactor(f4));

    const float cbBlack = Step(reference[2] - 128.0F), cbWhite = Step(reference[3] - 128.0F);
    const float crBlack = Step(reference[4] - 128.0F), crWhite = Step(reference[5] - 128.0F);
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        const int32_t cr = CodeToValue(x, crBlack, crWhite, 127.0F);
        const int32_t cb = CodeToValue(x, cbBlack, cbWhite, 127.0F);
        // |d| <= 131072 and |value| <= 4096: every product fits 32 bits.
        t->crToRed[i] = (d1 * cr + 32768) >> 16;
        t->cbToBlue[i] = (d3 * cb + 32768) >> 16;
        t->crToGreen[i] = d2 * cr;
        t->cbToGreen[i] = d4 * cb + 32768;
        t->y[i] = CodeToValue(x + 128, reference[0], reference[1], 255.0F);
    }
}

inline uint8_t Clamp(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

bool ReadsYCbCrRange(const ImageLayout& layout) {
    // libtiff converts 8-bit YCbCr only; the codes of the range are 8-bit.
    if (!layout.extended || layout.referenceType == 0 || layout.bitsPerSample != 8) return false;
    const Luma luma = FindLuma(layout);
    if (luma.green == 0.0F) return false;
    for (uint32_t k = 0; k < 6; ++k) {
        const float f = RationalToFloat(layout.referenceWords[2 * k], layout.referenceWords[2 * k + 1],
                                        layout.referenceType);
        if (!InReferenceRange(f)) return false;
    }
    return true;
}

void SetUpYCbCrRangeToRgb(TiffReader* reader) {
    const ImageLayout& layout = reader->layout;
    float reference[6];
    for (uint32_t k = 0; k < 6; ++k)
        reference[k] = RationalToFloat(layout.referenceWords[2 * k], layout.referenceWords[2 * k + 1],
                                       layout.referenceType);
    auto* t = static_cast<RangeTables*>(AllocBlock(sizeof(RangeTables)));
    reader->colourTables = t;
    MakeRangeTables(FindLuma(layout), reference, t);
}

// TIFFYCbCrtoRGB for every triple: R = Y' + Cr'r, B = Y' + Cb'b and
// G = Y' + (Cb'g + Cr'g) >> 16, each clamped to 0..255.
void YCbCrRangeToRgb(TiffReader* reader, uint8_t* band, uint32_t byteCount) {
    const RangeTables& t = *static_cast<const RangeTables*>(reader->colourTables);
    uint8_t* const end = band + byteCount / 3 * 3;
    for (uint8_t* p = band; p != end; p += 3) {
        const int32_t y = t.y[p[0]];
        const uint32_t cb = p[1];
        const uint32_t cr = p[2];
        p[0] = Clamp(y + t.crToRed[cr]);
        p[1] = Clamp(y + ((t.cbToGreen[cb] + t.crToGreen[cr]) >> 16));
        p[2] = Clamp(y + t.cbToBlue[cb]);
    }
}

}  // namespace vt
