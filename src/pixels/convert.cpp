#include "pixels/convert.h"

#include "base/failure.h"

namespace vt {

// Placeholder until the sample conversions land: every converter refuses.
void ConvertUnexpected(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t) {
    RaiseError(RE_UNKNOWN);
}

const ConvertSamplesFn kSampleConverters[kConverterCount] = {
    ConvertUnexpected, ConvertUnexpected, ConvertUnexpected, ConvertUnexpected,
    ConvertUnexpected, ConvertUnexpected, ConvertUnexpected, ConvertUnexpected};

void CmykToRgb(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0;
}

}  // namespace vt
