// Raising a failure. A failure abandons the trapped body that is running: it
// travels as a C++ exception to the trap around that body (RunTrapped,
// base/trap.h), which turns it into a return code. The traps are the only
// code that catches: one around the body of each trapped export, and the two
// stages of the tag report (report/dump.cpp), which end the report where it
// failed.
#pragma once

#include <cstdint>

#include "vantorel.h"

namespace vt {

struct ReaderFailure {
    int32_t code;
};

// The most recent tag failure of the module, whichever file it came from.
// Only RaiseBadTag and RaiseBadValue write them.
extern uint16_t lastTag;
extern uint16_t lastValue;

[[noreturn]] void RaiseError(int32_t code);

// Records the tag in lastTag and raises RE_BAD_TAG; lastValue stays.
[[noreturn]] void RaiseBadTag(uint16_t tag);

// Records the tag and the low 16 bits of the value; raises RE_BAD_TAG_VALUE.
[[noreturn]] void RaiseBadValue(uint16_t tag, uint32_t value);

}  // namespace vt
