#include "pixels/photometric.h"

#include <algorithm>

#include "base/failure.h"

namespace vt {

void ChoosePhotometricFix(TiffReader* reader) {
    switch (reader->photometric) {
        case 0:
            // The CCITT decoder already delivers black as 0.
            if (reader->compression == 2 || reader->compression == 3) {
                reader->fixPhotometric = FixNone;
            } else {
                reader->fixPhotometric = InvertBytes;
            }
            break;
        case 6: reader->fixPhotometric = YCbCrToRgb; break;
        case 8: reader->fixPhotometric = RejectLab; break;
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
// a table. It also takes G's quotient rounded down (an arithmetic shift)
// instead of toward zero: the two differ only for negative sums, and both
// of those clamp to 0.
void YCbCrToRgb(TiffReader* reader, uint8_t* band, uint32_t byteCount) {
    const int64_t crToRed = reader->crToRed;
    const int64_t cbToBlue = reader->cbToBlue;
    const int64_t redToGreen = reader->redToGreen;
    const int64_t blueToGreen = reader->blueToGreen;
    const int64_t yFactor = int64_t{reader->yToGreen} - redToGreen - blueToGreen;

    int64_t redOf[256], blueOf[256], greenOfCr[256], greenOfCb[256];
    // The smallest and largest dR and dB, and of the Cr and Cb terms of G.
    int64_t lowDelta = 0, highDelta = 0, lowGreen = 0, highGreen = 0;
    for (int32_t c = 0; c < 256; ++c) {
        redOf[c] = (c - 128) * crToRed / 256;
        blueOf[c] = (c - 128) * cbToBlue / 256;
        greenOfCr[c] = redOf[c] * redToGreen;
        greenOfCb[c] = blueOf[c] * blueToGreen;
        lowDelta = std::min({lowDelta, redOf[c], blueOf[c]});
        highDelta = std::max({highDelta, redOf[c], blueOf[c]});
        lowGreen = std::min({lowGreen, greenOfCr[c], greenOfCb[c]});
        highGreen = std::max({highGreen, greenOfCr[c], greenOfCb[c]});
    }
    // Every term of G's sum is 0 for some input (Y 0, Cb or Cr 128), so the
    // range of the sum bounds each term as well.
    const int64_t lowSum = std::min<int64_t>(0, 255 * yFactor) - 2 * highGreen;
    const int64_t highSum = std::max<int64_t>(0, 255 * yFactor) - 2 * lowGreen;
    const bool small = lowDelta >= -kClampBelow && highDelta <= kClampAbove && lowSum >= int64_t{-kClampBelow} * 256 &&
                       highSum < int64_t{255 + kClampAbove} * 256;

    if (small) {
        int32_t red[256], blue[256], gCr[256], gCb[256];
        for (uint32_t c = 0; c < 256; ++c) {
            red[c] = static_cast<int32_t>(redOf[c]);
            blue[c] = static_cast<int32_t>(blueOf[c]);
            gCr[c] = static_cast<int32_t>(greenOfCr[c]);
            gCb[c] = static_cast<int32_t>(greenOfCb[c]);
        }
        const int32_t yf = static_cast<int32_t>(yFactor);
        const uint8_t* clamp = kClampTable.value + kClampBelow;
        uint8_t* end = band + byteCount / 3 * 3;
        for (uint8_t* p = band; p != end; p += 3) {
            int32_t y = p[0];
            uint32_t cb = p[1];
            uint32_t cr = p[2];
            int32_t g = (y * yf - gCr[cr] - gCb[cb]) >> 8;
            p[0] = clamp[y + red[cr]];
            p[1] = clamp[g];
            p[2] = clamp[y + blue[cb]];
        }
        return;
    }
    for (uint32_t i = 0; i + 3 <= byteCount; i += 3) {
        int64_t y = band[i];
        uint32_t cb = band[i + 1];
        uint32_t cr = band[i + 2];
        int64_t g = (y * yFactor - greenOfCr[cr] - greenOfCb[cb]) / 256;
        band[i] = Clamp(y + redOf[cr]);
        band[i + 1] = Clamp(g);
        band[i + 2] = Clamp(y + blueOf[cb]);
    }
}

void RejectLab(TiffReader*, uint8_t*, uint32_t) {
    RaiseError(RE_LAB);
}

}  // namespace vt
