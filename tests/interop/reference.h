// What the filter must deliver for a file, worked out from libtiff's own
// decoding (TIFFReadEncodedStrip / TIFFReadEncodedTile) and the delivered
// layout: black as 0, palette indices, extra samples dropped, planes
// interleaved, tiles side by side over the whole tile grid, CMYK and YCbCr
// turned into RGB by the filter's documented integer formulas, implemented
// here on their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::interop {

struct Expected {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t imageType = 0;  // 0 grey or bilevel, 2 palette, 3 RGB
    uint16_t bitsPerPixel = 0;
    uint32_t rowBytes = 0;
    uint16_t storedBitsPerPixel = 0;
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    uint16_t resolutionUnit = 0;
    std::vector<uint8_t> palette;  // 768 bytes for palette images, else empty
    std::vector<uint8_t> rows;     // height × rowBytes
};

// Decodes image `index` of the file with libtiff and maps it. Returns ""
// or why libtiff could not give the pixels. A colour map whose entries
// are all below 256 is taken as 8-bit, as libtiff's RGBA interface takes
// it. With `extended` (what extended decoding delivers): CIE L*a*b* and
// YCbCr with a ReferenceBlackWhite tag are converted by libtiff's own
// colour functions, as its RGBA interface converts them.
std::string ExpectedImage(const std::string& path, uint16_t index, Expected* out, bool extended = false);

// The five fixed-point YCbCr factors from the six YCbCrCoefficients words
// (all 0 when the tag is absent): crToRed, cbToBlue, yToGreen, redToGreen,
// blueToGreen.
struct YCbCrFactors {
    int64_t crToRed, cbToBlue, yToGreen, redToGreen, blueToGreen;
};
YCbCrFactors FactorsFromCoefficients(const uint32_t words[6]);
void YCbCrPixelToRgb(const YCbCrFactors& f, int y, int cb, int cr, uint8_t rgb[3]);
void CmykPixelToRgb(int c, int m, int y, int k, uint8_t rgb[3]);

}  // namespace vt::interop
