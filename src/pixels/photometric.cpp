#include "pixels/photometric.h"

#include <algorithm>
#include <iterator>

#include "base/failure.h"
#include "pixels/cielab.h"
#include "pixels/codecs.h"
#include "pixels/simd.h"
#include "pixels/ycbcr_range.h"
#include "tiff/tags.h"

namespace vt {

void ChoosePhotometricFix(TiffReader* reader) {
    switch (reader->layout.photometric) {
        case kPhotometricWhiteIsZero: {
            // Some decoders (CCITT) already deliver black as 0.
            const Codec* codec = CodecFor(reader->layout.compression);
            if (codec != nullptr && codec->blackIsZero) {
                reader->fixPhotometric = FixNone;
            } else {
                reader->fixPhotometric = InvertBytes;
            }
            break;
        }
        case kPhotometricYCbCr:
            reader->fixPhotometric = YCbCrToRgb;
            if (ReadsYCbCrRange(reader->layout)) {
                SetUpYCbCrRangeToRgb(reader);
                reader->fixPhotometric = YCbCrRangeToRgb;
            }
            break;
        case kPhotometricCieLab:
            // 8-bit L*a*b* only, as libtiff's RGBA interface converts it.
            reader->fixPhotometric = RejectLab;
            if (reader->layout.extended && reader->layout.bitsPerSample == 8) {
                SetUpLabToRgb(reader);
                reader->fixPhotometric = LabToRgb;
            }
            break;
        default: reader->fixPhotometric = FixNone; break;
    }
}

void FixNone(TiffReader*, uint8_t*, uint32_t) {
}

// Serves 1-, 4- and 8-bit rows alike.
void InvertBytes(TiffReader*, uint8_t* band, uint32_t byteCount) {
    for (uint32_t i = 0; i < byteCount; ++i) band[i] ^= 0xFF;
}

namespace {

uint8_t Clamp(int64_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// kClampTable[kClampBelow + v] is v clamped to 0..255, for v from
// -kClampBelow to 255 + kClampAbove.
enum : int32_t { kClampBelow = 1024, kClampAbove = 1024 };
struct ClampTable {
    uint8_t value[kClampBelow + 256 + kClampAbove];
};
constexpr ClampTable MakeClampTable() {
    ClampTable t{};
    for (int32_t i = 0; i < kClampBelow + 256 + kClampAbove; ++i) {
        int32_t v = i - kClampBelow;
        t.value[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
}
constexpr ClampTable kClampTable = MakeClampTable();

#if defined(VT_SIMD_X86)
// The factors as the vector loops take them: crToRed and cbToBlue as
// unsigned 16-bit multipliers, and the pairs of 16-bit factors that one
// multiply-add turns into G's sum: (yFactor, -redToGreen) for (Y, dR) and
// (-blueToGreen, 0) for (dB, 0).
struct VectorFactors {
    uint16_t crToRed, cbToBlue;
    uint32_t lumaAndRed, blue;
};

// For 16 three-byte pixels: the shuffles that take one sample of pixels
// 0..7 (half 0) or 8..15 (half 1) into 16-bit lanes, from the two 16-byte
// parts of the 48 bytes that hold them (parts half and half + 1). Y lands
// in the low byte of its lane, Cb and Cr in the high byte, so a chroma lane
// is already its byte times 256. Each mask is repeated for the second lane
// of a 256-bit register.
struct WordShuffles {
    alignas(32) uint8_t mask[3][2][2][32];  // [sample][half][part - half]
};

constexpr WordShuffles MakeWordShuffles() {
    WordShuffles s{};
    for (uint32_t sample = 0; sample < 3; ++sample)
        for (uint32_t half = 0; half < 2; ++half)
            for (uint32_t from = 0; from < 2; ++from)
                for (uint32_t i = 0; i < 32; ++i) {
                    const uint32_t at = 3 * (8 * half + i % 16 / 2) + sample;  // in the 48 bytes
                    const bool high = i % 2 == 1;
                    const bool here = at / 16 == half + from && high == (sample != 0);
                    s.mask[sample][half][from][i] = static_cast<uint8_t>(here ? at % 16 : 0x80);
                }
    return s;
}

constexpr WordShuffles kWordShuffles = MakeWordShuffles();

// Sixteen pixels a step, in 16-bit lanes, exactly as the table loop. A
// chroma lane c * 256 with its top bit flipped is (c - 128) * 256, so
// dR = (Cr - 128) * crToRed / 256 truncated is the sign of that lane times
// the high half of its magnitude times crToRed (for Cr 0 the magnitude
// 32768 is read unsigned); G's sum is formed in 32 bits and shifted down
// arithmetically; saturating packs clamp to 0..255. Returns the pixels done.
VT_SSSE3 uint32_t YCbCrToRgbSsse3(uint8_t* band, uint32_t pixels, const VectorFactors& f) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i red = _mm_set1_epi16(static_cast<int16_t>(f.crToRed));
    const __m128i blue = _mm_set1_epi16(static_cast<int16_t>(f.cbToBlue));
    const __m128i lumaAndRed = _mm_set1_epi32(static_cast<int32_t>(f.lumaAndRed));
    const __m128i blueTerm = _mm_set1_epi32(static_cast<int32_t>(f.blue));
    uint32_t k = 0;
    for (uint8_t* p = band; pixels - k >= 16; k += 16, p += 48) {
        __m128i r16[2], g16[2], b16[2];
        for (uint32_t h = 0; h < 2; ++h) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * h));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * h + 16));
            __m128i lanes[3];
            for (uint32_t sample = 0; sample < 3; ++sample) {
                const auto& m = kWordShuffles.mask[sample][h];
                lanes[sample] = _mm_or_si128(
                    _mm_shuffle_epi8(first, _mm_load_si128(reinterpret_cast<const __m128i*>(m[0]))),
                    _mm_shuffle_epi8(second, _mm_load_si128(reinterpret_cast<const __m128i*>(m[1]))));
            }
            const __m128i y = lanes[0];
            const __m128i cb = _mm_xor_si128(lanes[1], flip);
            const __m128i cr = _mm_xor_si128(lanes[2], flip);
            const __m128i dR = _mm_sign_epi16(_mm_mulhi_epu16(_mm_abs_epi16(cr), red), cr);
            const __m128i dB = _mm_sign_epi16(_mm_mulhi_epu16(_mm_abs_epi16(cb), blue), cb);
            r16[h] = _mm_add_epi16(y, dR);
            b16[h] = _mm_add_epi16(y, dB);
            const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(y, dR), lumaAndRed),
                                              _mm_madd_epi16(_mm_unpacklo_epi16(dB, zero), blueTerm));
            const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(y, dR), lumaAndRed),
                                               _mm_madd_epi16(_mm_unpackhi_epi16(dB, zero), blueTerm));
            g16[h] = _mm_packs_epi32(_mm_srai_epi32(low, 8), _mm_srai_epi32(high, 8));
        }
        JoinPixels16(_mm_packus_epi16(r16[0], r16[1]), _mm_packus_epi16(g16[0], g16[1]),
                     _mm_packus_epi16(b16[0], b16[1]), p);
    }
    return k;
}

#define VT_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Both lanes of a 256-bit register from two 16-byte pieces.
VT_AVX2_INLINE __m256i LoadLanes(const uint8_t* low, const uint8_t* high) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low));
}

VT_AVX2_INLINE __m256i LoadMask(const uint8_t (&mask)[32]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

// The pixel shuffles of JoinPixels16, repeated for the second lane.
struct WideScatter {
    alignas(32) uint8_t mask[3][3][32];  // [part][sample]
};

constexpr WideScatter MakeWideScatter() {
    WideScatter s{};
    for (uint32_t part = 0; part < 3; ++part)
        for (uint32_t sample = 0; sample < 3; ++sample)
            for (uint32_t i = 0; i < 32; ++i) s.mask[part][sample][i] = kPixelShuffles.scatter[part][sample][i % 16];
    return s;
}

constexpr WideScatter kWideScatter = MakeWideScatter();

// The SSSE3 loop in both lanes at once: the lower lanes take the step's
// first sixteen pixels, the upper lanes the next sixteen, so every shuffle,
// unpack and pack works within a lane as there, and each lane's 48 bytes
// are loaded and stored in pieces of their own.
VT_AVX2 uint32_t YCbCrToRgbAvx2(uint8_t* band, uint32_t pixels, const VectorFactors& f) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    const __m256i red = _mm256_set1_epi16(static_cast<int16_t>(f.crToRed));
    const __m256i blue = _mm256_set1_epi16(static_cast<int16_t>(f.cbToBlue));
    const __m256i lumaAndRed = _mm256_set1_epi32(static_cast<int32_t>(f.lumaAndRed));
    const __m256i blueTerm = _mm256_set1_epi32(static_cast<int32_t>(f.blue));
    uint32_t k = 0;
    for (uint8_t* p = band; pixels - k >= 32; k += 32, p += 96) {
        __m256i r16[2], g16[2], b16[2];
        for (uint32_t h = 0; h < 2; ++h) {
            const __m256i first = LoadLanes(p + 16 * h, p + 48 + 16 * h);
            const __m256i second = LoadLanes(p + 16 * h + 16, p + 64 + 16 * h);
            __m256i lanes[3];
            for (uint32_t sample = 0; sample < 3; ++sample) {
                const auto& m = kWordShuffles.mask[sample][h];
                lanes[sample] = _mm256_or_si256(_mm256_shuffle_epi8(first, LoadMask(m[0])),
                                                _mm256_shuffle_epi8(second, LoadMask(m[1])));
            }
            const __m256i y = lanes[0];
            const __m256i cb = _mm256_xor_si256(lanes[1], flip);
            const __m256i cr = _mm256_xor_si256(lanes[2], flip);
            const __m256i dR = _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(cr), red), cr);
            const __m256i dB = _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(cb), blue), cb);
            r16[h] = _mm256_add_epi16(y, dR);
            b16[h] = _mm256_add_epi16(y, dB);
            const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(y, dR), lumaAndRed),
                                                 _mm256_madd_epi16(_mm256_unpacklo_epi16(dB, zero), blueTerm));
            const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(y, dR), lumaAndRed),
                                                  _mm256_madd_epi16(_mm256_unpackhi_epi16(dB, zero), blueTerm));
            g16[h] = _mm256_packs_epi32(_mm256_srai_epi32(low, 8), _mm256_srai_epi32(high, 8));
        }
        const __m256i rgb[3] = {_mm256_packus_epi16(r16[0], r16[1]), _mm256_packus_epi16(g16[0], g16[1]),
                                _mm256_packus_epi16(b16[0], b16[1])};
        for (uint32_t part = 0; part < 3; ++part) {
            const auto& m = kWideScatter.mask[part];
            const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(rgb[0], LoadMask(m[0])),
                                                              _mm256_shuffle_epi8(rgb[1], LoadMask(m[1]))),
                                              _mm256_shuffle_epi8(rgb[2], LoadMask(m[2])));
            _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(p + 48 + 16 * part),
                                 reinterpret_cast<__m128i*>(p + 16 * part), v);
        }
    }
    return k;
}

// Whether the factors fit the vector loop's 16-bit lanes.
bool FitsVectorLoop(const TiffReader* reader, int64_t yFactor, VectorFactors& f) {
    auto fits16 = [](int64_t v) { return v >= -32767 && v <= 32767; };
    if (reader->layout.crToRed < 0 || reader->layout.crToRed > 65535 || reader->layout.cbToBlue < 0 ||
        reader->layout.cbToBlue > 65535 || !fits16(yFactor) || !fits16(reader->layout.redToGreen) ||
        !fits16(reader->layout.blueToGreen))
        return false;
    f.crToRed = static_cast<uint16_t>(reader->layout.crToRed);
    f.cbToBlue = static_cast<uint16_t>(reader->layout.cbToBlue);
    f.lumaAndRed = static_cast<uint16_t>(yFactor) |
                   static_cast<uint32_t>(static_cast<uint16_t>(-reader->layout.redToGreen)) << 16;
    f.blue = static_cast<uint16_t>(-reader->layout.blueToGreen);
    return true;
}
#endif

}  // namespace

// Cb and Cr are full-range bytes centred on 128. The factors carry 8
// fractional bits; division truncates toward zero.
//
// Per pixel:
//   R = Y + T((Cr - 128) * crToRed)
//   B = Y + T((Cb - 128) * cbToBlue)
//   G = T(Y * yToGreen - R * redToGreen - B * blueToGreen)
// With dR = R - Y and dB = B - Y, G's sum is exactly
//   Y * (yToGreen - redToGreen - blueToGreen) - dR * redToGreen - dB * blueToGreen,
// so dR, dB and their products depend on Cr or Cb alone and are tabled once
// per band; the truncation then applies to the same integer as before, and
// the results are identical. The tables are formed in 64 bits, so that no
// factor a file can produce makes them overflow.
//
// For the factors that real files carry every value lies within a few
// hundred of 0..255: the pixel loop then runs in 32 bits and clamps through
// a table, or in vectors where the processor has them (YCbCrToRgbSsse3). It
// also takes G's quotient rounded down (an arithmetic shift) instead of
// toward zero: the two differ only for negative sums, and both of those
// clamp to 0.
void YCbCrToRgb(TiffReader* reader, uint8_t* band, uint32_t byteCount) {
    const int64_t crToRed = reader->layout.crToRed;
    const int64_t cbToBlue = reader->layout.cbToBlue;
    const int64_t redToGreen = reader->layout.redToGreen;
    const int64_t blueToGreen = reader->layout.blueToGreen;
    const int64_t yFactor = int64_t{reader->layout.yToGreen} - redToGreen - blueToGreen;
    auto red = [&](int64_t c) { return (c - 128) * crToRed / 256; };
    auto blue = [&](int64_t c) { return (c - 128) * cbToBlue / 256; };

    // The smallest and largest dR and dB, and of the Cr and Cb terms of G:
    // each is monotonic in its byte and 0 at 128, so its ends bound it.
    const int64_t deltas[] = {0, red(0), red(255), blue(0), blue(255)};
    const int64_t greens[] = {0, red(0) * redToGreen, red(255) * redToGreen, blue(0) * blueToGreen,
                              blue(255) * blueToGreen};
    const int64_t lowDelta = *std::min_element(std::begin(deltas), std::end(deltas));
    const int64_t highDelta = *std::max_element(std::begin(deltas), std::end(deltas));
    const int64_t lowGreen = *std::min_element(std::begin(greens), std::end(greens));
    const int64_t highGreen = *std::max_element(std::begin(greens), std::end(greens));
    // Every term of G's sum is 0 for some input (Y 0, Cb or Cr 128), so the
    // range of the sum bounds each term as well.
    const int64_t lowSum = std::min<int64_t>(0, 255 * yFactor) - 2 * highGreen;
    const int64_t highSum = std::max<int64_t>(0, 255 * yFactor) - 2 * lowGreen;
    const bool small = lowDelta >= -kClampBelow && highDelta <= kClampAbove && lowSum >= int64_t{-kClampBelow} * 256 &&
                       highSum < int64_t{255 + kClampAbove} * 256;

    uint32_t pixels = byteCount / 3;
#if defined(VT_SIMD_X86)
    VectorFactors vector;
    const uint32_t level = reader->kernels.simdLevel;
    if (small && level >= kSimdSsse3 && FitsVectorLoop(reader, yFactor, vector)) {
        uint32_t done = level >= kSimdAvx2 ? YCbCrToRgbAvx2(band, pixels, vector) : 0;
        done += YCbCrToRgbSsse3(band + 3 * static_cast<size_t>(done), pixels - done, vector);
        band += 3 * static_cast<size_t>(done);
        pixels -= done;
    }
#endif
    // A few pixels, as the vector loop leaves, are not worth the tables.
    enum : uint32_t { kFewPixels = 64 };
    if (pixels < kFewPixels) {
        for (uint8_t* p = band; p != band + 3 * pixels; p += 3) {
            const int64_t y = p[0], dR = red(p[2]), dB = blue(p[1]);
            p[0] = Clamp(y + dR);
            p[1] = Clamp((y * yFactor - dR * redToGreen - dB * blueToGreen) / 256);
            p[2] = Clamp(y + dB);
        }
        return;
    }

    int64_t redOf[256], blueOf[256], greenOfCr[256], greenOfCb[256];
    for (int32_t c = 0; c < 256; ++c) {
        redOf[c] = red(c);
        blueOf[c] = blue(c);
        greenOfCr[c] = redOf[c] * redToGreen;
        greenOfCb[c] = blueOf[c] * blueToGreen;
    }
    uint8_t* const end = band + 3 * static_cast<size_t>(pixels);
    if (small) {
        int32_t red32[256], blue32[256], gCr[256], gCb[256];
        for (uint32_t c = 0; c < 256; ++c) {
            red32[c] = static_cast<int32_t>(redOf[c]);
            blue32[c] = static_cast<int32_t>(blueOf[c]);
            gCr[c] = static_cast<int32_t>(greenOfCr[c]);
            gCb[c] = static_cast<int32_t>(greenOfCb[c]);
        }
        const int32_t yf = static_cast<int32_t>(yFactor);
        const uint8_t* clamp = kClampTable.value + kClampBelow;
        for (uint8_t* p = band; p != end; p += 3) {
            const int32_t y = p[0];
            const uint32_t cb = p[1], cr = p[2];
            const int32_t g = (y * yf - gCr[cr] - gCb[cb]) >> 8;
            p[0] = clamp[y + red32[cr]];
            p[1] = clamp[g];
            p[2] = clamp[y + blue32[cb]];
        }
        return;
    }
    for (uint8_t* p = band; p != end; p += 3) {
        int64_t y = p[0];
        uint32_t cb = p[1];
        uint32_t cr = p[2];
        int64_t g = (y * yFactor - greenOfCr[cr] - greenOfCb[cb]) / 256;
        p[0] = Clamp(y + redOf[cr]);
        p[1] = Clamp(g);
        p[2] = Clamp(y + blueOf[cb]);
    }
}

void RejectLab(TiffReader*, uint8_t*, uint32_t) {
    RaiseError(RE_LAB);
}

}  // namespace vt
