// Drives one conversion through the filter's exports as a host does, and
// compares what it delivered with what libtiff's decoding says it must.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference.h"
#include "vantorel.h"

namespace vt::interop {

struct Delivery {
    int32_t headerCode = -1;       // RDReadHeader's result
    int32_t setupCode = -1;        // RDSetupReading's, when reached
    int32_t bandCode = 0;          // the first failing RDReadBand's, else 0
    uint32_t failedBandRow = 0;    // first row of that band
    uint32_t bands = 0;            // bands read successfully
    RDConvRecord record{};         // as RDReadHeader left it
    std::vector<uint8_t> palette;  // the host's 768 bytes after RDReadHeader
    std::vector<uint8_t> rows;     // every delivered row, back to back
    std::string fault;             // a write past the band buffer, a reader left behind
};

// Converts image `index` of the file, asking for bands of `bandHeight`
// rows (0: the filter's bandRows).
Delivery Deliver(const std::string& path, uint16_t index, uint32_t bandHeight);

// The band heights every accepted image is read with: the filter's
// bandRows, 1, and a prime no larger than bandRows.
std::vector<uint32_t> BandHeights(uint32_t bandRows);

// "" when the delivery is what libtiff's decoding says; else where it
// first differs.
std::string Compare(const Expected& expected, const Delivery& got);

// Image `index` delivered at the filter's band height, at 1 row and at a
// prime, each expected to equal `expected` (`what` names it in a failure)
// and counted in the totals; returns the delivery at the filter's band
// height (headerCode not 0, a failure, when refused).
Delivery ExpectBandsEqual(const std::string& path, const Expected& expected, const std::string& what,
                          uint16_t index = 0);

// Counters for the closing summary of a test program.
struct Tally {
    uint32_t files = 0, images = 0, conversions = 0, refusals = 0;
    uint32_t rgbaImages = 0;  // also compared with libtiff's RGBA interface
    uint64_t pixels = 0;
};
Tally& Totals();

}  // namespace vt::interop
