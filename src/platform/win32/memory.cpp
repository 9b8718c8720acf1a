// Memory blocks from global memory: movable, zero-filled, locked while the
// filter holds them.
#include <windows.h>

#include "platform/platform.h"

namespace vt {

void* PlatformObtainBlock(uint32_t size) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (handle == nullptr) return nullptr;
    void* address = GlobalLock(handle);
    if (address == nullptr) GlobalFree(handle);
    return address;
}

void PlatformFreeBlock(void* block) {
    if (block == nullptr) return;
    HGLOBAL handle = GlobalHandle(block);
    if (handle == nullptr) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
}

uint32_t PlatformBlockSize(void* block) {
    if (block == nullptr) return 0;
    return static_cast<uint32_t>(GlobalSize(GlobalHandle(block)));
}

void* PlatformGrowBlock(void* block, uint32_t size) {
    HGLOBAL handle = GlobalHandle(block);
    if (handle == nullptr) return nullptr;
    GlobalUnlock(handle);
    HGLOBAL grown = GlobalReAlloc(handle, size, 0);
    if (grown == nullptr) {
        GlobalLock(handle);  // the old block stays as it was
        return nullptr;
    }
    void* address = GlobalLock(grown);
    if (address == nullptr) {
        // Keep the promise that a failure leaves a usable old block: there
        // is none left to offer, so release the new one.
        GlobalFree(grown);
    }
    return address;
}

}  // namespace vt
