// Directory interpretation: one image directory turned into the image
// description, chunk geometry, row sizes, chunk offsets, colour map and
// YCbCr factors of an ImageLayout, refusing with a precise code every
// directory the pixel pipeline cannot read.
#pragma once

#include <cstdint>

#include "tiff/codec.h"
#include "tiff/layout.h"

namespace vt {

// Fills every field of the layout from directory `imageNumber`
// of the file; loads the colour map into `palette` (768 bytes) for palette
// images. Raises on any directory that cannot be read, and on a compression
// that `codecs` does not read with the extended-decoding switch as it is now.
void InterpretDirectory(ImageLayout* layout, uint32_t handle, uint16_t imageNumber, uint8_t* palette,
                        const CodecTable& codecs);

// The bits a sample of the file is read as with extended decoding on: 8 for
// the 16-bit samples of every colour model but palette, mask and CIE
// L*a*b*, 4 for 2-bit grey and palette; otherwise bitsPerSample itself.
uint16_t ExtendedSampleBits(uint32_t photometric, uint32_t bitsPerSample);

// Derives the five fixed-point YCbCr factors from the YCbCrCoefficients
// words nR, dR, nG, dG, nB, dB.
void SetupYCbCrFactors(ImageLayout* layout, const uint32_t words[6]);

// Frees the chunk offsets and forgets them.
void ReleaseLayoutBlocks(ImageLayout* layout);

}  // namespace vt
