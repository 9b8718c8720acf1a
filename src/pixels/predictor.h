// Undoing TIFF horizontal differencing (Predictor 2) on one decoded row, in
// place. The LZW decoder calls the chosen variant after every row.
#pragma once

#include <cstdint>

#include "pixels/reader.h"

namespace vt {

// Sets undoPredictor from the reader's predictor and storedPlaneUnitBits.
void ChoosePredictorUndo(TiffReader* reader);

void UndoPredictorNone(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictor1Bit(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictor4Bit(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictor8Bit(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictorStride(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);

}  // namespace vt
