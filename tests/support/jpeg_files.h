// JPEG streams and the TIFF files around them, for the JPEG decoder's
// tests and the Windows samples: streams coded by libjpeg-turbo itself (in
// the forms libtiff does not write: a complete stream per strip, Adobe CMYK,
// the old style's JPEGInterchangeFormat), and libjpeg's own decoding of a
// stream as the reference for the filter's pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::test {

struct JpegImage {
    uint32_t width = 0, height = 0;
    int components = 3;
    // The colour space the samples are given in and the stream's; for
    // YCbCr streams the samples are RGB and libjpeg converts.
    int inSpace = 0;      // J_COLOR_SPACE
    int streamSpace = 0;  // J_COLOR_SPACE
    int h = 1, v = 1;     // the first component's sampling factors
    bool progressive = false;
    uint32_t restartRows = 0;      // restart markers every this many MCU rows
    std::vector<uint8_t> samples;  // width × height × components
};

// A smooth pattern with some noise, `components` samples per pixel.
std::vector<uint8_t> JpegPattern(uint32_t width, uint32_t height, int components, uint32_t seed);

// An image of `components` samples given in `inSpace` and coded in
// `streamSpace` (h × v: the first component's sampling factors), its
// samples JpegPattern's of `seed`.
JpegImage PatternImage(uint32_t width, uint32_t height, int components, int inSpace, int streamSpace, int h, int v,
                       uint32_t seed);

// Rows y to y + rows - 1 of the image, as an image of their own.
JpegImage JpegRows(const JpegImage& image, uint32_t y, uint32_t rows);

// The complete stream (SOI to EOI) of the image, quality 90.
std::vector<uint8_t> EncodeJpeg(const JpegImage& image);

// libjpeg's decoding of a stream into `outSpace` (JCS_UNKNOWN: the
// components unconverted), with its default upsampling; empty when libjpeg
// fails.
std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& stream, int streamSpace, int outSpace);

// A TIFF file of one image in strips of `rowsPerStrip` rows, each strip a
// complete JPEG stream of its rows (Compression 7, no JPEGTables).
std::vector<uint8_t> JpegStripsFile(const JpegImage& image, uint16_t photometric, uint32_t rowsPerStrip,
                                    bool motorola = false);

// An old-style JPEG file (Compression 6) whose JPEGInterchangeFormat holds
// the whole image's stream; its strips (of rowsPerStrip rows) point into
// the stream's data, as the writers of such files laid them out.
std::vector<uint8_t> OldStyleJpegFile(const JpegImage& image, uint32_t rowsPerStrip, bool motorola = false);

}  // namespace vt::test
