// One whole conversion through the exports, as a host runs it: header,
// setup, every band into a buffer with guard bytes behind it, clean-up.
#pragma once

#include <cstdint>
#include <vector>

#include "vantorel.h"

namespace vt::test {

struct Conversion {
    int32_t header = -1;
    int32_t setup = -1;
    int32_t band = 0;  // the first band that failed, else 0
    RDConvRecord record{};
    uint8_t palette[768];  // the host's palette, 0xA5 before RDReadHeader
    std::vector<uint8_t> rows;
    bool guardsIntact = true;  // no band wrote past its rows
};

// Converts image `image` of the file, `bands` rows a band (0: the host's
// band height, bandRows). Stops at the first band that fails.
Conversion Convert(const std::vector<uint8_t>& file, uint32_t bands, uint16_t image = 0);

}  // namespace vt::test
