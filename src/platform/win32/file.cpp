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

uint32_t PlatformFileSize(uint32_t handle) {
    // _llseek addresses 2^31 - 1 bytes at most: a larger file reports an
    // error at its end, and counts as that large.
    const HFILE file = static_cast<HFILE>(handle);
    const LONG here = _llseek(file, 0, 1);
    if (here == HFILE_ERROR) return 0;
    const LONG end = _llseek(file, 0, 2);
    _llseek(file, here, 0);
    if (end == HFILE_ERROR) return 0x7FFFFFFFu;
    return static_cast<uint32_t>(end);
}

int32_t PlatformRead(uint32_t handle, void* destination, uint32_t count) {
    UINT got = _lread(static_cast<HFILE>(handle), destination, count);
    if (got == static_cast<UINT>(HFILE_ERROR)) return -1;
    return static_cast<int32_t>(got);
}

}  // namespace vt
