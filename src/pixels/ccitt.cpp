#include "pixels/decoders.h"

#include "base/failure.h"

namespace vt {
namespace {

// Placeholder until the decoder lands: creating a state refuses.
void* CcittCreate(TiffReader*) {
    RaiseError(RE_UNKNOWN);
}
void CcittStartChunk(TiffReader*, void*, uint32_t) {}
void CcittDecodeRows(TiffReader*, void*, uint8_t*, uint32_t, uint32_t) {}
void CcittDestroy(TiffReader*, void*) {}

}  // namespace

const StripDecoder kCcittDecoder = {CcittCreate, CcittStartChunk, CcittDecodeRows, CcittDestroy};

}  // namespace vt
