// Writes samples/sample.tif, the small TIFF file that the README's first
// command shows the tool on. It holds three images drawn here, so that the
// file is the project's own:
//   0  an RGB colour ramp with a disc, 96 x 64, PackBits, in strips of 16 rows
//   1  a 4-bit palette image of 16 bars, 64 x 48, uncompressed, with its
//      resolution per centimetre
//   2  a bilevel checkerboard with a frame, 64 x 48, PackBits, WhiteIsZero
// The file is committed; a test writes it again and requires the same bytes.
//
//   make_sample OUT.tif
#include <cstdio>
#include <vector>

#include "image_writer.h"
#include "tiff_builder.h"

using vt::test::PackBitsEncode;
using vt::test::TiffBuilder;

namespace {

constexpr uint16_t kShort = 3, kLong = 4;

// Strips of `rowsPerStrip` rows, each PackBits-coded or stored as is; adds
// the data and returns the offsets and byte counts.
void AddStrips(TiffBuilder& b, const std::vector<std::vector<uint8_t>>& rows, uint32_t rowsPerStrip, bool packBits,
               std::vector<uint32_t>* offsets, std::vector<uint32_t>* counts) {
    for (size_t first = 0; first < rows.size(); first += rowsPerStrip) {
        std::vector<uint8_t> strip;
        for (size_t y = first; y < rows.size() && y < first + rowsPerStrip; ++y) {
            std::vector<uint8_t> row = packBits ? PackBitsEncode(rows[y]) : rows[y];
            strip.insert(strip.end(), row.begin(), row.end());
        }
        offsets->push_back(b.AddData(strip));
        counts->push_back(static_cast<uint32_t>(strip.size()));
    }
}

std::vector<std::vector<uint8_t>> RgbRows(uint32_t w, uint32_t h) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < w; ++x) {
            const int dx = int(x) - int(w) / 2, dy = int(y) - int(h) / 2;
            const bool disc = dx * dx + dy * dy < 20 * 20;
            row.push_back(static_cast<uint8_t>(x * 255 / (w - 1)));
            row.push_back(static_cast<uint8_t>(y * 255 / (h - 1)));
            row.push_back(disc ? 255 : 64);
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::vector<uint8_t>> PaletteRows(uint32_t w, uint32_t h) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < w; x += 2) {
            const uint32_t a = (x / 4 + y / 24) % 16, c = ((x + 1) / 4 + y / 24) % 16;
            row.push_back(static_cast<uint8_t>(a << 4 | c));
        }
        rows.push_back(row);
    }
    return rows;
}

// WhiteIsZero: a set bit is black. A one-pixel frame around 8 x 8 squares.
std::vector<std::vector<uint8_t>> BilevelRows(uint32_t w, uint32_t h) {
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row((w + 7) / 8, 0);
        for (uint32_t x = 0; x < w; ++x) {
            const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const bool black = frame || ((x / 8 + y / 8) % 2 == 0 && x > 3 && y > 3 && x < w - 4 && y < h - 4);
            if (black) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT.tif\n");
        return 2;
    }
    TiffBuilder b(false);
    const char* software = "Vantorel sample generator";

    {
        const uint32_t w = 96, h = 64;
        std::vector<uint32_t> offsets, counts;
        AddStrips(b, RgbRows(w, h), 16, true, &offsets, &counts);
        b.Directory().Long(254, 0).Short(256, w).Short(257, h).Entry(258, kShort, {8, 8, 8});
        b.Short(259, 32773).Short(262, 2).Ascii(270, "Colour ramp with a disc");
        b.Entry(273, kLong, offsets).Short(277, 3).Short(278, 16).Entry(279, kLong, counts);
        b.Rational(282, 72, 1).Rational(283, 72, 1).Short(284, 1).Short(296, 2).Ascii(305, software);
    }
    {
        const uint32_t w = 64, h = 48;
        std::vector<uint32_t> offsets, counts;
        AddStrips(b, PaletteRows(w, h), 24, false, &offsets, &counts);
        std::vector<uint32_t> map;  // 16 red, 16 green, 16 blue, 16-bit each
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t level[3] = {i * 17, (15 - i) * 17, (i * 7 % 16) * 17};
                map.push_back(level[k] * 257);
            }
        b.Directory().Long(254, 0).Short(256, w).Short(257, h).Short(258, 4);
        b.Short(259, 1).Short(262, 3).Ascii(270, "Sixteen palette bars");
        b.Entry(273, kLong, offsets).Short(277, 1).Short(278, 24).Entry(279, kLong, counts);
        b.Rational(282, 40, 1).Rational(283, 40, 1).Short(296, 3).Ascii(305, software);
        b.Entry(320, kShort, map);
    }
    {
        const uint32_t w = 64, h = 48;
        std::vector<uint32_t> offsets, counts;
        AddStrips(b, BilevelRows(w, h), h, true, &offsets, &counts);
        b.Directory().Long(254, 0).Short(256, w).Short(257, h).Short(258, 1);
        b.Short(259, 32773).Short(262, 0).Ascii(270, "Checkerboard in a frame");
        b.Entry(273, kLong, offsets).Short(277, 1).Short(278, h).Entry(279, kLong, counts);
        b.Rational(282, 200, 1).Rational(283, 200, 1).Short(296, 2).Ascii(305, software);
    }

    const std::vector<uint8_t> file = b.Build();
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
