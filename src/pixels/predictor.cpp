#include "pixels/predictor.h"

namespace vt {

void ChoosePredictorUndo(TiffReader* reader) {
    if (reader->predictor == 0) {
        reader->undoPredictor = UndoPredictorNone;
        return;
    }
    switch (reader->storedPlaneUnitBits) {
        case 1: reader->undoPredictor = UndoPredictor1Bit; break;
        case 4: reader->undoPredictor = UndoPredictor4Bit; break;
        case 8: reader->undoPredictor = UndoPredictor8Bit; break;
        default:  // chunky 8-bit pixels of several samples
            reader->undoPredictor = UndoPredictorStride;
            break;
    }
}

void UndoPredictorNone(uint8_t*, uint32_t, uint32_t) {
}

// A difference bit of 1 means "not the same as the pixel before".
void UndoPredictor1Bit(uint8_t* row, uint32_t width, uint32_t) {
    if (width < 2) return;
    uint32_t previous = row[0] >> 7;
    for (uint32_t i = 1; i < width; ++i) {
        uint8_t mask = static_cast<uint8_t>(0x80u >> (i & 7));
        uint8_t& byte = row[i >> 3];
        if (previous) byte ^= mask;
        previous = (byte & mask) ? 1 : 0;
    }
}

void UndoPredictor4Bit(uint8_t* row, uint32_t width, uint32_t) {
    uint32_t previous = 0;
    uint32_t bytes = (width + 1) / 2;
    for (uint32_t i = 0; i < bytes; ++i) {
        uint32_t high = ((row[i] >> 4) + previous) & 0x0F;
        uint32_t low = ((row[i] & 0x0F) + high) & 0x0F;
        previous = low;
        row[i] = static_cast<uint8_t>(high << 4 | low);
    }
}

void UndoPredictor8Bit(uint8_t* row, uint32_t width, uint32_t) {
    for (uint32_t i = 1; i < width; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
}

void UndoPredictorStride(uint8_t* row, uint32_t width, uint32_t samplesPerPixel) {
    if (width < 2) return;
    uint32_t s = samplesPerPixel;
    uint32_t end = (width - 1) * s;
    for (uint32_t i = 0; i < end; ++i) row[i + s] = static_cast<uint8_t>(row[i + s] + row[i]);
}

}  // namespace vt
