#include "pixels/plan.h"

#include "base/failure.h"

namespace vt {

// The conversion arrives with its own issue; until then every step refuses.
void ReadHeader(RDConvRecord*) {
    RaiseError(RE_UNKNOWN);
}

void SetupReading(RDConvRecord*) {
    RaiseError(RE_UNKNOWN);
}

void ReadBand(RDConvRecord*, uint8_t*) {
    RaiseError(RE_UNKNOWN);
}

void ReleaseReaderBlocks(TiffReader*) {}

}  // namespace vt
