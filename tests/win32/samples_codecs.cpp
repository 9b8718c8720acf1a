// Samples of the compressed pixel data: LZW (with and without Predictor 2,
// chunky and planar, strips and tiles, grey, palette and RGB) and CCITT fax
// files of Compression 2 and 3, all written by libtiff, and a few of them
// cut short so that the decoders' failures are compared too.
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "samples.h"

using vt::samples::WriteFile;

namespace {

struct Image {
    const char* name;
    uint32_t width, length;
    uint16_t bits, samples, photometric, compression, predictor;
    bool planar;
    uint32_t rowsPerStrip;  // 0: tiled
    uint32_t tileWidth, tileLength;
    uint16_t fillOrder;
    uint32_t group3Options;
};

// Samples with runs and noise; for fax data, 1 bits are black.
uint8_t SampleAt(uint32_t x, uint32_t y, uint32_t s, uint32_t bits) {
    uint32_t v = (x / 5 + y / 3 + s * 7 + ((x * 31 + y * 17) % 11 == 0 ? x * y : 0)) & ((1u << bits) - 1);
    return static_cast<uint8_t>(v);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const Image& im) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, im.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, im.length);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, im.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, im.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, im.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, im.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, im.compression);
    TIFFSetField(tif, TIFFTAG_FILLORDER, im.fillOrder);
    if (im.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, im.predictor);
    if (im.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, im.group3Options);
    uint16_t colour = im.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (im.samples > colour) {
        uint16_t extra[4] = {EXTRASAMPLE_UNASSALPHA, 0, 0, 0};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, im.samples - colour, extra);
    }
    std::vector<uint16_t> map;
    if (im.photometric == PHOTOMETRIC_PALETTE) {
        uint32_t n = 1u << im.bits;
        for (uint32_t i = 0; i < 3 * n; ++i) map.push_back(static_cast<uint16_t>(i * 2711));
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    uint32_t planes = im.planar ? im.samples : 1;
    uint32_t perPlane = im.planar ? 1 : im.samples;
    // One row of plane p, pixels x0 .. x0 + count - 1, packed.
    auto fill = [&](uint32_t y, uint32_t p, uint32_t x0, uint32_t count, uint8_t* out) {
        uint32_t bytes = (count * perPlane * im.bits + 7) / 8;
        for (uint32_t i = 0; i < bytes; ++i) out[i] = 0;
        for (uint32_t x = 0; x < count; ++x)
            for (uint32_t s = 0; s < perPlane; ++s) {
                uint32_t bit = (x * perPlane + s) * im.bits;
                uint8_t v = SampleAt(x0 + x, y, im.planar ? p : s, im.bits);
                out[bit / 8] |= static_cast<uint8_t>(v << (8 - im.bits - bit % 8));
            }
    };
    if (im.rowsPerStrip == 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, im.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, im.tileLength);
        uint32_t tileRow = (im.tileWidth * perPlane * im.bits + 7) / 8;
        std::vector<uint8_t> tile(tileRow * im.tileLength);
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < im.length; y += im.tileLength)
                for (uint32_t x = 0; x < im.width; x += im.tileWidth) {
                    for (uint32_t r = 0; r < im.tileLength; ++r) fill(y + r, p, x, im.tileWidth, &tile[r * tileRow]);
                    TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<uint16_t>(p));
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, im.rowsPerStrip);
        std::vector<uint8_t> row((im.width * perPlane * im.bits + 7) / 8);
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < im.length; ++y) {
                fill(y, p, 0, im.width, row.data());
                TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(p));
            }
    }
    TIFFClose(tif);
}

const uint16_t kLzw = COMPRESSION_LZW, kRle = COMPRESSION_CCITTRLE, kFax3 = COMPRESSION_CCITTFAX3;
const uint16_t kNone = PREDICTOR_NONE, kHor = PREDICTOR_HORIZONTAL;
const uint16_t kMsb = FILLORDER_MSB2LSB, kLsb = FILLORDER_LSB2MSB;

const Image kImages[] = {
    {"lzw-grey8-pred.tif", 301, 97, 8, 1, PHOTOMETRIC_MINISBLACK, kLzw, kHor, false, 10, 0, 0, kMsb, 0},
    {"lzw-grey8-wiz.tif", 64, 40, 8, 1, PHOTOMETRIC_MINISWHITE, kLzw, kNone, false, 40, 0, 0, kMsb, 0},
    {"lzw-grey4.tif", 77, 33, 4, 1, PHOTOMETRIC_MINISBLACK, kLzw, kNone, false, 8, 0, 0, kMsb, 0},
    {"lzw-grey1-tiles.tif", 70, 50, 1, 1, PHOTOMETRIC_MINISBLACK, kLzw, kNone, false, 0, 32, 16, kMsb, 0},
    {"lzw-palette4.tif", 45, 30, 4, 1, PHOTOMETRIC_PALETTE, kLzw, kNone, false, 7, 0, 0, kMsb, 0},
    {"lzw-palette8-pred-tiles.tif", 50, 40, 8, 1, PHOTOMETRIC_PALETTE, kLzw, kHor, false, 0, 16, 16, kMsb, 0},
    {"lzw-rgb-pred.tif", 123, 61, 8, 3, PHOTOMETRIC_RGB, kLzw, kHor, false, 9, 0, 0, kMsb, 0},
    {"lzw-rgb-pred-planes.tif", 99, 41, 8, 3, PHOTOMETRIC_RGB, kLzw, kHor, true, 16, 0, 0, kMsb, 0},
    {"lzw-rgba-pred-tiles.tif", 70, 35, 8, 4, PHOTOMETRIC_RGB, kLzw, kHor, false, 0, 32, 16, kMsb, 0},
    {"lzw-rgba-pred-planes-tiles.tif", 40, 40, 8, 4, PHOTOMETRIC_RGB, kLzw, kHor, true, 0, 16, 32, kMsb, 0},
    {"lzw-grey-alpha-pred.tif", 60, 20, 8, 2, PHOTOMETRIC_MINISBLACK, kLzw, kHor, false, 20, 0, 0, kMsb, 0},
    {"fax2.tif", 1728, 60, 1, 1, PHOTOMETRIC_MINISWHITE, kRle, kNone, false, 25, 0, 0, kMsb, 0},
    {"fax2-lsb.tif", 333, 40, 1, 1, PHOTOMETRIC_MINISWHITE, kRle, kNone, false, 40, 0, 0, kLsb, 0},
    {"fax3.tif", 1728, 50, 1, 1, PHOTOMETRIC_MINISWHITE, kFax3, kNone, false, 50, 0, 0, kMsb, 0},
    {"fax3-fill.tif", 777, 45, 1, 1, PHOTOMETRIC_MINISWHITE, kFax3, kNone, false, 10, 0, 0, kMsb,
     GROUP3OPT_FILLBITS},
    {"fax3-fill-lsb-tiles.tif", 100, 70, 1, 1, PHOTOMETRIC_MINISWHITE, kFax3, kNone, false, 0, 64, 32, kLsb,
     GROUP3OPT_FILLBITS},
};

}  // namespace

VT_SAMPLES(CodecSamples) {
    TIFFSetWarningHandler(nullptr);
    for (const Image& im : kImages) Write(dir + "/" + im.name, im);
    // Damaged pixel data: libtiff puts the directory after the chunks, so
    // the bytes between the middle of the data and the directory are
    // overwritten with a pattern that no coder writes.
    for (const char* name : {"lzw-rgb-pred.tif", "fax3.tif"}) {
        std::vector<uint8_t> bytes = ReadAll(dir + "/" + name);
        if (bytes.size() < 16) continue;
        uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
        for (uint32_t i = ifd / 2; i < ifd; ++i) bytes[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xFF : 0x00);
        WriteFile(dir, std::string("broken-") + name, bytes);
    }
}
