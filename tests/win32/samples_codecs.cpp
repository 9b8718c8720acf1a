// Samples of the compressed pixel data: LZW (with and without Predictor 2,
// chunky and planar, strips and tiles, grey, palette and RGB) and CCITT fax
// files of Compression 2, 3 and 4 (one- and two-dimensional), all written by
// libtiff, and a few of them cut short so that the decoders' failures are
// compared too.
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libtiff_writer.h"
#include "samples.h"
#include "tiff_builder.h"  // ReadFileBytes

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

// The image through the shared libtiff writer: SampleAt over the whole
// chunk grid, packed as libtiff takes chunky rows.
void Write(const std::string& path, const Image& im) {
    vt::test::LibtiffImage image;
    image.width = im.width;
    image.length = im.length;
    image.bitsPerSample = im.bits;
    image.samplesPerPixel = im.samples;
    image.photometric = im.photometric;
    image.compression = im.compression;
    image.predictor = im.predictor;
    image.fillOrder = im.fillOrder;
    image.group3Options = im.group3Options;
    image.rowsPerStrip = im.rowsPerStrip;
    if (im.rowsPerStrip == 0) {
        image.tileWidth = im.tileWidth;
        image.tileLength = im.tileLength;
    }
    image.planar = im.planar;
    if (im.photometric == PHOTOMETRIC_PALETTE)
        for (uint32_t i = 0; i < 3u << im.bits; ++i) image.colorMap.push_back(static_cast<uint16_t>(i * 2711));
    const uint32_t rowBytes = image.sourceRowBytes();
    image.pixels.assign(size_t(rowBytes) * image.gridLength(), 0);
    for (uint32_t y = 0; y < image.gridLength(); ++y)
        for (uint32_t x = 0; x < image.gridWidth(); ++x)
            for (uint32_t s = 0; s < im.samples; ++s) {
                uint32_t bit = (x * im.samples + s) * im.bits;
                image.pixels[size_t(y) * rowBytes + bit / 8] |= static_cast<uint8_t>(SampleAt(x, y, s, im.bits)
                                                                                     << (8 - im.bits - bit % 8));
            }
    (void)vt::test::WriteLibtiffFile(image, path.c_str());
}

const uint16_t kLzw = COMPRESSION_LZW, kRle = COMPRESSION_CCITTRLE, kFax3 = COMPRESSION_CCITTFAX3,
               kFax4 = COMPRESSION_CCITTFAX4;
const uint32_t k2d = GROUP3OPT_2DENCODING, kFill = GROUP3OPT_FILLBITS;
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
    {"fax3-fill.tif", 777, 45, 1, 1, PHOTOMETRIC_MINISWHITE, kFax3, kNone, false, 10, 0, 0, kMsb, GROUP3OPT_FILLBITS},
    {"fax3-fill-lsb-tiles.tif", 100, 70, 1, 1, PHOTOMETRIC_MINISWHITE, kFax3, kNone, false, 0, 64, 32, kLsb,
     GROUP3OPT_FILLBITS},
    // Read by extended decoding only (the third run of the comparison).
    {"fax4.tif", 1728, 60, 1, 1, PHOTOMETRIC_MINISWHITE, kFax4, kNone, false, 60, 0, 0, kMsb, 0},
    {"fax4-lsb-strips.tif", 333, 41, 1, 1, PHOTOMETRIC_MINISBLACK, kFax4, kNone, false, 7, 0, 0, kLsb, 0},
    {"fax4-tiles.tif", 100, 70, 1, 1, PHOTOMETRIC_MINISWHITE, kFax4, kNone, false, 0, 64, 32, kMsb, 0},
    {"fax3-2d.tif", 1728, 50, 1, 1, PHOTOMETRIC_MINISWHITE, kFax3, kNone, false, 50, 0, 0, kMsb, k2d},
    {"fax3-2d-fill-lsb.tif", 777, 45, 1, 1, PHOTOMETRIC_MINISWHITE, kFax3, kNone, false, 1, 0, 0, kLsb, k2d | kFill},
    {"fax3-2d-fill-tiles.tif", 100, 70, 1, 1, PHOTOMETRIC_MINISBLACK, kFax3, kNone, false, 0, 32, 16, kMsb,
     k2d | kFill},
};

}  // namespace

VT_SAMPLES(CodecSamples) {
    TIFFSetWarningHandler(nullptr);
    for (const Image& im : kImages) Write(dir + "/" + im.name, im);
    // Damaged pixel data: libtiff puts the directory after the chunks, so
    // the bytes between the middle of the data and the directory are
    // overwritten with a pattern that no coder writes.
    for (const char* name : {"lzw-rgb-pred.tif", "fax3.tif", "fax4.tif", "fax3-2d.tif"}) {
        std::vector<uint8_t> bytes = vt::test::ReadFileBytes(dir + "/" + name);
        if (bytes.size() < 16) continue;
        uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
        for (uint32_t i = ifd / 2; i < ifd; ++i) bytes[i] = static_cast<uint8_t>(i % 3 == 0 ? 0xFF : 0x00);
        WriteFile(dir, std::string("broken-") + name, bytes);
    }
}
