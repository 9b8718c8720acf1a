#include "pixels/photometric.h"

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
        case 6:
            reader->fixPhotometric = YCbCrToRgb;
            break;
        case 8:
            reader->fixPhotometric = RejectLab;
            break;
        default:
            reader->fixPhotometric = FixNone;
            break;
    }
}

void FixNone(TiffReader*, uint8_t*, uint32_t) {}

// Serves 1-, 4- and 8-bit rows alike.
void InvertBytes(TiffReader*, uint8_t* band, uint32_t byteCount) {
    for (uint32_t i = 0; i < byteCount; ++i) band[i] ^= 0xFF;
}

namespace {

uint8_t Clamp(int64_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

// Cb and Cr are full-range bytes centred on 128. The factors carry 8
// fractional bits; division truncates toward zero. The sums are formed in
// 64 bits so that no factor a file can produce makes them overflow.
void YCbCrToRgb(TiffReader* reader, uint8_t* band, uint32_t byteCount) {
    const int64_t crToRed = reader->crToRed;
    const int64_t cbToBlue = reader->cbToBlue;
    const int64_t yToGreen = reader->yToGreen;
    const int64_t redToGreen = reader->redToGreen;
    const int64_t blueToGreen = reader->blueToGreen;
    for (uint32_t i = 0; i + 3 <= byteCount; i += 3) {
        int64_t y = band[i];
        int64_t cb = band[i + 1];
        int64_t cr = band[i + 2];
        int64_t r = y + (cr - 128) * crToRed / 256;
        int64_t b = y + (cb - 128) * cbToBlue / 256;
        int64_t g = (y * yToGreen - r * redToGreen - b * blueToGreen) / 256;
        band[i] = Clamp(r);
        band[i + 1] = Clamp(g);
        band[i + 2] = Clamp(b);
    }
}

void RejectLab(TiffReader*, uint8_t*, uint32_t) {
    RaiseError(RE_LAB);
}

}  // namespace vt
