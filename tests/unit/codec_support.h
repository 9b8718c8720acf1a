// Helpers for the decoder tests: images encoded by libtiff (its raw chunks
// and its own decoding of them), a bit writer for hand-built code streams,
// and a decoder state driven the way the reading plan drives it.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixels/decoders.h"
#include "tiff/file.h"
#include "tiff_builder.h"

namespace vt::test {

// What libtiff is asked to write.
struct LibtiffImage {
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_LZW;
    uint16_t predictor = PREDICTOR_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint32_t group3Options = 0;   // for COMPRESSION_CCITTFAX3
    uint32_t rowsPerStrip = 0;    // 0: one strip
    uint32_t tileWidth = 0;       // non-zero: tiled
    uint32_t tileLength = 0;
    bool planar = false;          // separate planes (8-bit samples only)
    // Chunky rows of packed samples: the image's rows, or for tiles the
    // rows of the whole tile grid, so that edge tiles hold known pixels.
    std::vector<uint8_t> pixels;

    bool tiled() const { return tileWidth != 0; }
    uint32_t gridWidth() const { return tiled() ? (width + tileWidth - 1) / tileWidth * tileWidth : width; }
    uint32_t gridLength() const { return tiled() ? (length + tileLength - 1) / tileLength * tileLength : length; }
    uint32_t pixelBits() const { return uint32_t(bitsPerSample) * samplesPerPixel; }
    // Bytes of one row of `pixels`.
    uint32_t sourceRowBytes() const { return (gridWidth() * pixelBits() + 7) / 8; }
};

// libtiff's view of the file it wrote: every chunk's stored bytes and its
// decoding of them.
struct LibtiffChunks {
    std::vector<std::vector<uint8_t>> raw;
    std::vector<std::vector<uint8_t>> decoded;
};

// Writes the image with libtiff to `path`.
inline void WriteLibtiffFile(const LibtiffImage& image, const char* path) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path, "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.length);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, image.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, image.photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, image.fillOrder);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, image.compression);
    const uint16_t colour = image.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (image.samplesPerPixel > colour) {
        uint16_t extra[4] = {EXTRASAMPLE_UNASSALPHA, 0, 0, 0};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, image.samplesPerPixel - colour, extra);
    }
    std::vector<uint16_t> map;
    if (image.photometric == PHOTOMETRIC_PALETTE) {
        uint32_t entries = 1u << image.bitsPerSample;
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < entries; ++i) map.push_back(static_cast<uint16_t>((i * 4099 + k * 20000) & 0xFFFF));
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    if (image.compression == COMPRESSION_LZW && image.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, image.predictor);
    if (image.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, image.group3Options);

    const uint32_t source = image.sourceRowBytes();
    const uint32_t planes = image.planar ? image.samplesPerPixel : 1;
    const uint32_t planeSamples = image.planar ? 1 : image.samplesPerPixel;
    // One row of plane p from `from` pixels on, `count` pixels long.
    auto planeRow = [&](uint32_t y, uint32_t p, uint32_t from, uint32_t count, uint8_t* out) {
        if (!image.planar) {
            uint32_t bits = image.pixelBits();
            std::copy_n(image.pixels.begin() + y * source + from * bits / 8, (count * bits + 7) / 8, out);
            return;
        }
        for (uint32_t x = 0; x < count; ++x)
            out[x] = image.pixels[y * source + (from + x) * image.samplesPerPixel + p];
    };
    if (image.tiled()) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, image.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, image.tileLength);
        uint32_t tileRow = (image.tileWidth * image.bitsPerSample * planeSamples + 7) / 8;
        std::vector<uint8_t> tile(tileRow * image.tileLength);
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < image.length; y += image.tileLength)
                for (uint32_t x = 0; x < image.width; x += image.tileWidth) {
                    for (uint32_t r = 0; r < image.tileLength; ++r)
                        planeRow(y + r, p, x, image.tileWidth, tile.data() + r * tileRow);
                    ASSERT_GT(TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<uint16_t>(p)), 0);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.rowsPerStrip ? image.rowsPerStrip : image.length);
        std::vector<uint8_t> row(source);
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < image.length; ++y) {
                planeRow(y, p, 0, image.width, row.data());
                ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(p)), 1);
            }
    }
    TIFFClose(tif);
}

// A temporary path, removed when the object goes.
class TempPath {
public:
    TempPath() {
        int fd = mkstemp(path_);
        if (fd >= 0) close(fd);
    }
    ~TempPath() { unlink(path_); }
    const char* get() const { return path_; }

private:
    char path_[32] = "/tmp/vt-codec-XXXXXX";
};

inline std::vector<uint8_t> FileBytes(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path, "rb");
    if (!f) return bytes;
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return bytes;
}

// The whole file libtiff writes for the image.
inline std::vector<uint8_t> LibtiffFileBytes(const LibtiffImage& image) {
    TempPath path;
    WriteLibtiffFile(image, path.get());
    return FileBytes(path.get());
}

inline LibtiffChunks WriteWithLibtiff(const LibtiffImage& image) {
    TempPath path;
    WriteLibtiffFile(image, path.get());
    LibtiffChunks result;
    TIFF* tif = TIFFOpen(path.get(), "r");
    EXPECT_NE(tif, nullptr);
    if (!tif) return result;
    bool tiled = TIFFIsTiled(tif);
    uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t* counts = nullptr;
    TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (uint32_t c = 0; c < chunks; ++c) {
        std::vector<uint8_t> raw(counts[c]);
        tmsize_t got = tiled ? TIFFReadRawTile(tif, c, raw.data(), raw.size())
                             : TIFFReadRawStrip(tif, c, raw.data(), raw.size());
        EXPECT_EQ(got, static_cast<tmsize_t>(raw.size()));
        std::vector<uint8_t> decoded(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif));
        tmsize_t size = tiled ? TIFFReadEncodedTile(tif, c, decoded.data(), decoded.size())
                              : TIFFReadEncodedStrip(tif, c, decoded.data(), decoded.size());
        EXPECT_GT(size, 0);
        decoded.resize(size > 0 ? size : 0);
        result.raw.push_back(std::move(raw));
        result.decoded.push_back(std::move(decoded));
    }
    TIFFClose(tif);
    return result;
}

// Writes codes of any width, most significant bit first (LZW), or single
// bits in either order within a byte (CCITT).
class BitWriter {
public:
    explicit BitWriter(bool lsbFirst = false) : lsbFirst_(lsbFirst) {}

    void Put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    void Bits(const std::string& bits) {
        for (char c : bits) PutBit(c == '1');
    }
    void PutBit(uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(lsbFirst_ ? 1u << used_ : 0x80u >> used_);
        used_ = (used_ + 1) & 7;
    }
    // Pads with 0 bits to the next byte.
    void Align() { used_ = 0; }
    uint32_t BitsUsedInLastByte() const { return used_; }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    bool lsbFirst_;
    std::vector<uint8_t> bytes_;
    uint32_t used_ = 0;
};

// One decoder state over one file, driven the way the reading plan drives
// it. The reader starts zero-filled; tests set the fields the decoder reads.
class DecoderRun {
public:
    DecoderRun(const StripDecoder& decoder, TiffReader* reader, const TempFile& file)
        : decoder_(decoder), reader_(reader), file_(file) {
        SetCurrentFile(file.handle(), kIntelOrder);
        state_ = decoder_.create(reader_);
    }
    ~DecoderRun() { decoder_.destroy(reader_, state_); }
    DecoderRun(const DecoderRun&) = delete;
    DecoderRun& operator=(const DecoderRun&) = delete;

    void Start(uint32_t offset) {
        SetCurrentFile(file_.handle(), kIntelOrder);
        decoder_.startChunk(reader_, state_, offset);
    }
    void Row(uint8_t* destination, uint32_t width, uint32_t rowBytes) {
        SetCurrentFile(file_.handle(), kIntelOrder);
        decoder_.decodeRows(reader_, state_, destination, width, rowBytes);
    }
    void* state() const { return state_; }

private:
    const StripDecoder& decoder_;
    TiffReader* reader_;
    const TempFile& file_;
    void* state_ = nullptr;
};

// A deterministic byte source for test images.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint32_t state_;
};

}  // namespace vt::test
