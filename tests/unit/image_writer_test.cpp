// The test image writer checked against libtiff, so that the expected rows
// of the conversion tests rest on files another reader agrees with.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image_writer.h"
#include "tiff_builder.h"

namespace vt {
namespace {

using test::GridImage;
using test::ImageLayout;

// Decodes the encoder's output with a minimal PackBits reader and expects the input back. The
// inputs cover nothing at all, a single byte, a pair, bytes without repeats, short runs between
// literals, and 300 equal bytes, which no single run can hold because a run ends at 128 bytes.
TEST(ImageWriter, PackBitsRoundTrip) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, {7}, {7, 7}, {1, 2, 3}, std::vector<uint8_t>(300, 9), {1, 2, 2, 3, 3, 3, 4, 5, 6, 6}};
    for (const auto& in : inputs) {
        const auto enc = test::PackBitsEncode(in);
        std::vector<uint8_t> out;
        // The index moves inside the body, first past the header and then past what it governs. A
        // header of 128 has no data and moves it by that one byte only.
        for (size_t i = 0; i < enc.size();) {
            const uint8_t h = enc[i++];
            if (h < 128) {
                out.insert(out.end(), enc.begin() + static_cast<long>(i), enc.begin() + static_cast<long>(i + h + 1));
                i += h + 1u;
            } else if (h > 128) {
                // Headers 129 to 255 stand for 128 down to 2 copies of the next byte: 254 gives
                // 257 - 254 = 3.
                out.insert(out.end(), 257u - h, enc[i++]);
            }
        }
        EXPECT_EQ(out, in);
    }
}

// libtiff's RGBA rendering of each layout holds the pixels the writer was
// given (YCbCr within a few levels: libtiff converts in floating point).
TEST(ImageWriter, LibtiffReadsThePixels) {
    // Each case sets either rowsPerStrip or the two tile sides and leaves the other at 0. h and v
    // are the chroma subsampling factors and stay 1 outside YCbCr.
    struct Case {
        uint16_t photometric, samples;
        bool planar;
        uint16_t rowsPerStrip, tileWidth, tileLength, compression, h, v;
    } cases[] = {
        {1, 1, false, 4, 0, 0, 1, 1, 1}, {1, 1, false, 0, 16, 16, 32773, 1, 1}, {2, 3, false, 5, 0, 0, 32773, 1, 1},
        {2, 3, true, 5, 0, 0, 1, 1, 1},  {2, 4, false, 0, 16, 32, 32773, 1, 1}, {2, 3, true, 0, 32, 16, 32773, 1, 1},
        {6, 3, false, 4, 0, 0, 1, 2, 2}, {6, 3, false, 4, 0, 0, 32773, 4, 2},   {6, 3, false, 0, 16, 16, 1, 2, 1},
        {5, 4, false, 6, 0, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        for (bool motorola : {false, true}) {
            ImageLayout l;
            l.motorola = motorola;
            l.width = 40;
            l.length = 24;
            l.photometric = c.photometric;
            l.samplesPerPixel = c.samples;
            l.planar = c.planar;
            l.rowsPerStrip = c.rowsPerStrip;
            l.tileWidth = c.tileWidth;
            l.tileLength = c.tileLength;
            l.compression = c.compression;
            l.subsampleH = c.h;
            l.subsampleV = c.v;
            l.lumaCoefficients = true;
            GridImage px = test::MakePixels(l, 4);
            if (c.photometric == 6) {
                // Chroma near neutral keeps libtiff's unclamped results comparable.
                for (uint32_t y = 0; y < px.length; ++y)
                    for (uint32_t x = 0; x < px.width; ++x)
                        for (uint32_t s = 1; s < 3; ++s) {
                            uint8_t& v = px.values[(size_t(y) * px.width + x) * px.samples + s];
                            // Maps chroma to 112..143, at most 16 away from neutral 128. The
                            // result depends on the old value alone, so pixels that shared a
                            // chroma value still share one afterwards.
                            v = static_cast<uint8_t>(112 + v % 32);
                        }
                for (uint32_t y = 0; y < px.length; ++y)
                    for (uint32_t x = 0; x < px.width; ++x) {
                        uint8_t& v = px.values[(size_t(y) * px.width + x) * px.samples];
                        // Luma in 60..187 leaves room for the chroma terms, which add or take away
                        // less than 29 in red and blue. The expected values below therefore stay
                        // within 0..255 and need no clamping.
                        v = static_cast<uint8_t>(60 + v % 128);
                    }
            }
            test::TempFile file(test::WriteImage(l, px));
            TIFF* tif = TIFFOpen(file.path().c_str(), "r");
            ASSERT_NE(tif, nullptr);
            std::vector<uint32_t> rgba(size_t(l.width) * l.length);
            // The top-left orientation puts row 0 first in the raster, so that rgba can be indexed
            // like px; libtiff's plain RGBA call starts at the bottom row. A return of 1 means
            // success.
            ASSERT_EQ(TIFFReadRGBAImageOriented(tif, l.width, l.length, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
            TIFFClose(tif);
            for (uint32_t y = 0; y < l.length; ++y)
                for (uint32_t x = 0; x < l.width; ++x) {
                    const uint32_t p = rgba[size_t(y) * l.width + x];
                    const int got[3] = {int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p))};
                    int want[3];
                    int tolerance = 0;
                    if (c.photometric == 1) {
                        want[0] = want[1] = want[2] = px.at(x, y, 0);
                    } else if (c.photometric == 2) {
                        for (int s = 0; s < 3; ++s) want[s] = px.at(x, y, uint32_t(s));
                    } else if (c.photometric == 5) {
                        const int k = px.at(x, y, 3);
                        // Ink values are inverted and scaled by what black leaves: a sample of 55
                        // with k = 155 gives 100 * 200 / 255 = 78. The tolerance of 1 leaves room
                        // for rounding.
                        for (int s = 0; s < 3; ++s) want[s] = (255 - k) * (255 - px.at(x, y, uint32_t(s))) / 255;
                        tolerance = 1;
                    } else {
                        const double Y = px.at(x, y, 0), cb = px.at(x, y, 1) - 128.0, cr = px.at(x, y, 2) - 128.0;
                        want[0] = int(Y + 1.402 * cr);
                        want[2] = int(Y + 1.772 * cb);
                        // Green is what remains of luma once red and blue are taken out, so both
                        // must be computed first. With Y = 100, cb = 0 and cr = 10, red is 114,
                        // blue 100 and green (100 - 34.086 - 11.4) / 0.587, cut to 92.
                        want[1] = int((Y - 0.299 * want[0] - 0.114 * want[2]) / 0.587);
                        tolerance = 3;
                    }
                    for (int s = 0; s < 3; ++s)
                        ASSERT_LE(std::abs(got[s] - want[s]), tolerance)
                            << "photometric " << c.photometric << " h " << c.h << " v " << c.v << " at " << x << ","
                            << y << " channel " << s << (motorola ? " MM" : " II");
                }
        }
    }
}

}  // namespace
}  // namespace vt
