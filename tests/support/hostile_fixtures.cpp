/*
 * Builds byte vectors in memory: whole TIFF files whose declared content far exceeds their stored
 * bytes, and bare compressed chunk streams. OverlappingDirectories writes at computed positions
 * itself, because TiffBuilder lays directories one after another and so cannot overlap them.
 * SharedText and NarrowTiles go through TiffBuilder, store one block and point many entries or
 * tiles at it. The last three functions return chunk data without a file around it, in a form that
 * NarrowTiles can take as its tile. Nothing is kept between calls.
 */
#include "hostile_fixtures.h"

#include "tiff_builder.h"

namespace vt::test {
namespace {

enum : uint32_t { kEntryBytes = 12, kFirstCell = 8 };

void Put16(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    Put16(f, at, v & 0xFFFF);
    Put16(f, at + 2, v >> 16);
}

}  // namespace

// With 3 directories of 2 entries, directory 0 has its count at 8, its entries from 10 to 33 and
// its link at 34, while directory 1 already starts at 20.
std::vector<uint8_t> OverlappingDirectories(uint32_t directories, uint16_t entries, bool backwards) {
    // Cells of 12 bytes from offset 8: directory k starts at cell k with its
    // entry count; its entries take the 12 bytes from there, one SHORT of a
    // private tag each; its link lies 2 bytes into cell k + entries.
    const uint32_t cells = directories + entries + 1;
    std::vector<uint8_t> f(kFirstCell + kEntryBytes * cells + 16, 0);
    f[0] = 'I';
    f[1] = 'I';
    Put16(f, 2, 42);
    auto cellAt = [](uint32_t cell) { return kFirstCell + kEntryBytes * cell; };
    for (uint32_t c = 0; c < cells; ++c) {
        Put16(f, cellAt(c) + 2, 40000 + c % 1000);  // tag
        Put16(f, cellAt(c) + 4, 3);                 // SHORT
        Put32(f, cellAt(c) + 6, 1);
    }
    // Must run after the cells are filled, since a link replaces the tag and type bytes of the
    // cell it falls in. Backwards, 3 directories are chained through cells 2, 1 and 0, and the
    // last link is 0 to end the chain.
    for (uint32_t k = 0; k < directories; ++k) {
        const uint32_t cell = backwards ? directories - 1 - k : k;
        Put16(f, cellAt(cell), entries);
        const uint32_t next = k + 1 < directories ? cellAt(backwards ? cell - 1 : cell + 1) : 0;
        Put32(f, cellAt(cell + entries) + 2, next);
    }
    Put32(f, 4, cellAt(backwards ? directories - 1 : 0));
    return f;
}

// The text is stored once, without a closing zero byte. A length above 4 is needed for a reader to
// follow the offset, as TIFF keeps shorter values in the entry itself. Up to 25536 entries fit
// before the tag passes 16 bits.
std::vector<uint8_t> SharedText(uint16_t entries, uint16_t length) {
    TiffBuilder b;
    std::vector<uint8_t> text(length);
    for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
    const uint32_t at = b.AddData(text);
    b.Directory();
    for (uint16_t i = 0; i < entries; ++i) b.AtOffset(static_cast<uint16_t>(40000 + i), 2, length, at);
    return b.Build();
}

std::vector<uint8_t> NarrowTiles(uint16_t compression, uint16_t planes, uint16_t tileWidth,
                                 const std::vector<uint8_t>& tile, uint16_t bits) {
    constexpr uint32_t kWidth = 32752, kLength = 3;
    // Rounds up, so tileWidth must not be zero. A width of 16 gives 2047 tiles a plane, or 8188
    // offsets and as many counts for 4 planes.
    const uint32_t across = (kWidth + tileWidth - 1) / tileWidth;
    TiffBuilder b;
    const uint32_t at = b.AddData(tile);
    std::vector<uint32_t> offsets(across * planes, at);
    std::vector<uint32_t> counts(across * planes, static_cast<uint32_t>(tile.size()));
    std::vector<uint32_t> bitsPerSample(planes, bits);
    const uint16_t photometric = planes == 4 ? 5 : bits == 1 ? 0 : 1;
    b.Directory()
        .Short(256, kWidth)
        .Short(257, kLength)
        .Entry(258, 3, bitsPerSample)
        .Short(259, compression)
        .Short(262, photometric)
        .Short(277, planes)
        .Short(284, planes > 1 ? 2 : 1)
        .Short(322, tileWidth)
        .Short(323, kLength)
        .Entry(324, 4, offsets)
        .Entry(325, 4, counts);
    return b.Build();
}

// Codes are packed from the most significant bit down. The single byte 0 gives the codes 256, 0
// and 257, 27 bits in all, which become 80 00 20 20 in hex with five zero bits filling the last
// byte.
std::vector<uint8_t> LzwLiterals(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    uint32_t pending = 0;
    int bitsPending = 0;
    auto code = [&](uint32_t c) {
        pending = pending << 9 | c;
        bitsPending += 9;
        while (bitsPending >= 8) {
            out.push_back(static_cast<uint8_t>(pending >> (bitsPending - 8)));
            bitsPending -= 8;
        }
    };
    code(256);
    for (uint8_t b : bytes) code(b);
    code(257);
    if (bitsPending > 0) out.push_back(static_cast<uint8_t>(pending << (8 - bitsPending)));
    return out;
}

// A count of 129 gives the header 129 for a run of 128, then the header 0 for a literal of one
// byte. A count of 0 leaves just the no-ops.
std::vector<uint8_t> PackBitsAfterNoOps(uint32_t noOps, uint8_t value, uint32_t count) {
    std::vector<uint8_t> out(noOps, 128);
    for (uint32_t left = count; left > 0;) {
        const uint32_t n = left < 128 ? left : 128;
        // A repeat run of n (2 to 128), or a literal of 1.
        out.push_back(n == 1 ? 0 : static_cast<uint8_t>(257 - n));
        out.push_back(value);
        left -= n;
    }
    return out;
}

std::vector<uint8_t> CcittWhiteRowsAfterZeroRuns(uint32_t pairs, uint32_t rows) {
    std::vector<uint8_t> out;
    uint32_t pending = 0;
    int bitsPending = 0;
    auto put = [&](uint32_t code, int bits) {
        pending = pending << bits | code;
        bitsPending += bits;
        while (bitsPending >= 8) {
            out.push_back(static_cast<uint8_t>(pending >> (bitsPending - 8)));
            bitsPending -= 8;
        }
    };
    for (uint32_t i = 0; i < pairs; ++i) {
        put(0x35, 8);   // white 0: 00110101
        put(0x37, 10);  // black 0: 0000110111
    }
    // The first row follows the zero runs at whatever bit they end on, and its padding brings the
    // later rows to byte boundaries, where each is the byte 10011000.
    for (uint32_t r = 0; r < rows; ++r) {
        put(0x13, 5);  // white 8: 10011, then padding: every row starts at a byte
        if (bitsPending > 0) put(0, 8 - bitsPending);
    }
    return out;
}

}  // namespace vt::test
