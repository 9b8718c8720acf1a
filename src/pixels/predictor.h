// Undoing TIFF horizontal differencing (Predictor 2) on one decoded row, in
// place. The band assembly calls the chosen variant after every decoded row,
// at the file's sample depth.
#pragma once

#include <cstdint>

#include "pixels/reader.h"

namespace vt {

// Sets undoPredictor from the reader's predictor, storedPlaneUnitBits and
// vector level.
void ChoosePredictorUndo(TiffReader* reader);

void UndoPredictorNone(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictor1Bit(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictor2Bit(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictor4Bit(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictor8Bit(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictorStride(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
// The same with SSSE3 running sums first, for a level that has them (the
// plain loops on a build without x86 vector loops).
void UndoPredictor8BitSsse3(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictorStrideSsse3(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
// 16-bit values in the file's byte order (extended decoding).
void UndoPredictorIntel16(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
void UndoPredictorMotorola16(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);

}  // namespace vt
