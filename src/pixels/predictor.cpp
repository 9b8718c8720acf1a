#include "pixels/predictor.h"

namespace vt {

// Placeholder until the sample conversions land.
void ChoosePredictorUndo(TiffReader* reader) {
    reader->undoPredictor = UndoPredictorNone;
}

void UndoPredictorNone(uint8_t*, uint32_t, uint32_t) {}
void UndoPredictor1Bit(uint8_t*, uint32_t, uint32_t) {}
void UndoPredictor4Bit(uint8_t*, uint32_t, uint32_t) {}
void UndoPredictor8Bit(uint8_t*, uint32_t, uint32_t) {}
void UndoPredictorStride(uint8_t*, uint32_t, uint32_t) {}

}  // namespace vt
