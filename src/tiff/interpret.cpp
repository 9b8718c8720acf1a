#include "tiff/interpret.h"

#include "base/failure.h"

namespace vt {

// Placeholder until the directory interpretation lands.
void InterpretDirectory(TiffReader*, uint32_t, uint16_t, uint8_t*) {
    RaiseError(RE_UNKNOWN);
}

void SetupYCbCrFactors(TiffReader*, const uint32_t*) {}

void FillHostHeader(const TiffReader*, RDConvRecord*) {}

}  // namespace vt
