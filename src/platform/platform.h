// The few services the filter needs from the operating system, in the
// filter's own terms. win32/ implements them with the real API; posix/ is
// our own layer for Linux hosts, tests and tools. Nothing outside
// src/platform talks to the operating system.
#pragma once

#include <cstdint>

namespace vt {

// ---- Files, by the host's handle -------------------------------------------

// Positions the file at `position` bytes from its start; false when the
// platform refuses.
bool PlatformSeek(uint32_t handle, uint32_t position);

// Reads up to `count` bytes at the current position; the number read, or -1
// on a read error.
int32_t PlatformRead(uint32_t handle, void* destination, uint32_t count);

// ---- Memory blocks -----------------------------------------------------------

// A movable, zero-filled block of `size` bytes, locked; nullptr when the
// block cannot be obtained or locked.
void* PlatformObtainBlock(uint32_t size);

// Unlocks and frees a block obtained above; nullptr is ignored.
void PlatformFreeBlock(void* block);

// The block's present size as the platform reports it.
uint32_t PlatformBlockSize(void* block);

// Reallocates the block to `size` bytes, keeping its contents (new bytes are
// not cleared), and returns its new locked address. On failure returns
// nullptr and leaves the old block as it was.
void* PlatformGrowBlock(void* block, uint32_t size);

// ---- Faults --------------------------------------------------------------------

// Runs body(context). Returns 0 when it ran to its end, or the platform's
// fault code when the processor faulted inside it (an access violation, an
// integer division by zero) on platforms that report faults to the program.
// Module failures (C++ exceptions) pass through unchanged.
uint32_t PlatformRunGuarded(void (*body)(void*), void* context);

}  // namespace vt
