// YCbCr to RGB with the ReferenceBlackWhite range, as libtiff's RGBA
// interface converts it (TIFFYCbCrToRGBInit and TIFFYCbCrtoRGB): the luma
// weights of YCbCrCoefficients (CCIR 601-1's when absent) and the black
// and white codes of each sample. Extended decoding only; the standard set
// takes Cb and Cr as full-range bytes.
#pragma once

#include <cstdint>

#include "pixels/reader.h"

namespace vt {

// Whether this conversion applies: extended decoding, 8-bit samples, a
// ReferenceBlackWhite tag, and values libtiff accepts (else the image keeps
// YCbCrToRgb).
bool ReadsYCbCrRange(const ImageLayout& layout);

// Makes the image's tables (colourTables, a block of their own) where
// ReadsYCbCrRange holds; YCbCrRangeToRgb converts through them.
void SetUpYCbCrRangeToRgb(TiffReader* reader);
void YCbCrRangeToRgb(TiffReader* reader, uint8_t* band, uint32_t byteCount);

}  // namespace vt
