#include "pixels/photometric.h"

#include "base/failure.h"

namespace vt {

// Placeholder until the sample conversions land.
void ChoosePhotometricFix(TiffReader* reader) {
    reader->fixPhotometric = FixNone;
}

void FixNone(TiffReader*, uint8_t*, uint32_t) {}
void InvertBytes(TiffReader*, uint8_t*, uint32_t) {}
void YCbCrToRgb(TiffReader*, uint8_t*, uint32_t) {}
void RejectLab(TiffReader*, uint8_t*, uint32_t) {
    RaiseError(RE_LAB);
}

}  // namespace vt
