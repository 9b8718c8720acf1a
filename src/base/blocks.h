// Memory blocks: the only source of memory in the filter. Every block is
// zero-filled and stays at its address until FreeBlock.
#pragma once

#include <cstdint>

namespace vt {

// A zero-filled block of `size` bytes; raises RE_NO_MEMORY when it cannot be
// obtained.
void* AllocBlock(uint32_t size);

// Releases a block from AllocBlock; nullptr is ignored.
void FreeBlock(void* block);

}  // namespace vt
