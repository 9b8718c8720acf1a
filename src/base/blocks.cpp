/*
 * Each function passes its request straight to the platform layer; only AllocBlock turns a null
 * result into a raised RE_NO_MEMORY, so its callers never see a null pointer.
 */
#include "base/blocks.h"

#include "base/failure.h"
#include "platform/platform.h"

namespace vt {

void* AllocBlock(uint32_t size) {
    void* block = PlatformObtainBlock(size);
    if (block == nullptr) RaiseError(RE_NO_MEMORY);
    return block;
}

void FreeBlock(void* block) {
    PlatformFreeBlock(block);
}

}  // namespace vt

namespace vt {

void* TryAllocBlock(uint32_t size) {
    return PlatformObtainBlock(size);
}

void* TryGrowBlock(void* block, uint32_t size) {
    return PlatformGrowBlock(block, size);
}

uint32_t BlockSize(void* block) {
    return PlatformBlockSize(block);
}

}  // namespace vt
