// An encoder of old-style LZW, as TIFF writers made it before TIFF 6.0 and
// libtiff still reads it: codes packed from the least significant bit of
// each byte up, the code width growing one code later than in TIFF 6.0
// LZW (for the code read once the decoder's next code is 512, 1024, 2048).
// libtiff writes only TIFF 6.0 LZW, so the tests make the old style here;
// libtiff's decoding of the result is what the filter is compared with.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vt::test {

// The decoder's code width for a code read when its next code is nextCode.
int OldStyleLzwWidth(uint32_t nextCode);

// The codes of `data` as a writer that fills the table makes them: Clear,
// the codes, End, each handed to `emit` with the decoder's next code at the
// time (which gives its width). Once the table is full (the decoder's next
// code 4096), the writer goes on `fullTableCodes` codes with the table as
// it stands (at least 1) and then clears it. Both LZW encoders of the tests
// pack these codes.
void WriteLzwCodes(const std::vector<uint8_t>& data, uint32_t fullTableCodes,
                   const std::function<void(uint32_t code, uint32_t decoderNext)>& emit);

// The stream of `data`: Clear, the codes, End. Once the table is full (the
// decoder's next code 4096), the writer goes on `fullTableCodes` codes with
// the table as it stands (at least 1) and then clears it.
std::vector<uint8_t> EncodeOldStyleLzw(const std::vector<uint8_t>& data, uint32_t fullTableCodes = 1);

}  // namespace vt::test
