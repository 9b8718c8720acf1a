// Linux hosts get no fault trapping: a fault there is a bug to fix, and the
// sanitizer and fuzzing builds make sure no input causes one.
#include "platform/platform.h"

namespace vt {

uint32_t PlatformRunGuarded(void (*body)(void*), void* context) {
    body(context);
    return 0;
}

void PlatformUnload() {
}

}  // namespace vt
