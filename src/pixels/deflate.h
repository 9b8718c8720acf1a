// The Deflate decoder's one switch; its operations are reached through
// kDeflateDecoder.
#pragma once

#include <cstdint>

namespace vt {

// Nonzero (the default): chunks that fit the budget are decoded whole by
// libdeflate, the others row by row by zlib. Zero: every chunk by zlib.
// Both deliver the same rows and codes; tests and fuzzing switch it to
// check one against the other.
extern uint32_t deflateWholeChunks;

}  // namespace vt
