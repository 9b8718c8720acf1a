/*
 * Failures are thrown as a bare code; the tag helpers store their details in module globals first,
 * because RaiseError never returns.
 */
#include "base/failure.h"

namespace vt {

uint16_t lastTag = 0;
uint16_t lastValue = 0;

void RaiseError(int32_t code) {
    throw ReaderFailure{code};
}

void RaiseBadTag(uint16_t tag) {
    lastTag = tag;
    RaiseError(RE_BAD_TAG);
}

void RaiseBadValue(uint16_t tag, uint32_t value) {
    lastTag = tag;
    lastValue = static_cast<uint16_t>(value);
    RaiseError(RE_BAD_TAG_VALUE);
}

}  // namespace vt
