// The colour conversions of extended decoding against libtiff's own colour
// functions, over every input they take: every 8-bit L*a*b* triple, and
// YCbCr tables for a set of luma weights and reference ranges.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

#include "base/blocks.h"
#include "libtiff_colour.h"
#include "pixels/cielab.h"
#include "pixels/reader.h"
#include "pixels/simd.h"
#include "pixels/ycbcr_range.h"
#include "tiff/directory.h"

namespace vt {
namespace {

using test::kLibtiffSrgb;
using test::LibtiffWhite;

// Covers all 2^24 triples for each white: a band holds the 65536 a and b pairs of one L, and 256
// bands follow each other. LabToRgb converts the band in place, and the result must equal
// libtiff's to the byte, with no tolerance.
TEST(Colour, EveryLabTripleAsLibtiffConvertsIt) {
    // D50's chromaticities (libtiff's default) and a D65 WhitePoint tag.
    struct White {
        // Two numerator and denominator pairs for the tag, x then y, while the floats give libtiff
        // the same white: 3127 / 10000 is x = 0.3127. The first row has type 0 and no words, a
        // directory without the tag.
        uint32_t words[4];
        uint16_t type;
        float x, y;
    } whites[] = {{{0, 0, 0, 0}, 0, 96.4250F / (96.4250F + 100.0F + 82.4680F), 100.0F / (96.4250F + 100.0F + 82.4680F)},
                  {{3127, 10000, 3290, 10000}, kTypeRational, 3127.0F / 10000.0F, 3290.0F / 10000.0F}};
    for (const White& w : whites) {
        float ref[3];
        LibtiffWhite(w.x, w.y, ref);
        TIFFCIELabToRGB lab;
        ASSERT_EQ(TIFFCIELabToRGBInit(&lab, &kLibtiffSrgb, ref), 0);
        TiffReader reader{};
        reader.layout.whitePointType = w.type;
        for (int k = 0; k < 4; ++k) reader.layout.whitePointWords[k] = w.words[k];
        std::vector<uint8_t> band(3 * 65536);
        for (uint32_t l = 0; l < 256; ++l) {
            for (uint32_t i = 0; i < 65536; ++i) {
                // The pixel number carries the other two samples, a in its high byte and b in its
                // low one. Pixel 0x80FF has the bytes 0x80 and 0xFF, read as a = -128 and b = -1.
                band[3 * i] = static_cast<uint8_t>(l);
                band[3 * i + 1] = static_cast<uint8_t>(i >> 8);
                band[3 * i + 2] = static_cast<uint8_t>(i);
            }
            // Set up once for each white, before the first conversion. The other 255 bands reuse
            // what it left in the reader.
            if (l == 0) SetUpLabToRgb(&reader);
            LabToRgb(&reader, band.data(), static_cast<uint32_t>(band.size()));
            for (uint32_t i = 0; i < 65536; ++i) {
                float x, y, z;
                uint32_t r, g, b;
                // The band now holds RGB, so the inputs are rebuilt from l and i. L goes in
                // unsigned, a and b as signed bytes.
                TIFFCIELabToXYZ(&lab, l, static_cast<int8_t>(i >> 8), static_cast<int8_t>(i), &x, &y, &z);
                TIFFXYZToRGB(&lab, x, y, z, &r, &g, &b);
                ASSERT_TRUE(band[3 * i] == r && band[3 * i + 1] == g && band[3 * i + 2] == b)
                    << "L " << l << " a " << int(int8_t(i >> 8)) << " b " << int(int8_t(i)) << " white " << w.type;
            }
        }
        FreeBlock(reader.colourTables);
    }
}

// Every byte triple through the range conversion: libtiff's tables for the
// same luma weights and reference values.
TEST(Colour, YCbCrRangeAsLibtiffConvertsIt) {
    // Both lists hold numerator and denominator pairs. The reference is black then white for Y, Cb
    // and Cr in turn, so 33 / 2 and 471 / 2 set Y's range to 16.5 to 235.5, ends that are no whole
    // numbers.
    struct Case {
        std::vector<uint32_t> luma;  // empty: no YCbCrCoefficients
        std::vector<uint32_t> reference;
    } cases[] = {
        {{}, {16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1}},
        {{299, 1000, 587, 1000, 114, 1000}, {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1}},
        {{2126, 10000, 7152, 10000, 722, 10000}, {15, 1, 236, 1, 127, 1, 239, 1, 129, 1, 241, 1}},
        {{299, 1000, 587, 1000, 114, 1000}, {33, 2, 471, 2, 257, 2, 479, 2, 255, 2, 481, 2}},
        {{1, 3, 1, 3, 1, 3}, {0, 1, 100, 1, 0, 1, 0, 1, 300, 1, 20, 1}},  // equal ends, negative spans
    };
    for (const Case& c : cases) {
        TiffReader reader{};
        reader.layout.extended = 1;
        reader.layout.bitsPerSample = 8;
        reader.layout.referenceType = kTypeRational;
        for (size_t k = 0; k < 12; ++k) reader.layout.referenceWords[k] = c.reference[k];
        // Without coefficients the layout's lumaType stays 0 and libtiff is given these weights,
        // so the reader's own default has to agree with them.
        float luma[3] = {0.299F, 0.587F, 0.114F};
        if (!c.luma.empty()) {
            reader.layout.lumaType = kTypeRational;
            for (size_t k = 0; k < 6; ++k) reader.layout.lumaWords[k] = c.luma[k];
            for (int k = 0; k < 3; ++k)
                luma[k] = static_cast<float>(c.luma[2 * k]) / static_cast<float>(c.luma[2 * k + 1]);
        }
        float reference[6];
        for (int k = 0; k < 6; ++k)
            reference[k] = static_cast<float>(c.reference[2 * k]) / static_cast<float>(c.reference[2 * k + 1]);
        // The set-up is run only for layouts this accepts, so every case has to pass it first.
        ASSERT_TRUE(ReadsYCbCrRange(reader.layout));
        SetUpYCbCrRangeToRgb(&reader);
        // libtiff keeps its tables in the same allocation, right behind the struct: a clamp table
        // of 4 * 256 bytes, two tables of int and three of 32-bit values. The 16 spare bytes leave
        // room for aligning them. The init call stores pointers into the block, so it must live as
        // long as ycbcr is used.
        std::vector<uint8_t> block(sizeof(TIFFYCbCrToRGB) + 16 + 4 * 256 + 2 * 256 * sizeof(int) + 3 * 256 * 4);
        auto* ycbcr = reinterpret_cast<TIFFYCbCrToRGB*>(block.data());
        ASSERT_EQ(TIFFYCbCrToRGBInit(ycbcr, luma, reference), 0);
        std::vector<uint8_t> band(3 * 65536);
        for (uint32_t y = 0; y < 256; ++y) {
            for (uint32_t i = 0; i < 65536; ++i) {
                band[3 * i] = static_cast<uint8_t>(y);
                band[3 * i + 1] = static_cast<uint8_t>(i >> 8);
                band[3 * i + 2] = static_cast<uint8_t>(i);
            }
            YCbCrRangeToRgb(&reader, band.data(), static_cast<uint32_t>(band.size()));
            for (uint32_t i = 0; i < 65536; ++i) {
                uint32_t r, g, b;
                // Cb and Cr go in as 0 to 255, unlike the signed a and b of the Lab test. The
                // tables take account of the offset from the reference black.
                TIFFYCbCrtoRGB(ycbcr, y, static_cast<int32_t>(i >> 8), static_cast<int32_t>(i & 0xFF), &r, &g, &b);
                ASSERT_TRUE(band[3 * i] == r && band[3 * i + 1] == g && band[3 * i + 2] == b)
                    << "Y " << y << " Cb " << (i >> 8) << " Cr " << (i & 0xFF);
            }
        }
        FreeBlock(reader.colourTables);
    }
}

// Starts from a layout that is accepted and spoils one thing at a time, putting it right before
// the next, so that each refusal has a single cause.
TEST(Colour, RangeConversionOnlyWhereLibtiffMakesOne) {
    TiffReader reader{};
    reader.layout.extended = 1;
    reader.layout.bitsPerSample = 8;
    reader.layout.referenceType = kTypeRational;
    const uint32_t studio[12] = {16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1};
    for (int k = 0; k < 12; ++k) reader.layout.referenceWords[k] = studio[k];
    EXPECT_TRUE(ReadsYCbCrRange(reader.layout));
    reader.layout.extended = 0;
    EXPECT_FALSE(ReadsYCbCrRange(reader.layout)) << "the standard set";
    reader.layout.extended = 1;
    reader.layout.lumaType = kTypeRational;
    // libtiff's set-up divides by the green weight, and 0 / 1000 would make that a division by
    // zero.
    const uint32_t noGreen[6] = {299, 1000, 0, 1000, 114, 1000};
    for (int k = 0; k < 6; ++k) reader.layout.lumaWords[k] = noGreen[k];
    EXPECT_FALSE(ReadsYCbCrRange(reader.layout)) << "luma green 0";
    // The words with green 0 stay in the layout. The later check that succeeds shows that they
    // count for nothing while lumaType is 0.
    reader.layout.lumaType = 0;
    reader.layout.referenceWords[2] = 0xFFFFFFFF;  // white 4294967295 / 1: out of libtiff's range
    EXPECT_FALSE(ReadsYCbCrRange(reader.layout)) << "a reference value out of range";
    // Word 2 is the numerator of Y's white. With 235 back the layout is accepted again, so the
    // refusal came from that value alone.
    reader.layout.referenceWords[2] = 235;
    EXPECT_TRUE(ReadsYCbCrRange(reader.layout));
    reader.layout.referenceType = 0;
    EXPECT_FALSE(ReadsYCbCrRange(reader.layout)) << "no ReferenceBlackWhite";
}

}  // namespace
}  // namespace vt
