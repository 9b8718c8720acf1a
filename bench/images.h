// The benchmark's images: natural-looking content made from libtiff's sample
// photographs and its sample fax page, and the cases, each written once with
// libtiff into a cache folder and reused by later runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// One layout and codec measured against libtiff.
struct Case {
    const char* name;
    uint16_t compression;  // 1, 2, 3, 4, 5 or 32773
    uint16_t samples;      // 1 (grey, bilevel) or 3 (RGB, YCbCr)
    uint16_t predictor;    // 1 or 2
    bool planes;           // PlanarConfiguration 2
    bool tiled;            // 256 x 256 tiles
    bool ycbcr;            // YCbCr with 2 x 2 chroma subsampling
    bool fax;              // bilevel, from the fax page
    uint32_t width;
    uint32_t height;
    bool palette = false;  // 8-bit indices into a colour cube
    bool bigTiff = false;  // written as BigTIFF (read with extended decoding)
    // Read with extended decoding: CIE L*a*b* (3 samples), or the YCbCr
    // case with studio-range samples and a ReferenceBlackWhite saying so.
    bool lab = false;
    bool referenceRange = false;
    uint32_t t4Options = 0;  // Compression 3: 1 for two-dimensional coding
};

// The cases at full size (each at least 40 MB delivered), or at a small
// size for a smoke run when divisor is above 1.
std::vector<Case> Cases(uint32_t divisor);

// The image a memory measurement converts: RGB, LZW, one row per strip.
Case MemoryCase(uint32_t width, uint32_t height);

// The same as a JPEG YCbCr 2 x 2 photograph.
Case JpegMemoryCase(uint32_t width, uint32_t height);

// Bytes of one delivered row: 3 per pixel for colour, 1 for grey, 1 bit for
// bilevel.
uint32_t DeliveredRowBytes(const Case& c);

// Loads the sample photographs and the fax page once; false (with a message)
// when the folder does not hold them.
bool LoadSources(const std::string& imagesDir);

// The path of the case's file in the cache folder, written first when it is
// not there yet.
std::string CachedFile(const Case& c, const std::string& cacheDir);

}  // namespace bench
