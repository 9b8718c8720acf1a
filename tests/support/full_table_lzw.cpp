#include "full_table_lzw.h"

#include "old_style_lzw.h"

namespace vt::test {
namespace {

class HighFirstBits {
public:
    void Put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i, ++used_) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80u >> (used_ % 8));
        }
    }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t used_ = 0;
};

// The decoder's code width for a code read when its next code is nextCode.
int Width(uint32_t nextCode) {
    return nextCode < 511 ? 9 : nextCode < 1023 ? 10 : nextCode < 2047 ? 11 : 12;
}

}  // namespace

std::vector<uint8_t> EncodeFullTableLzw(const std::vector<uint8_t>& data, uint32_t fullTableCodes) {
    HighFirstBits bits;
    WriteLzwCodes(data, fullTableCodes,
                  [&](uint32_t code, uint32_t decoderNext) { bits.Put(code, Width(decoderNext)); });
    return bits.bytes();
}

}  // namespace vt::test
