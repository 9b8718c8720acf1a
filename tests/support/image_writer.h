// Lays out a small image with known pixels in any of the layouts the filter
// reads: strips or tiles, one chunk across or several, chunky or separate
// planes, extra samples, subsampled YCbCr, uncompressed or PackBits, either
// byte order; and the PackBits encoder it uses.
#pragma once

#include <cstdint>
#include <vector>

#include "tiff_builder.h"

namespace vt::test {

// PackBits runs for `bytes`: repeat runs for two or more equal bytes,
// literal runs otherwise, at most 128 bytes a run.
std::vector<uint8_t> PackBitsEncode(const std::vector<uint8_t>& bytes);

struct ImageLayout {
    bool motorola = false;
    uint16_t width = 0;
    uint16_t length = 0;
    uint16_t photometric = 1;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    bool planar = false;
    uint16_t compression = 1;   // 1 or 32773
    uint16_t rowsPerStrip = 0;  // strips; 0: one strip for the whole image
    uint16_t tileWidth = 0;     // both non-zero: tiles
    uint16_t tileLength = 0;
    uint16_t subsampleH = 1;  // YCbCr only
    uint16_t subsampleV = 1;
    bool lumaCoefficients = false;  // YCbCr: write YCbCrCoefficients 299/587/114 thousandths
    uint32_t gap = 0;               // filler bytes after every chunk but the last
    bool packRowsApart = false;     // PackBits: runs end at every row instead of running on

    bool tiled() const { return tileWidth != 0 && tileLength != 0; }
    uint32_t colorSamples() const;
    uint32_t chunkWidth() const;
    uint32_t chunkLength() const;
    uint32_t chunksAcross() const;
    uint32_t chunksDown() const;
    // The pixels the chunk grid covers: edge tiles reach past the image.
    uint32_t gridWidth() const { return chunksAcross() * chunkWidth(); }
    uint32_t gridLength() const { return tiled() ? chunksDown() * chunkLength() : length; }
};

// Samples over the whole chunk grid, each below 2 to the power of the bits
// per sample. For subsampled YCbCr, Cb and Cr are the same at every pixel of
// a data unit, so the stored unit holds exactly the pixels' chroma.
struct GridImage {
    uint32_t width = 0;
    uint32_t length = 0;
    uint32_t samples = 0;
    std::vector<uint8_t> values;  // (y * width + x) * samples + s

    uint8_t at(uint32_t x, uint32_t y, uint32_t s) const { return values[(size_t(y) * width + x) * samples + s]; }
};

GridImage MakePixels(const ImageLayout& layout, uint32_t seed);

// The ColorMap written for palette images: red, green, blue tables of
// 2^bits entries each; entry i of table k is ColorMapValue(i, k).
uint16_t ColorMapValue(uint32_t index, uint32_t table);

// Adds a directory holding the image to `builder`.
void AddImage(TiffBuilder& builder, const ImageLayout& layout, const GridImage& pixels);

// A whole file with one image.
std::vector<uint8_t> WriteImage(const ImageLayout& layout, const GridImage& pixels);

}  // namespace vt::test
