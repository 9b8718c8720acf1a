#include "full_table_lzw.h"

#include <cstddef>
#include <unordered_map>

namespace vt::test {
namespace {

constexpr uint32_t kClear = 256, kEnd = 257, kFirstCode = 258, kTableEnd = 4096;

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
    // The decoder's side: its next code, and whether the next code it reads
    // opens a table (and so makes no entry).
    uint32_t decoderNext = kFirstCode;
    bool opening = true;
    auto put = [&](uint32_t code) {
        bits.Put(code, Width(decoderNext));
        if (code == kClear) {
            decoderNext = kFirstCode;
            opening = true;
        } else if (code != kEnd) {
            if (!opening && decoderNext < kTableEnd) ++decoderNext;
            opening = false;
        }
    };

    // The writer's side, one entry ahead of the decoder.
    std::unordered_map<uint32_t, uint32_t> table;  // prefix << 8 | byte -> code
    uint32_t next = kFirstCode;
    uint32_t onFullTable = 0;
    put(kClear);
    if (data.empty()) {
        put(kEnd);
        return bits.bytes();
    }
    uint32_t string = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        const uint32_t key = string << 8 | data[i];
        auto found = table.find(key);
        if (found != table.end()) {
            string = found->second;
            continue;
        }
        put(string);
        if (next < kTableEnd) {
            table[key] = next++;
        } else if (++onFullTable >= fullTableCodes) {
            put(kClear);
            table.clear();
            next = kFirstCode;
            onFullTable = 0;
        }
        string = data[i];
    }
    put(string);
    put(kEnd);
    return bits.bytes();
}

}  // namespace vt::test
