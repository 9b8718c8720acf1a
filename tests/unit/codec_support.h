// Helpers for the decoder tests: images encoded by libtiff (its raw chunks
// and its own decoding of them; the writer is tests/support/libtiff_writer),
// a bit writer for hand-built code streams, and a byte source for test
// images. The decoder state the tests drive is tests/support/decoder_run.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder_run.h"
#include "libtiff_writer.h"
#include "pixels/decoders.h"
#include "tiff/file.h"
#include "tiff_builder.h"

namespace vt::test {

// libtiff's view of the file it wrote: every chunk's stored bytes and its
// decoding of them.
struct LibtiffChunks {
    std::vector<std::vector<uint8_t>> raw;
    std::vector<std::vector<uint8_t>> decoded;
};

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

// The whole file libtiff writes for the image.
inline std::vector<uint8_t> LibtiffFileBytes(const LibtiffImage& image) {
    TempPath path;
    EXPECT_EQ(WriteLibtiffFile(image, path.get()), "");
    return ReadFileBytes(path.get());
}

inline LibtiffChunks WriteWithLibtiff(const LibtiffImage& image) {
    TempPath path;
    EXPECT_EQ(WriteLibtiffFile(image, path.get()), "");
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

// Writes codes of any width, most significant bit first (LZW) or least
// (old-style LZW), or single bits in either order within a byte (CCITT).
class BitWriter {
public:
    explicit BitWriter(bool lsbFirst = false) : lsbFirst_(lsbFirst) {}

    void Put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    // A code least significant bit first (old-style LZW, with lsbFirst).
    void PutLowFirst(uint32_t value, int width) {
        for (int i = 0; i < width; ++i) PutBit((value >> i) & 1);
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
