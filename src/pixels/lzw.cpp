#include "pixels/decoders.h"

#include "base/failure.h"

namespace vt {
namespace {

// Placeholder until the decoder lands: creating a state refuses.
void* LzwCreate(TiffReader*) {
    RaiseError(RE_UNKNOWN);
}
void LzwStartChunk(TiffReader*, void*, uint32_t) {}
void LzwDecodeRows(TiffReader*, void*, uint8_t*, uint32_t, uint32_t) {}
void LzwDestroy(TiffReader*, void*) {}

}  // namespace

const StripDecoder kLzwDecoder = {LzwCreate, LzwStartChunk, LzwDecodeRows, LzwDestroy};

}  // namespace vt
