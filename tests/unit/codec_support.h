// Helpers for the decoder tests: images encoded by libtiff (its raw chunks
// and its own decoding of them), a bit writer for hand-built code streams,
// and a decoder state driven the way the reading plan drives it.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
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
    std::vector<uint8_t> pixels;  // length rows of scanline bytes
};

// libtiff's view of the file it wrote: every chunk's stored bytes and its
// decoding of them.
struct LibtiffChunks {
    uint32_t chunkRowBytes = 0;  // bytes of one row of a chunk
    uint32_t chunkRows = 0;      // rows of a full chunk
    std::vector<std::vector<uint8_t>> raw;
    std::vector<std::vector<uint8_t>> decoded;
};

inline uint32_t ScanlineBytes(const LibtiffImage& image) {
    return (image.width * image.bitsPerSample * image.samplesPerPixel + 7) / 8;
}

inline LibtiffChunks WriteWithLibtiff(const LibtiffImage& image) {
    TIFFSetWarningHandler(nullptr);
    char path[] = "/tmp/vt-codec-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);

    LibtiffChunks result;
    TIFF* tif = TIFFOpen(path, "w");
    EXPECT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.length);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, image.photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, image.fillOrder);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, image.compression);
    if (image.compression == COMPRESSION_LZW && image.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, image.predictor);
    if (image.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, image.group3Options);
    uint32_t scanline = ScanlineBytes(image);
    if (image.tileWidth) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, image.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, image.tileLength);
        uint32_t tileRow = (image.tileWidth * image.bitsPerSample * image.samplesPerPixel + 7) / 8;
        uint32_t pixelBits = image.bitsPerSample * image.samplesPerPixel;
        std::vector<uint8_t> tile(tileRow * image.tileLength);
        for (uint32_t y = 0; y < image.length; y += image.tileLength) {
            for (uint32_t x = 0; x < image.width; x += image.tileWidth) {
                // Byte-aligned tiles only: the tests use whole-byte pixels here.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t r = 0; r < image.tileLength && y + r < image.length; ++r) {
                    uint32_t from = (y + r) * scanline + x * pixelBits / 8;
                    uint32_t count = std::min(tileRow, scanline - x * pixelBits / 8);
                    std::copy_n(image.pixels.begin() + from, count, tile.begin() + r * tileRow);
                }
                TIFFWriteTile(tif, tile.data(), x, y, 0, 0);
            }
        }
    } else {
        uint32_t rows = image.rowsPerStrip ? image.rowsPerStrip : image.length;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        std::vector<uint8_t> row(scanline);
        for (uint32_t y = 0; y < image.length; ++y) {
            std::copy_n(image.pixels.begin() + y * scanline, scanline, row.begin());
            EXPECT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
    }
    TIFFClose(tif);

    tif = TIFFOpen(path, "r");
    EXPECT_NE(tif, nullptr);
    bool tiled = TIFFIsTiled(tif);
    uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    result.chunkRowBytes = tiled ? static_cast<uint32_t>(TIFFTileRowSize(tif)) : scanline;
    result.chunkRows = tiled ? image.tileLength : (image.rowsPerStrip ? image.rowsPerStrip : image.length);
    for (uint32_t c = 0; c < chunks; ++c) {
        uint64_t* counts = nullptr;
        TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
        std::vector<uint8_t> raw(counts[c]);
        tmsize_t got = tiled ? TIFFReadRawTile(tif, c, raw.data(), raw.size())
                             : TIFFReadRawStrip(tif, c, raw.data(), raw.size());
        EXPECT_EQ(got, static_cast<tmsize_t>(raw.size()));
        std::vector<uint8_t> decoded(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif));
        tmsize_t size = tiled ? TIFFReadEncodedTile(tif, c, decoded.data(), decoded.size())
                              : TIFFReadEncodedStrip(tif, c, decoded.data(), decoded.size());
        EXPECT_GT(size, 0);
        decoded.resize(size);
        result.raw.push_back(std::move(raw));
        result.decoded.push_back(std::move(decoded));
    }
    TIFFClose(tif);
    unlink(path);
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
