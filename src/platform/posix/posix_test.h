// Hooks of the posix layer that tests use to watch and disturb it. They are
// not exported from libvantorel.so; tests link the core statically.
#pragma once

#include <cstdint>

namespace vt {

// Blocks obtained and not yet freed.
uint32_t PosixLiveBlocks();

// Requests for blocks (obtain and grow) since the process started.
uint32_t PosixBlockRequests();

// The most bytes of blocks live at once since the last reset (or since
// the process started), and the reset: the peak starts again from what is
// live now.
uint64_t PosixPeakBlockBytes();
void PosixResetPeakBlockBytes();

// Makes the nth request from now fail (1 = the next one); 0 turns failing off.
void PosixFailNthRequest(uint32_t n);

// Bytes delivered by file reads, and read and seek calls made, since the
// process started; tests take differences around a call to bound its work.
uint64_t PosixBytesRead();
uint64_t PosixReadCalls();
uint64_t PosixSeekCalls();

}  // namespace vt

namespace vt {

// Makes the layer report `path` as the host program's executable, so that
// tests can place an INI file beside it; nullptr returns to the real one.
void PosixSetHostProgramPath(const char* path);

}  // namespace vt
