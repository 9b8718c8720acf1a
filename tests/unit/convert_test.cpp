#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "pixels/convert.h"
#include "pixels/photometric.h"
#include "pixels/predictor.h"
#include "pixels/reader.h"
#include "pixels/simd.h"
#include "raised.h"
#include "tiff/tags.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::Raised;
using Bytes = std::vector<uint8_t>;

// Bits, most significant first, packed into bytes.
Bytes Bits(const std::vector<int>& bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return out;
}

// ---- Predictor undo -------------------------------------------------------

TEST(PredictorUndo, ChosenByPredictorAndStoredPlaneBits) {
    struct Case {
        uint32_t predictor;
        uint16_t storedPlaneUnitBits;
        UndoPredictorFn expected;
    } cases[] = {
        {0, 8, UndoPredictorNone},    {0, 24, UndoPredictorNone},   {1, 1, UndoPredictor1Bit},
        {1, 4, UndoPredictor4Bit},    {1, 8, UndoPredictor8Bit},    {1, 16, UndoPredictorStride},
        {1, 24, UndoPredictorStride}, {1, 32, UndoPredictorStride},
    };
    for (const auto& c : cases) {
        TiffReader r{};
        r.layout.predictor = c.predictor;
        r.layout.storedPlaneUnitBits = c.storedPlaneUnitBits;
        ChoosePredictorUndo(&r);
        EXPECT_EQ(r.undoPredictor, c.expected) << c.predictor << " " << c.storedPlaneUnitBits;
    }
}

TEST(PredictorUndo, RestoresKnownRows) {
    struct Case {
        const char* what;
        UndoPredictorFn undo;
        Bytes row;
        uint32_t width, samplesPerPixel;
        Bytes expected;
    } cases[] = {
        {"1-bit, carry across the byte boundary", UndoPredictor1Bit,
         Bits({1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1}), 16, 1,
         Bits({1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0})},
        {"1-bit, bits past the width stay", UndoPredictor1Bit, {0x82}, 5, 1, {0xFA}},
        {"1-bit, leading zeros", UndoPredictor1Bit, Bits({0, 0, 1, 0, 0, 1, 0, 0}), 8, 1,
         Bits({0, 0, 1, 1, 1, 0, 0, 0})},
        {"4-bit, odd width", UndoPredictor4Bit, {0x3F, 0x29, 0x1A}, 5, 1, {0x32, 0x4D, 0xE8}},
        {"4-bit, even width", UndoPredictor4Bit, {0x11, 0x1F}, 4, 1, {0x12, 0x32}},
        {"8-bit, wrapping", UndoPredictor8Bit, {10, 250, 7, 1, 0}, 5, 1, {10, 4, 11, 12, 12}},
        {"8-bit, planar data ignores samplesPerPixel", UndoPredictor8Bit, {1, 1, 1, 1}, 4, 3, {1, 2, 3, 4}},
        {"stride 3", UndoPredictorStride, {1, 2, 3, 10, 20, 30, 250, 250, 250}, 3, 3, {1, 2, 3, 11, 22, 33, 5, 16, 27}},
        {"stride 2", UndoPredictorStride, {5, 100, 1, 200, 1, 200}, 3, 2, {5, 100, 6, 44, 7, 244}},
        {"none", UndoPredictorNone, {9, 8, 7}, 3, 1, {9, 8, 7}},
    };
    for (const auto& c : cases) {
        Bytes row = c.row;
        c.undo(row.data(), c.width, c.samplesPerPixel);
        EXPECT_EQ(row, c.expected) << c.what;
    }
}

TEST(PredictorUndo, WidthOneLeavesThePixelAlone) {
    Bytes one = {0xB7, 0x55};
    UndoPredictor1Bit(one.data(), 1, 1);
    EXPECT_EQ(one, (Bytes{0xB7, 0x55}));
    UndoPredictor8Bit(one.data(), 1, 1);
    EXPECT_EQ(one, (Bytes{0xB7, 0x55}));
    UndoPredictorStride(one.data(), 1, 2);
    EXPECT_EQ(one, (Bytes{0xB7, 0x55}));
    // The 4-bit pixel is the high nibble; the padding nibble is accumulated.
    UndoPredictor4Bit(one.data(), 1, 1);
    EXPECT_EQ(one[0] >> 4, 0xB);
    EXPECT_EQ(one[1], 0x55);
}

// Each stride has a loop of its own, and vector loops where the processor
// has them: every one of them, on rows of every width up to several
// vector blocks of distinct bytes, gives the running sums of each sample
// and leaves the bytes after the row alone; one sample a pixel is the 8-bit
// undo's. With every vector level and the plain loops, as a reader of that
// level chooses them.
TEST(PredictorUndo, RowsAreRunningSumsPerSampleAtEveryLevel) {
    for (uint32_t useLevel = kSimdPlain; useLevel <= WidestSimdLevel(); ++useLevel) {
        for (uint32_t samples = 1; samples <= 6; ++samples) {
            TiffReader r{};
            r.kernels.simdLevel = useLevel;
            r.layout.predictor = 1;
            r.layout.storedPlaneUnitBits = static_cast<uint16_t>(8 * samples);
            ChoosePredictorUndo(&r);
            const UndoPredictorFn vector = samples == 1 ? UndoPredictor8BitSsse3 : UndoPredictorStrideSsse3;
            ASSERT_EQ(r.undoPredictor == vector, useLevel >= kSimdSsse3) << "level " << useLevel << ", " << samples;
            for (uint32_t width = 0; width <= 90; ++width) {
                const uint32_t bytes = width * samples;
                Bytes row(bytes + 8, 0xA5);
                for (uint32_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(i * 37 + samples * 11 + 250);
                Bytes expected = row;
                for (uint32_t i = samples; i < bytes; ++i)
                    expected[i] = static_cast<uint8_t>(expected[i] + expected[i - samples]);
                r.undoPredictor(row.data(), width, samples);
                ASSERT_EQ(row, expected) << "level " << useLevel << ", " << samples << " samples, width " << width;
            }
        }
    }
}

// ---- Photometric fixes ----------------------------------------------------

TEST(PhotometricFix, ChosenByPhotometricAndCompression) {
    struct Case {
        uint16_t photometric, compression;
        FixPhotometricFn expected;
    } cases[] = {
        {kPhotometricWhiteIsZero, kCompressionNone, InvertBytes},
        {kPhotometricWhiteIsZero, kCompressionLzw, InvertBytes},
        {kPhotometricWhiteIsZero, kCompressionPackBits, InvertBytes},
        {kPhotometricWhiteIsZero, kCompressionCcittRle, FixNone},
        {kPhotometricWhiteIsZero, kCompressionCcittT4, FixNone},
        {kPhotometricBlackIsZero, kCompressionNone, FixNone},
        {kPhotometricRgb, kCompressionNone, FixNone},
        {kPhotometricPalette, kCompressionNone, FixNone},
        {kPhotometricMask, kCompressionNone, FixNone},
        {kPhotometricCmyk, kCompressionNone, FixNone},
        {kPhotometricYCbCr, kCompressionNone, YCbCrToRgb},
        {kPhotometricYCbCr, kCompressionLzw, YCbCrToRgb},
        {kPhotometricCieLab, kCompressionNone, RejectLab},
    };
    for (const auto& c : cases) {
        TiffReader r{};
        r.layout.photometric = c.photometric;
        r.layout.compression = c.compression;
        ChoosePhotometricFix(&r);
        EXPECT_EQ(r.fixPhotometric, c.expected) << c.photometric << " " << c.compression;
    }
}

TEST(PhotometricFix, InvertsEveryByte) {
    TiffReader r{};
    Bytes band = {0x00, 0xFF, 0x0F, 0xA5, 0x80, 0x42};
    InvertBytes(&r, band.data(), 5);
    EXPECT_EQ(band, (Bytes{0xFF, 0x00, 0xF0, 0x5A, 0x7F, 0x42}));  // the sixth byte is past the count
    FixNone(&r, band.data(), 6);
    EXPECT_EQ(band, (Bytes{0xFF, 0x00, 0xF0, 0x5A, 0x7F, 0x42}));
}

// A reader of the module's own forms, as RDReadHeader makes it.
TiffReader ReplacementFactors() {
    TiffReader r{};
    r.kernels = LoadedKernels();
    r.layout.crToRed = 342;
    r.layout.cbToBlue = 340;
    r.layout.yToGreen = 771;
    r.layout.redToGreen = 256;
    r.layout.blueToGreen = 259;
    return r;
}

TEST(PhotometricFix, ConvertsYCbCrTriples) {
    TiffReader r = ReplacementFactors();
    Bytes band = {128, 128, 128, 16, 128, 128, 0, 0, 0, 255, 255, 255, 200, 50, 240};
    YCbCrToRgb(&r, band.data(), static_cast<uint32_t>(band.size()));
    EXPECT_EQ(band, (Bytes{128, 128, 128, 16, 16, 16, 0, 255, 0, 255, 0, 255, 255, 155, 97}));
}

TEST(PhotometricFix, ConvertsAWholeRowOfTheWidestImage) {
    TiffReader r = ReplacementFactors();
    const uint32_t pixels = 32752;
    Bytes band;
    for (uint32_t i = 0; i < pixels; ++i) band.insert(band.end(), {200, 50, 240});
    YCbCrToRgb(&r, band.data(), pixels * 3);
    for (uint32_t i = 0; i < pixels; ++i) {
        ASSERT_EQ(band[3 * i], 255) << i;
        ASSERT_EQ(band[3 * i + 1], 155) << i;
        ASSERT_EQ(band[3 * i + 2], 97) << i;
    }
}

TEST(PhotometricFix, ExtremeFactorsDoNotOverflow) {
    // 2 × INT32_MAX does not fit 32 bits; wrapped it would give green 0.
    TiffReader r{};
    r.layout.yToGreen = INT32_MAX;
    Bytes band = {2, 128, 128};
    YCbCrToRgb(&r, band.data(), 3);
    EXPECT_EQ(band, (Bytes{2, 255, 2}));

    TiffReader s{};
    s.layout.crToRed = INT32_MIN;
    s.layout.redToGreen = INT32_MAX;
    band = {255, 128, 255};  // red far below 0, green far above
    YCbCrToRgb(&s, band.data(), 3);
    EXPECT_EQ(band, (Bytes{0, 255, 255}));
}

TEST(PhotometricFix, YCbCrAgreesWithTheFormulaForManyFactors) {
    // The formula written out plainly, in 64 bits with truncating division.
    auto expected = [](const TiffReader& f, int64_t y, int64_t cb, int64_t cr, uint8_t out[3]) {
        auto clamp = [](int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        int64_t r = y + (cr - 128) * f.layout.crToRed / 256;
        int64_t b = y + (cb - 128) * f.layout.cbToBlue / 256;
        int64_t g = (y * f.layout.yToGreen - r * f.layout.redToGreen - b * f.layout.blueToGreen) / 256;
        out[0] = clamp(r);
        out[1] = clamp(g);
        out[2] = clamp(b);
    };
    struct Factors {
        int32_t crToRed, cbToBlue, yToGreen, redToGreen, blueToGreen;
    };
    const Factors sets[] = {
        {342, 340, 771, 256, 259},   // the replacement luma weights
        {359, 454, 436, 130, 49},    // 299/1000, 587/1000, 114/1000
        {2048, -2048, 300, 40, 40},  // differences of 1024 either way
        {2050, 100, 256, 0, 0},      // red 1 further
        {600, 600, 2000, 900, 900},  // green sums far outside 0..255
        {-700, 5000, -3000, -600, 1200},
        {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN},
        // At the edges of the vector loop's 16-bit factors.
        {0, 2, 0, 32767, -32767},
        {2, 0, 1, 32768, -32768},
        {16, 16, 256, -32767, 32767},
    };
    const int64_t lumas[] = {0, 1, 17, 100, 128, 200, 254, 255};
    // Every vector loop the processor has and the plain one.
    for (uint32_t useLevel = kSimdPlain; useLevel <= WidestSimdLevel(); ++useLevel) {
        for (const Factors& f : sets) {
            TiffReader r{};
            r.kernels.simdLevel = useLevel;
            r.layout.crToRed = f.crToRed;
            r.layout.cbToBlue = f.cbToBlue;
            r.layout.yToGreen = f.yToGreen;
            r.layout.redToGreen = f.redToGreen;
            r.layout.blueToGreen = f.blueToGreen;
            for (int64_t y : lumas) {
                Bytes band;
                for (int64_t cb = 0; cb < 256; ++cb)
                    for (int64_t cr = 0; cr < 256; ++cr)
                        band.insert(band.end(), {uint8_t(y), uint8_t(cb), uint8_t(cr)});
                // In bands of 1000 pixels: each ends with pixels that a vector loop leaves.
                for (size_t at = 0; at < band.size(); at += 3000)
                    YCbCrToRgb(&r, band.data() + at, static_cast<uint32_t>(std::min<size_t>(3000, band.size() - at)));
                for (int64_t cb = 0; cb < 256; ++cb)
                    for (int64_t cr = 0; cr < 256; ++cr) {
                        uint8_t want[3];
                        expected(r, y, cb, cr, want);
                        const uint8_t* got = &band[size_t(cb * 256 + cr) * 3];
                        ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                            << "level " << useLevel << ", factors " << f.crToRed << " " << f.cbToBlue << " "
                            << f.yToGreen << " " << f.redToGreen << " " << f.blueToGreen << ", YCbCr " << y << " " << cb
                            << " " << cr;
                    }
            }
        }
    }
}

TEST(PhotometricFix, RejectsLabWithoutTouchingTheBand) {
    TiffReader r{};
    Bytes band = {1, 2, 3};
    EXPECT_EQ(Raised([&] { RejectLab(&r, band.data(), 3); }), RE_LAB);
    EXPECT_EQ(band, (Bytes{1, 2, 3}));
}

// ---- Sample converters ----------------------------------------------------

TEST(SampleConverters, TableIsInConverterOrder) {
    const ConvertSamplesFn expected[kConverterCount] = {ConvertUnexpected, ExtractFirstSample, CopyColourSkipExtra,
                                                        InterleavePlanes,  PlanarCmykToRgb,    ChunkyCmykToRgb,
                                                        ExpandPlanarYCbCr, ExpandChunkyYCbCr};
    for (uint16_t i = 0; i < kConverterCount; ++i) EXPECT_EQ(kSampleConverters[i], expected[i]) << i;
}

TEST(SampleConverters, UnexpectedRaises) {
    TiffReader r{};
    uint8_t out[3] = {};
    EXPECT_EQ(Raised([&] { ConvertUnexpected(&r, out, out, 1, 1, 0); }), RE_UNKNOWN);
}

TEST(SampleConverters, CmykToRgbExamples) {
    struct Case {
        uint8_t c, m, y, k, r, g, b;
    } cases[] = {
        {0, 0, 0, 0, 255, 255, 255}, {255, 0, 0, 0, 0, 255, 255},     {128, 128, 128, 128, 63, 63, 63},
        {10, 200, 77, 255, 0, 0, 0}, {0, 51, 102, 51, 204, 163, 122},
    };
    for (const auto& c : cases) {
        uint8_t rgb[3];
        CmykToRgb(c.c, c.m, c.y, c.k, rgb);
        EXPECT_EQ(rgb[0], c.r);
        EXPECT_EQ(rgb[1], c.g);
        EXPECT_EQ(rgb[2], c.b);
    }
}

TEST(SampleConverters, ChunkyConvertersDropExtraSamples) {
    TiffReader r{};
    // Two rows of two pixels; rows lie back to back.
    r.layout.samplesPerPixel = 2;
    r.layout.storedPlaneUnitBits = 16;
    Bytes grey = {10, 91, 20, 92, 30, 93, 40, 94};
    Bytes out(4);
    ExtractFirstSample(&r, grey.data(), out.data(), 2, 2, 0);
    EXPECT_EQ(out, (Bytes{10, 20, 30, 40}));

    r.layout.samplesPerPixel = 5;
    r.layout.storedPlaneUnitBits = 40;
    Bytes rgb = {1, 2, 3, 90, 91, 4, 5, 6, 92, 93, 7, 8, 9, 94, 95};
    out.assign(9, 0);
    CopyColourSkipExtra(&r, rgb.data(), out.data(), 3, 1, 0);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    Bytes cmyk = {0, 0, 0, 0, 99, 255, 0, 0, 0, 99, 128, 128, 128, 128, 99};
    out.assign(9, 0);
    ChunkyCmykToRgb(&r, cmyk.data(), out.data(), 3, 1, 0);
    EXPECT_EQ(out, (Bytes{255, 255, 255, 0, 255, 255, 63, 63, 63}));
}

TEST(SampleConverters, SinglePlaneWithExtraPlanesIsDeliveredUnchanged) {
    // A separate-plane grey image with an alpha plane: only the grey plane is
    // decoded, one byte per pixel. The bytes after the rows are not the
    // converter's; stepping by samplesPerPixel would reach them.
    TiffReader r{};
    r.layout.samplesPerPixel = 2;
    r.layout.storedPlaneUnitBits = 8;
    Bytes plane = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    Bytes out(6);
    ExtractFirstSample(&r, plane.data(), out.data(), 3, 2, 0);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(SampleConverters, PlanarConvertersInterleave) {
    TiffReader r{};
    Bytes p0 = {1, 4, 7, 10}, p1 = {2, 5, 8, 11}, p2 = {3, 6, 9, 12}, p3 = {0, 0, 0, 255};
    const uint8_t* planes[4] = {p0.data(), p1.data(), p2.data(), p3.data()};
    Bytes out(12);
    InterleavePlanes(&r, planes, out.data(), 2, 2, 0);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    Bytes c = {0, 255, 128, 9}, m = {0, 0, 128, 9}, y = {0, 0, 128, 9}, k = {0, 0, 128, 255};
    const uint8_t* cmyk[4] = {c.data(), m.data(), y.data(), k.data()};
    PlanarCmykToRgb(&r, cmyk, out.data(), 4, 1, 0);
    EXPECT_EQ(out, (Bytes{255, 255, 255, 0, 255, 255, 63, 63, 63, 0, 0, 0}));
}

// The interleave takes whole steps of pixels and the rest one by one: every
// count of pixels from 0 to several steps, as one row and as rows, with
// distinct bytes in each plane and guard bytes after the destination; with
// each kind of step the processor can take (AVX2 in both its forms, SSSE3,
// SSE2 or the plain loop), each with the narrower ones behind it.
TEST(SampleConverters, InterleavesEveryPixelCountAndKeepsOutsideTheRows) {
    const uint32_t narrow = LoadedKernels().interleaveNarrowSteps;
    for (uint32_t useSteps = kSimdPlain; useSteps <= WidestSimdLevel() + 1; ++useSteps) {
        // One more round past the widest level: AVX2's other form.
        TiffReader r{};
        r.kernels.simdLevel = useSteps > WidestSimdLevel() ? WidestSimdLevel() : useSteps;
        r.kernels.interleaveNarrowSteps = useSteps > WidestSimdLevel() ? !narrow : narrow;
        for (uint32_t width = 0; width <= 113; ++width) {
            for (uint32_t rows : {1u, 3u}) {
                const uint32_t pixels = width * rows;
                Bytes p0(pixels), p1(pixels), p2(pixels);
                for (uint32_t k = 0; k < pixels; ++k) {
                    p0[k] = static_cast<uint8_t>(k * 7 + 1);
                    p1[k] = static_cast<uint8_t>(k * 13 + 100);
                    p2[k] = static_cast<uint8_t>(255 - k * 3);
                }
                const uint8_t* planes[3] = {p0.data(), p1.data(), p2.data()};
                Bytes out(3 * pixels + 16, 0xA5);
                InterleavePlanes(&r, planes, out.data(), width, rows, 0);
                for (uint32_t k = 0; k < pixels; ++k) {
                    ASSERT_EQ(out[3 * k], p0[k]) << useSteps << ": " << width << "x" << rows << " pixel " << k;
                    ASSERT_EQ(out[3 * k + 1], p1[k]) << width << "x" << rows << " pixel " << k;
                    ASSERT_EQ(out[3 * k + 2], p2[k]) << width << "x" << rows << " pixel " << k;
                }
                for (uint32_t i = 3 * pixels; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << width << "x" << rows;
            }
        }
    }
}

TEST(SampleConverters, ExpandsPlanarYCbCrFromThePhase) {
    TiffReader r{};
    r.layout.subsampleH = 2;
    r.layout.subsampleV = 2;
    // Width 4: chroma rows of 2. The band starts on the second luma row of
    // chroma row 0, so chroma row 1 serves band rows 1 and 2.
    Bytes luma = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
    Bytes cb = {100, 101, 110, 111}, cr = {200, 201, 210, 211};
    const uint8_t* planes[3] = {luma.data(), cb.data(), cr.data()};
    Bytes out(36);
    ExpandPlanarYCbCr(&r, planes, out.data(), 4, 3, 1);
    EXPECT_EQ(out, (Bytes{10, 100, 200, 11, 100, 200, 12, 101, 201, 13, 101, 201, 20, 110, 210, 21, 110, 210,
                          22, 111, 211, 23, 111, 211, 30, 110, 210, 31, 110, 210, 32, 111, 211, 33, 111, 211}));

    // 4 × 1: one chroma sample for four pixels, a chroma row for every row.
    r.layout.subsampleH = 4;
    r.layout.subsampleV = 1;
    Bytes cb4 = {100, 110}, cr4 = {200, 210};
    const uint8_t* planes4[3] = {luma.data(), cb4.data(), cr4.data()};
    out.assign(24, 0);
    ExpandPlanarYCbCr(&r, planes4, out.data(), 4, 2, 0);
    EXPECT_EQ(out, (Bytes{10, 100, 200, 11, 100, 200, 12, 100, 200, 13, 100, 200,
                          20, 110, 210, 21, 110, 210, 22, 110, 210, 23, 110, 210}));
}

TEST(SampleConverters, ExpandsChunkyYCbCrUnitsFromThePhase) {
    TiffReader r{};
    r.layout.samplesPerPixel = 3;
    r.layout.subsampleH = 2;
    r.layout.subsampleV = 2;
    // Two unit rows of two 2 × 2 units: Y00 Y01 Y10 Y11 Cb Cr.
    Bytes units = {1, 2, 3, 4, 100, 200, 5, 6, 7, 8, 101, 201, 9, 10, 11, 12, 110, 210, 13, 14, 15, 16, 111, 211};
    Bytes out(24);
    // Phase 1: the first row takes the units' second luma line, then the
    // next unit row begins.
    ExpandChunkyYCbCr(&r, units.data(), out.data(), 4, 2, 1);
    EXPECT_EQ(out, (Bytes{3, 100, 200, 4,  100, 200, 7,  101, 201, 8,  101, 201,
                          9, 110, 210, 10, 110, 210, 13, 111, 211, 14, 111, 211}));

    // 4 × 2 with an alpha sample: units of 8 luma, Cb, Cr, 8 alpha bytes.
    r.layout.samplesPerPixel = 4;
    r.layout.subsampleH = 4;
    Bytes unit = {1, 2, 3, 4, 5, 6, 7, 8, 100, 200, 90, 90, 90, 90, 90, 90, 90, 90};
    out.assign(24, 0);
    ExpandChunkyYCbCr(&r, unit.data(), out.data(), 4, 2, 0);
    EXPECT_EQ(out, (Bytes{1, 100, 200, 2, 100, 200, 3, 100, 200, 4, 100, 200,
                          5, 100, 200, 6, 100, 200, 7, 100, 200, 8, 100, 200}));
}

// Every subsampling, with and without an extra sample, several widths (each
// unit count up to 9, where the rows go from no vector step to a few, as
// the 16 bytes a step loads and stores first fit the row), and bands
// starting on each line of their unit row, against the layout written out
// plainly; with every vector level the processor has and the plain loop.
// The bytes after the band stay as they were.
TEST(SampleConverters, ExpandsChunkyYCbCrLikeTheLayoutAtEveryLevel) {
    for (uint32_t useLevel = kSimdPlain; useLevel <= WidestSimdLevel(); ++useLevel) {
        for (uint32_t h : {1u, 2u, 4u})
            for (uint32_t v : {1u, 2u, 4u})
                for (uint32_t samples : {3u, 4u})
                    for (uint32_t units : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 17u, 40u}) {
                        TiffReader r{};
                        r.kernels.simdLevel = useLevel;
                        r.layout.samplesPerPixel = static_cast<uint16_t>(samples);
                        r.layout.subsampleH = static_cast<uint16_t>(h);
                        r.layout.subsampleV = static_cast<uint16_t>(v);
                        const uint32_t width = units * h, unitBytes = (samples - 2) * h * v + 2;
                        const uint32_t rows = 2 * v + 1;
                        Bytes source(size_t(unitBytes) * units * 4);
                        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + h + v);
                        for (uint32_t phase = 0; phase < v; ++phase) {
                            Bytes out(size_t(width) * 3 * rows + 16, 0xA5), want = out;
                            for (uint32_t row = 0, p = phase, first = 0; row < rows; ++row) {
                                for (uint32_t x = 0; x < width; ++x) {
                                    const uint8_t* unit = &source[first + size_t(x / h) * unitBytes];
                                    uint8_t* px = &want[(size_t(row) * width + x) * 3];
                                    px[0] = unit[p * h + x % h];
                                    px[1] = unit[h * v];
                                    px[2] = unit[h * v + 1];
                                }
                                if (++p == v) {
                                    p = 0;
                                    first += units * unitBytes;
                                }
                            }
                            ExpandChunkyYCbCr(&r, source.data(), out.data(), width, rows, phase);
                            ASSERT_EQ(out, want) << "level " << useLevel << ", " << h << "x" << v << ", " << samples
                                                 << " samples, " << units << " units, phase " << phase;
                        }
                    }
    }
}

TEST(SampleConverters, ExpandedYCbCrThenConvertsToRgb) {
    // The expander delivers triples the fix turns into RGB in the same band.
    TiffReader r = ReplacementFactors();
    r.layout.samplesPerPixel = 3;
    r.layout.subsampleH = 2;
    r.layout.subsampleV = 1;
    Bytes units = {128, 16, 128, 128, 200, 200, 50, 240};
    Bytes out(12);
    ExpandChunkyYCbCr(&r, units.data(), out.data(), 4, 1, 0);
    YCbCrToRgb(&r, out.data(), 12);
    EXPECT_EQ(out, (Bytes{128, 128, 128, 16, 16, 16, 255, 155, 97, 255, 155, 97}));
}

}  // namespace
}  // namespace vt
