#include "frame/messages.h"

namespace vt {

int32_t FormatErrorMessage(int32_t, const char*, char* text) {
    text[0] = '\0';
    return 0;
}

}  // namespace vt
