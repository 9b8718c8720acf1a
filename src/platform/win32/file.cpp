// File access by the host's HFILE handle, through the API the host opened
// it with.
#include <windows.h>

#include "platform/platform.h"

namespace vt {

bool PlatformSeek(uint32_t handle, uint32_t position) {
    LONG wanted = static_cast<LONG>(position);
    if (wanted < 0) return false;  // beyond what _llseek can address
    return _llseek(static_cast<HFILE>(handle), wanted, 0) == wanted;
}

int32_t PlatformRead(uint32_t handle, void* destination, uint32_t count) {
    UINT got = _lread(static_cast<HFILE>(handle), destination, count);
    if (got == static_cast<UINT>(HFILE_ERROR)) return -1;
    return static_cast<int32_t>(got);
}

}  // namespace vt
