/*
 * Passes a format and its arguments to the platform's formatter, which fills the buffer's fixed
 * array and supplies the returned count.
 */
#include "base/text.h"

namespace vt {

int32_t FormatTextV(FormatBuffer* out, const char* format, va_list args) {
    return PlatformFormat(out->text, format, args);
}

int32_t FormatText(FormatBuffer* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = PlatformFormat(out->text, format, args);
    va_end(args);
    return n;
}

}  // namespace vt
