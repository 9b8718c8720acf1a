// Images written by libtiff through its scanline and tile interface, from
// known chunky pixels: the encoded files the decoder tests and the Windows
// samples read.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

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
    uint32_t group3Options = 0;  // for COMPRESSION_CCITTFAX3
    uint32_t rowsPerStrip = 0;   // 0: one strip
    uint32_t tileWidth = 0;      // non-zero: tiled
    uint32_t tileLength = 0;
    bool planar = false;  // separate planes (8-bit samples only)
    // Palette images: the red, green and blue tables back to back; empty
    // for a fixed pattern.
    std::vector<uint16_t> colorMap;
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

// Writes the image with libtiff to `path`, its warnings silenced. Returns
// "" or the step that failed; writing stops at the first failure.
std::string WriteLibtiffFile(const LibtiffImage& image, const char* path);

}  // namespace vt::test
