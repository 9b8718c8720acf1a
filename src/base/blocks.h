// Memory blocks: the only source of memory in the filter. Every block is
// zero-filled when obtained and stays at its address until it is freed or
// grown.
#pragma once

#include <cstdint>

namespace vt {

// A zero-filled block of `size` bytes; raises RE_NO_MEMORY when it cannot be
// obtained.
void* AllocBlock(uint32_t size);

// Releases a block from AllocBlock or TryAllocBlock; nullptr is ignored.
void FreeBlock(void* block);

// For the few users that go on without memory instead of failing (the
// details text): a zero-filled block, or nullptr.
void* TryAllocBlock(uint32_t size);

// The block regrown to `size` bytes at a possibly new address, its contents
// kept and new bytes not cleared; nullptr when that fails, the old block then
// staying as it was.
void* TryGrowBlock(void* block, uint32_t size);

// The block's size as the platform reports it (at least the size asked).
uint32_t BlockSize(void* block);

}  // namespace vt
