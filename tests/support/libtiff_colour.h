// libtiff's colour set-up for L*a*b* as its RGBA interface makes it
// (tif_getimage.c keeps both static): the sRGB display and the reference
// white taken from the WhitePoint chromaticities. For the tests that compare
// the filter's colour conversions with libtiff's own.
#pragma once

#include <tiffio.h>

namespace vt::test {

// libtiff's sRGB display.
// clang-format off
inline const TIFFDisplay kLibtiffSrgb = {
    {{3.2410F, -1.5374F, -0.4986F}, {-0.9692F, 1.8760F, 0.0416F}, {0.0556F, -0.2040F, 1.0570F}},
    100.0F, 100.0F, 100.0F,
    255, 255, 255,
    1.0F, 1.0F, 1.0F,
    2.4F, 2.4F, 2.4F};
// clang-format on

// The white of initCIELabConversion from the chromaticities x, y.
inline void LibtiffWhite(float x, float y, float white[3]) {
    white[1] = 100.0F;
    white[0] = x / y * white[1];
    white[2] = (1.0F - x - y) / y * white[1];
}

}  // namespace vt::test
