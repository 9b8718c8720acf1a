// Extended decoding's sample depths: 16-bit rows narrowed to their high
// bytes in either byte order, 2-bit rows widened to 4 bits, the 16- and
// 2-bit predictor undos, and their choice by the layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixels/predictor.h"
#include "pixels/reader.h"
#include "pixels/sample_depth.h"
#include "pixels/simd.h"
#include "pixels/ycbcr_range.h"
#include "tiff/file.h"
#include "tiff/tags.h"

namespace vt {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SampleDepth, ChosenByFileDepthPhotometricAndByteOrder) {
    struct Case {
        uint16_t fileBits, bits, photometric;
        uint32_t byteOrder;
        ChangeDepthFn change;
        UndoPredictorFn undo;
    } cases[] = {
        {0, 8, kPhotometricRgb, kIntelOrder, nullptr, UndoPredictorStride},
        {16, 8, kPhotometricRgb, kIntelOrder, NarrowIntel16, UndoPredictorIntel16},
        {16, 8, kPhotometricBlackIsZero, kMotorolaOrder, NarrowMotorola16, UndoPredictorMotorola16},
        {2, 4, kPhotometricWhiteIsZero, kMotorolaOrder, WidenGrey2, UndoPredictor2Bit},
        {2, 4, kPhotometricPalette, kIntelOrder, WidenIndex2, UndoPredictor2Bit},
    };
    for (const auto& c : cases) {
        TiffReader r{};
        r.layout.fileBitsPerSample = c.fileBits;
        r.layout.bitsPerSample = c.bits;
        r.layout.photometric = c.photometric;
        r.layout.byteOrder = c.byteOrder;
        r.layout.predictor = 1;
        r.layout.storedPlaneUnitBits = 24;
        ChooseDepthChange(&r);
        ChoosePredictorUndo(&r);
        EXPECT_EQ(r.changeDepth, c.change) << c.fileBits << " " << c.photometric;
        EXPECT_EQ(r.undoPredictor, c.undo) << c.fileBits << " " << c.photometric;
    }
}

// The narrowing of each byte order as a reader of that level chooses it.
ChangeDepthFn NarrowingAt(uint32_t level, uint32_t byteOrder) {
    TiffReader r{};
    r.kernels.simdLevel = level;
    r.layout.fileBitsPerSample = 16;
    r.layout.bitsPerSample = 8;
    r.layout.byteOrder = byteOrder;
    ChooseDepthChange(&r);
    return r.changeDepth;
}

// Every row length up to several vector blocks, at every level: the high
// byte of each sample, and nothing written past the row.
TEST(SampleDepth, NarrowsToTheHighBytesAtEveryLevel) {
    for (uint32_t useLevel = kSimdPlain; useLevel <= WidestSimdLevel(); ++useLevel) {
        const ChangeDepthFn narrowIntel = NarrowingAt(useLevel, kIntelOrder);
        const ChangeDepthFn narrowMotorola = NarrowingAt(useLevel, kMotorolaOrder);
        ASSERT_EQ(narrowIntel == NarrowIntel16Sse2 && narrowMotorola == NarrowMotorola16Sse2, useLevel >= kSimdSse2)
            << "level " << useLevel;
        for (uint32_t n = 0; n <= 70; ++n) {
            Bytes in(2 * n);
            for (uint32_t i = 0; i < 2 * n; ++i) in[i] = static_cast<uint8_t>(i * 29 + 7);
            Bytes intel(n + 4, 0xA5), motorola(n + 4, 0xA5);
            narrowIntel(in.data(), intel.data(), n);
            narrowMotorola(in.data(), motorola.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(intel[i], in[2 * i + 1]) << "level " << useLevel << ", " << n << " samples";
                ASSERT_EQ(motorola[i], in[2 * i]) << "level " << useLevel << ", " << n << " samples";
            }
            for (uint32_t i = n; i < n + 4; ++i) ASSERT_EQ(intel[i] & motorola[i], 0xA5);
        }
    }
}

TEST(SampleDepth, WidensGreyTimesFiveAndIndicesAsTheyAre) {
    // Samples 0, 1, 2, 3 | 3, 2 (6 pixels: 2 bytes in, 3 out).
    const Bytes in = {0x1B, 0xE0};
    Bytes grey(4, 0xA5), index(4, 0xA5);
    WidenGrey2(in.data(), grey.data(), 3);
    WidenIndex2(in.data(), index.data(), 3);
    EXPECT_EQ(grey, (Bytes{0x05, 0xAF, 0xFA, 0xA5}));
    EXPECT_EQ(index, (Bytes{0x01, 0x23, 0x32, 0xA5}));
}

TEST(SampleDepth, PredictorUndoesSixteenBitValuesInTheFileOrder) {
    // Two pixels of two samples: 0x01FF, 0x8000, then differences 0x0001,
    // 0x8001, which carry into the high byte and wrap.
    const uint16_t values[] = {0x01FF, 0x8000, 0x0001, 0x8001};
    const uint16_t expected[] = {0x01FF, 0x8000, 0x0200, 0x0001};
    for (bool motorola : {false, true}) {
        Bytes row;
        for (uint16_t v : values) {
            row.push_back(static_cast<uint8_t>(motorola ? v >> 8 : v));
            row.push_back(static_cast<uint8_t>(motorola ? v : v >> 8));
        }
        row.push_back(0xA5);
        (motorola ? UndoPredictorMotorola16 : UndoPredictorIntel16)(row.data(), 2, 2);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t v = motorola ? row[2 * i] << 8 | row[2 * i + 1] : row[2 * i + 1] << 8 | row[2 * i];
            EXPECT_EQ(v, expected[i]) << (motorola ? "MM " : "II ") << i;
        }
        EXPECT_EQ(row.back(), 0xA5);
    }
}

TEST(SampleDepth, PredictorUndoesTwoBitSamplesModuloFour) {
    // Differences 1, 1, 3, 2 | 1 (width 5): sums 1, 2, 1, 3 | 0; the bits
    // past the width stay.
    Bytes row = {0x5E, 0x43};
    UndoPredictor2Bit(row.data(), 5, 1);
    EXPECT_EQ(row, (Bytes{0x67, 0x03}));
    Bytes one = {0xC0};
    UndoPredictor2Bit(one.data(), 1, 1);
    EXPECT_EQ(one, (Bytes{0xC0}));
}

// ReferenceBlackWhite codes of a 16-bit file are 16-bit: its high bytes
// keep the full range, where an 8-bit file's take the range conversion.
TEST(SampleDepth, SixteenBitYCbCrKeepsTheFullRange) {
    ImageLayout layout{};
    layout.extended = 1;
    layout.photometric = kPhotometricYCbCr;
    layout.bitsPerSample = 8;
    layout.referenceType = 5;
    const uint32_t reference[12] = {4096, 1, 60160, 1, 32768, 1, 61440, 1, 32768, 1, 61440, 1};
    for (uint32_t i = 0; i < 12; ++i) layout.referenceWords[i] = reference[i];
    EXPECT_TRUE(ReadsYCbCrRange(layout));
    layout.fileBitsPerSample = 16;
    EXPECT_FALSE(ReadsYCbCrRange(layout));
}

}  // namespace
}  // namespace vt
