// CIE L*a*b* to RGB, as libtiff's RGBA interface converts 8-bit L*a*b*:
// through CIE XYZ (the reference white of the WhitePoint tag, D50's when
// it is absent) to its sRGB display. Extended decoding only.
#pragma once

#include <cstdint>

#include "pixels/reader.h"

namespace vt {

// Makes the image's tables (colourTables, a block of its own), unless its
// WhitePoint has a y of 0, which libtiff refuses too.
void SetUpLabToRgb(TiffReader* reader);

// The photometric fix for L*a*b* triples (L unsigned, a and b signed
// bytes); RE_LAB when SetUpLabToRgb made no tables.
void LabToRgb(TiffReader* reader, uint8_t* band, uint32_t byteCount);

}  // namespace vt
