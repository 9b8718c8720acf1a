// Whole conversions through the exports of LZW and CCITT files written by
// libtiff: grey, palette and RGB, 1, 4 and 8 bits, Predictor 2, chunky and
// separate planes, strips and tiles, fax files of Compression 2 and 3. The
// expected rows come from the pixels handed to libtiff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "band_conversion.h"
#include "codec_support.h"
#include "platform/posix/posix_test.h"
#include "raised.h"  // SampleImagesDir
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::Conversion;
using test::Convert;
using test::Lcg;
using test::LibtiffChunks;
using test::LibtiffImage;
using test::TempFile;
using test::TiffBuilder;
using Bytes = std::vector<uint8_t>;

// Source samples over the grid, packed as libtiff takes them.
Bytes MakeSamples(const LibtiffImage& image, uint32_t seed) {
    Lcg lcg(seed);
    const uint32_t rowBytes = image.sourceRowBytes();
    // The buffer must start as zeros because samples are merged in with OR below. It also leaves
    // the padding bits of a row at 0, which the comparisons in ExpectConversion depend on.
    Bytes pixels(size_t(rowBytes) * image.gridLength(), 0);
    const uint32_t maxValue = (1u << image.bitsPerSample) - 1;
    for (uint32_t y = 0; y < image.gridLength(); ++y) {
        // A row starts from a fresh value, which then carries over from sample to sample until a
        // one in six draw replaces it.
        uint32_t value = lcg.Below(maxValue + 1);
        for (uint32_t x = 0; x < image.gridWidth(); ++x) {
            for (uint32_t s = 0; s < image.samplesPerPixel; ++s) {
                // Runs with some noise, so that LZW finds long strings.
                if (lcg.Below(6) == 0) value = lcg.Below(maxValue + 1);
                // The sample offset keeps the channels of a pixel apart, and x / 9 adds a step
                // every nine columns. The mask wraps the sum: with 4 bits, a value of 14 at x = 20
                // in sample 0 gives 16, stored as 0.
                uint32_t v = (value + s * 3 + (x / 9)) & maxValue;
                uint32_t bit = (x * image.samplesPerPixel + s) * image.bitsPerSample;
                // Samples are packed from the top of the byte down. With one 4-bit sample, x = 3
                // gives bit 12, so byte 1 with a shift of 0, the low nibble; x = 2 gives bit 8 and
                // a shift of 4.
                pixels[y * rowBytes + bit / 8] |= static_cast<uint8_t>(v << (8 - image.bitsPerSample - bit % 8));
            }
        }
    }
    return pixels;
}

// The delivered rows: grey and palette as stored, colour as RGB with the
// extra sample dropped; tiled images as wide as their grid.
Bytes ExpectedRows(const LibtiffImage& image) {
    const uint32_t source = image.sourceRowBytes();
    const uint32_t width = image.gridWidth();
    Bytes rows;
    for (uint32_t y = 0; y < image.length; ++y) {
        const uint8_t* row = image.pixels.data() + size_t(y) * source;
        if (image.samplesPerPixel == 1) {
            // A single-sample row is copied as whole bytes, so padding bits and the columns of
            // edge tiles past the image are compared too.
            rows.insert(rows.end(), row, row + source);
        } else {
            // One byte per sample is assumed here, which holds because the models with several
            // samples are all 8-bit. The source is interleaved even for images written as separate
            // planes, so the same indexing serves both.
            uint32_t keep = image.photometric == PHOTOMETRIC_RGB ? 3 : 1;
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t s = 0; s < keep; ++s) rows.push_back(row[x * image.samplesPerPixel + s]);
        }
    }
    return rows;
}

// Horizontal differencing of 1- and 4-bit rows, which libtiff does not
// write: each chunk row is differenced from its first sample, over every
// sample its bytes hold (an odd 4-bit width's last low nibble counts as a
// sample of value 0).
Bytes Difference(const LibtiffImage& image) {
    Bytes out = image.pixels;
    const uint32_t bits = image.bitsPerSample;
    const uint32_t chunkWidth = image.tiled() ? image.tileWidth : image.width;
    const uint32_t rowBytes = image.sourceRowBytes();
    // The bytes of one chunk's part of a row: a 4-bit strip 37 wide takes 148 bits, so 19 bytes,
    // and a 1-bit tile 16 wide takes 2.
    const uint32_t segmentBytes = (chunkWidth * bits + 7) / 8;
    const uint32_t mask = (1u << bits) - 1;
    for (uint32_t y = 0; y < image.gridLength(); ++y) {
        // Differencing starts afresh at each tile across the row, because a tile is decoded
        // without its left neighbour.
        for (uint32_t start = 0; start < rowBytes; start += segmentBytes) {
            uint8_t* seg = out.data() + size_t(y) * rowBytes + start;
            // For 4 bits and a width of 37 this gives 19 * 8 / 4 = 38 samples, one more than the
            // width. For 1 bit it stops at the width, so the padding bits keep their stored value.
            const uint32_t samples = bits == 1 ? chunkWidth : segmentBytes * 8 / bits;
            auto get = [&](const uint8_t* p, uint32_t i) {
                return (p[i * bits / 8] >> (8 - bits - i * bits % 8)) & mask;
            };
            // Differences are taken between original samples. Reading from seg instead would use a
            // left neighbour that the loop has already replaced with its own difference.
            Bytes original(seg, seg + segmentBytes);
            for (uint32_t i = 1; i < samples; ++i) {
                // XOR is subtraction modulo 2. For 4 bits the mask wraps negative results: the
                // samples 3, 14, 2 become 3, 11, 4, since 2 - 14 = -12 and -12 & 15 = 4.
                uint32_t d = bits == 1 ? get(original.data(), i) ^ get(original.data(), i - 1)
                                       : (get(original.data(), i) - get(original.data(), i - 1)) & mask;
                uint32_t shift = 8 - bits - i * bits % 8;
                // The old sample is cleared before the difference is merged in, and the other
                // samples of the byte stay as they are.
                seg[i * bits / 8] = static_cast<uint8_t>((seg[i * bits / 8] & ~(mask << shift)) | d << shift);
            }
        }
    }
    return out;
}

// A file with Predictor 2 whose chunks libtiff compressed from the
// differenced rows.
Bytes WithPredictor(const LibtiffImage& image) {
    LibtiffImage differenced = image;
    // With no predictor set, libtiff compresses the already differenced bytes unchanged. Tag 317,
    // written below with the value 2, then tells the reader to undo the differencing.
    differenced.predictor = PREDICTOR_NONE;
    differenced.pixels = Difference(image);
    const LibtiffChunks chunks = test::WriteWithLibtiff(differenced);
    TiffBuilder b;
    std::vector<uint32_t> offsets, counts;
    for (const Bytes& raw : chunks.raw) {
        offsets.push_back(b.AddData(raw));
        counts.push_back(static_cast<uint32_t>(raw.size()));
    }
    // Entries are added in ascending tag order, as a TIFF directory requires. That is why the
    // strip tags sit among the others while the tile tags come after the colour map.
    b.Directory()
        .Long(256, image.width)
        .Long(257, image.length)
        .Short(258, image.bitsPerSample)
        .Short(259, 5)
        .Short(262, image.photometric);
    if (!image.tiled()) b.Entry(273, 4, offsets);
    b.Short(277, 1);
    // A rowsPerStrip of 0 stands for one strip, so the tag gets the full image length.
    if (!image.tiled()) b.Long(278, image.rowsPerStrip ? image.rowsPerStrip : image.length).Entry(279, 4, counts);
    b.Short(317, 2);
    if (image.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint32_t> map;
        // The shift binds before the comparison: 4 bits give 48 entries, 16 for each of red, green
        // and blue.
        for (uint32_t i = 0; i < 3u << image.bitsPerSample; ++i) map.push_back(i * 1000);
        b.Entry(320, 3, map);
    }
    if (image.tiled())
        b.Long(322, image.tileWidth).Long(323, image.tileLength).Entry(324, 4, offsets).Entry(325, 4, counts);
    return b.Build();
}

// One pixel format of the LZW test. The photometric and predictor fields hold raw TIFF tag values,
// so 2 in predictor means horizontal differencing.
struct Model {
    const char* name;
    uint16_t photometric;
    uint16_t bits;
    uint16_t samples;
    bool planar;
    uint16_t predictor;
};

// How the image is cut up. Tile sizes of 0 mean strips, and then a rowsPerStrip of 0 means a
// single one.
struct Arrangement {
    const char* name;
    uint32_t rowsPerStrip, tileWidth, tileLength;
};

void ExpectConversion(const Bytes& file, const LibtiffImage& image, const std::string& what) {
    const Bytes want = ExpectedRows(image);
    const bool colour = image.photometric == PHOTOMETRIC_RGB;
    // The division is exact because ExpectedRows appends the same number of bytes for each row.
    // RGB 37 wide gives 111 bytes in strips and 144 in 16-wide tiles, whose grid is 48 columns.
    const uint32_t rowBytes = static_cast<uint32_t>(want.size() / image.length);
    // Bands of 3 rows don't line up with strips of 5 or tiles of 16, so some bands take rows from
    // two chunks: rows 3 to 5 cross the first strip boundary.
    for (uint32_t bands : {0u, 1u, 3u}) {
        SCOPED_TRACE(what + ", bands of " + std::to_string(bands));
        const Conversion c = Convert(file, bands);
        // The return codes come first because the record and rows mean little after a failure. A
        // failed ASSERT leaves this function alone, so the calling loop still goes on to the next
        // image.
        ASSERT_EQ(c.header, 0);
        ASSERT_EQ(c.setup, 0);
        ASSERT_EQ(c.band, 0);
        EXPECT_TRUE(c.guardsIntact);
        // The width stays that of the image even for tiles, where rowBytes covers the whole grid.
        EXPECT_EQ(c.record.width, image.width);
        EXPECT_EQ(c.record.height, image.length);
        EXPECT_EQ(c.record.imageType, colour ? 3 : image.photometric == PHOTOMETRIC_PALETTE ? 2 : 0);
        EXPECT_EQ(c.record.bitsPerPixel, colour ? 24 : image.bitsPerSample);
        EXPECT_EQ(c.record.rowBytes, rowBytes);
        // The sizes must agree before the row loop, which indexes both buffers with the same
        // offsets.
        ASSERT_EQ(c.rows.size(), want.size());
        for (uint32_t y = 0; y < image.length; ++y)
            ASSERT_TRUE(std::equal(want.begin() + y * rowBytes, want.begin() + (y + 1) * rowBytes,
                                   c.rows.begin() + y * rowBytes))
                << "row " << y;
    }
}

TEST(CodecConversion, LzwInEveryLayout) {
    const Model models[] = {
        {"bilevel", 1, 1, 1, false, 1},
        {"bilevel, Predictor 2", 1, 1, 1, false, 2},
        {"grey 4", 1, 4, 1, false, 1},
        {"grey 4, Predictor 2", 1, 4, 1, false, 2},
        {"palette 4, Predictor 2", 3, 4, 1, false, 2},
        {"grey 8, Predictor 2", 1, 8, 1, false, 2},
        {"palette 8, Predictor 2", 3, 8, 1, false, 2},
        {"grey with alpha, Predictor 2", 1, 8, 2, false, 2},
        {"RGB", 2, 8, 3, false, 1},
        {"RGB, Predictor 2", 2, 8, 3, false, 2},
        {"RGB planes, Predictor 2", 2, 8, 3, true, 2},
        {"RGB with alpha, Predictor 2", 2, 8, 4, false, 2},
        {"RGB with alpha planes, Predictor 2", 2, 8, 4, true, 2},
    };
    const Arrangement arrangements[] = {
        {"one strip", 0, 0, 0},
        {"strips of 5", 5, 0, 0},
        {"tiles", 0, 16, 16},
    };
    // The block count before the first conversion is the baseline. Equality at the end shows that
    // the conversions released everything they allocated.
    const uint32_t live = PosixLiveBlocks();
    uint32_t seed = 1;
    for (const Model& m : models) {
        for (const Arrangement& a : arrangements) {
            LibtiffImage image;
            // The size is chosen to leave remainders: 37 columns end inside a byte at 1 and 4 bits
            // and inside the third tile across, and 23 rows leave a last strip of 3 rows after
            // four of 5.
            image.width = 37;
            image.length = 23;
            image.bitsPerSample = m.bits;
            image.samplesPerPixel = m.samples;
            image.photometric = m.photometric;
            image.planar = m.planar;
            image.predictor = m.predictor;
            image.rowsPerStrip = a.rowsPerStrip;
            image.tileWidth = a.tileWidth;
            image.tileLength = a.tileLength;
            image.pixels = MakeSamples(image, seed++);
            // Predictor 2 below 8 bits goes through WithPredictor, as libtiff won't write it; the
            // other files come straight from libtiff.
            const bool composed = m.predictor == 2 && m.bits < 8;
            const Bytes file = composed ? WithPredictor(image) : test::LibtiffFileBytes(image);
            ExpectConversion(file, image, std::string(m.name) + ", " + a.name);
        }
    }
    EXPECT_EQ(PosixLiveBlocks(), live);
}

TEST(CodecConversion, FaxFilesInStripsAndTiles) {
    struct Variant {
        const char* name;
        uint16_t compression;
        uint32_t group3Options;
        uint16_t fillOrder;
    };
    const Variant variants[] = {
        {"Compression 2", COMPRESSION_CCITTRLE, 0, FILLORDER_MSB2LSB},
        {"Compression 2, FillOrder 2", COMPRESSION_CCITTRLE, 0, FILLORDER_LSB2MSB},
        {"Compression 3", COMPRESSION_CCITTFAX3, 0, FILLORDER_MSB2LSB},
        {"Compression 3, fill bits", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FILLORDER_MSB2LSB},
        {"Compression 3, fill bits, FillOrder 2", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FILLORDER_LSB2MSB},
    };
    const Arrangement arrangements[] = {
        {"one strip", 0, 0, 0},
        {"strips of 5", 5, 0, 0},
        {"tiles", 0, 32, 16},
    };
    const uint32_t live = PosixLiveBlocks();
    uint32_t seed = 100;
    for (const Variant& v : variants) {
        for (const Arrangement& a : arrangements) {
            LibtiffImage image;
            // 77 columns fill nine bytes and five bits of a tenth, and reach into the third of
            // three 32-wide tiles.
            image.width = 77;
            image.length = 23;
            image.bitsPerSample = 1;
            image.photometric = PHOTOMETRIC_MINISWHITE;
            image.compression = v.compression;
            image.group3Options = v.group3Options;
            image.fillOrder = v.fillOrder;
            image.rowsPerStrip = a.rowsPerStrip;
            image.tileWidth = a.tileWidth;
            image.tileLength = a.tileLength;
            image.pixels = MakeSamples(image, seed++);
            const Bytes file = test::LibtiffFileBytes(image);
            // WhiteIsZero: the delivered rows are the stored bits inverted,
            // black as 0. Bits past the width of a strip row are white.
            LibtiffImage delivered = image;
            // The inversion is made on a copy, since the file must hold the original bits. It also
            // turns the zero padding bits into ones, so whole bytes can be compared.
            for (uint8_t& b : delivered.pixels) b = static_cast<uint8_t>(~b);
            ExpectConversion(file, delivered, std::string(v.name) + ", " + a.name);
        }
    }
    EXPECT_EQ(PosixLiveBlocks(), live);
}

TEST(CodecConversion, LibtiffSampleImagesMatchLibtiff) {
    // Real files: a large LZW bilevel strip and a small bilevel image. Both
    // are WhiteIsZero, so the rows are libtiff's scanlines inverted.
    const std::string dir = test::SampleImagesDir();
    for (const char* name : {"lzw-single-strip.tiff", "miniswhite-1c-1b.tiff"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint32_t width = 0, length = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
        const uint32_t rowBytes = (width + 7) / 8;
        Bytes want(size_t(rowBytes) * length);
        // Rows are read in ascending order because a compressed strip can't be decoded from its
        // middle.
        for (uint32_t y = 0; y < length; ++y)
            ASSERT_EQ(TIFFReadScanline(tif, want.data() + size_t(y) * rowBytes, y, 0), 1);
        TIFFClose(tif);
        for (uint8_t& b : want) b = static_cast<uint8_t>(~b);

        const Conversion c = Convert(test::ReadFileBytes(path), 0);
        ASSERT_EQ(c.header, 0);
        ASSERT_EQ(c.setup, 0);
        ASSERT_EQ(c.band, 0);
        ASSERT_EQ(c.record.rowBytes, rowBytes);
        ASSERT_EQ(c.rows.size(), want.size());
        // The mask keeps the bits of the last byte that belong to the image. A remainder of 5
        // gives 0xFF00 >> 5 = 0x7F8, cut to 0xF8; a width divisible by 8 shifts by 8 and keeps all
        // of 0xFF.
        const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> (width % 8 ? width % 8 : 8));
        for (uint32_t y = 0; y < length; ++y) {
            const size_t at = size_t(y) * rowBytes;
            // The last byte is left out here and compared under the mask, because padding bits in
            // a real file carry no pixels and may differ between the two decoders.
            ASSERT_TRUE(std::equal(want.begin() + at, want.begin() + at + rowBytes - 1, c.rows.begin() + at))
                << "row " << y;
            ASSERT_EQ(want[at + rowBytes - 1] & lastMask, c.rows[at + rowBytes - 1] & lastMask) << "row " << y;
        }
    }
}

}  // namespace
}  // namespace vt
