// Photometric corrections of a finished band, in place.
#pragma once

#include <cstdint>

#include "pixels/reader.h"

namespace vt {

// Sets fixPhotometric from the reader's photometric and compression.
void ChoosePhotometricFix(TiffReader* reader);

void FixNone(TiffReader* reader, uint8_t* band, uint32_t byteCount);
void InvertBytes(TiffReader* reader, uint8_t* band, uint32_t byteCount);
void YCbCrToRgb(TiffReader* reader, uint8_t* band, uint32_t byteCount);
void RejectLab(TiffReader* reader, uint8_t* band, uint32_t byteCount);

}  // namespace vt
