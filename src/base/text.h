// Formatting with the platform's formatter, for messages and the report.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/platform.h"

namespace vt {

// A buffer that holds any formatted piece.
struct FormatBuffer {
    char text[kFormatLimit + 1];
};

// Formats into `out`; the characters written (at most kFormatLimit - 1).
int32_t FormatText(FormatBuffer* out, const char* format, ...);
int32_t FormatTextV(FormatBuffer* out, const char* format, va_list args);

}  // namespace vt
