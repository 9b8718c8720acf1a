// Compares a BMP file written by the viewer with the rows the filter
// delivers (the tool's --raw output) and the header it reports (--json):
// size, depth, the colour table (the colour map for palette images, a grey
// ramp with black at 0 for grey and bilevel ones, none for RGB) and every
// row's pixels, byte for byte (RGB as the DIB's blue, green, red).
//
//   bmp_check OUT.bmp ROWS.raw WIDTH HEIGHT IMAGETYPE BITS ROWBYTES [R G B]...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "bmp_check: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8 || (argc - 8) % 3 != 0) return Fail("usage: OUT.bmp ROWS.raw W H TYPE BITS ROWBYTES [R G B]...");
    const std::vector<uint8_t> bmp = Read(argv[1]), raw = Read(argv[2]);
    const uint32_t width = std::atoi(argv[3]), height = std::atoi(argv[4]), type = std::atoi(argv[5]),
                   bits = std::atoi(argv[6]), rowBytes = std::atoi(argv[7]);
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return Fail("not a BMP file");
    const int32_t bmpHeight = static_cast<int32_t>(U32(bmp, 22));
    const uint32_t offBits = U32(bmp, 10), headerSize = U32(bmp, 14);
    const uint16_t bitCount = bmp[28] | bmp[29] << 8;
    if (U32(bmp, 18) != width || static_cast<uint32_t>(bmpHeight < 0 ? -bmpHeight : bmpHeight) != height ||
        bitCount != bits || U32(bmp, 30) != 0)
        return Fail("size, depth or compression differ");
    if (raw.size() != static_cast<size_t>(rowBytes) * height) return Fail("the raw rows have another size");

    // The colour table.
    std::vector<uint32_t> want;  // 0x00RRGGBB
    if (type == 2) {
        for (int i = 8; i + 2 < argc; i += 3)
            want.push_back(std::atoi(argv[i]) << 16 | std::atoi(argv[i + 1]) << 8 | std::atoi(argv[i + 2]));
    } else if (type == 0) {
        const uint32_t n = 1u << bits;
        for (uint32_t i = 0; i < n; ++i) want.push_back((i * 255 / (n - 1)) * 0x010101u);
    }
    const size_t table = 14 + headerSize;
    if (offBits != table + 4 * want.size()) return Fail("the colour table has another size");
    for (size_t i = 0; i < want.size(); ++i) {
        const uint32_t got = bmp[table + 4 * i + 2] << 16 | bmp[table + 4 * i + 1] << 8 | bmp[table + 4 * i];
        if (got != want[i]) return Fail("colour " + std::to_string(i) + " differs");
    }

    // The rows.
    // A delivered row may be longer than its pixels (whole tiles across).
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4, pixelBytes = (width * bits + 7) / 8;
    if (pixelBytes > rowBytes) return Fail("the rows are shorter than their pixels");
    if (bmp.size() < offBits + stride * height) return Fail("the BMP file is short");
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &bmp[offBits + stride * (bmpHeight < 0 ? y : height - 1 - y)];
        const uint8_t* delivered = &raw[static_cast<size_t>(rowBytes) * y];
        for (uint32_t i = 0; i < pixelBytes; ++i) {
            const uint32_t at = type == 3 ? i / 3 * 3 + 2 - i % 3 : i;  // blue, green, red
            if (row[at] != delivered[i])
                return Fail("row " + std::to_string(y) + " differs at byte " + std::to_string(i));
        }
    }
    std::printf("bmp_check: %u x %u, %u bits, %zu colours: equal\n", width, height, bits, want.size());
    return 0;
}
