// Messages for failure codes.
#pragma once

#include <cstdint>

namespace vt {

// Writes the message for `code`, a carriage return and the file name into
// `text`; returns the length written.
int32_t FormatErrorMessage(int32_t code, const char* fileName, char* text);

}  // namespace vt
