// The unsigned numbers of 2, 4 and 8 bytes as a TIFF file stores them:
// most significant byte first in Motorola order ("MM"), last in Intel
// order ("II"). The one place the tiff layer turns file bytes into values.
#pragma once

#include <cstdint>

namespace vt {

inline uint16_t LoadU16(const uint8_t* b, bool motorola) {
    return static_cast<uint16_t>(motorola ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
}

inline uint32_t LoadU32(const uint8_t* b, bool motorola) {
    return motorola ? uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]
                    : uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
}

// Two 4-byte halves, the first in the file the high one in Motorola order.
inline uint64_t LoadU64(const uint8_t* b, bool motorola) {
    const uint64_t first = LoadU32(b, motorola);
    const uint64_t second = LoadU32(b + 4, motorola);
    return motorola ? first << 32 | second : second << 32 | first;
}

}  // namespace vt
