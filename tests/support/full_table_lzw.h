// An encoder of TIFF 6.0 LZW (codes most significant bit first, the width
// growing one code early) whose writer, unlike libtiff's, fills the table:
// it hands out codes up to 4095 and only clears after `fullTableCodes`
// codes on the full table, at 12 bits. libtiff's decoder reads such
// streams (it clears its own table only on Clear); the filter reads them
// with extended decoding.
#pragma once

#include <cstdint>
#include <vector>

namespace vt::test {

// The stream of `data`: Clear, the codes, End.
std::vector<uint8_t> EncodeFullTableLzw(const std::vector<uint8_t>& data, uint32_t fullTableCodes = 1);

}  // namespace vt::test
