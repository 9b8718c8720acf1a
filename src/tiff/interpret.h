// Directory interpretation: one image directory turned into the image
// description, chunk geometry, row sizes, chunk offsets, colour map and
// YCbCr factors of a TiffReader, refusing with a precise code every
// directory the pixel pipeline cannot read.
#pragma once

#include <cstdint>

#include "tiff/reader.h"
#include "vantorel.h"

namespace vt {

// Fills every description field of the reader from directory `imageNumber`
// of the file; loads the colour map into `palette` (768 bytes) for palette
// images. Raises on any directory that cannot be read.
void InterpretDirectory(TiffReader* reader, uint32_t handle, uint16_t imageNumber, uint8_t* palette);

// Derives the five fixed-point YCbCr factors from the YCbCrCoefficients
// words nR, dR, nG, dG, nB, dB.
void SetupYCbCrFactors(TiffReader* reader, const uint32_t words[6]);

// Copies the image description into the record's header fields.
void FillHostHeader(const TiffReader* reader, RDConvRecord* record);

}  // namespace vt
