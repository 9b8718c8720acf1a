#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec_support.h"
#include "full_table_lzw.h"
#include "old_style_lzw.h"
#include "pixels/decoders.h"
#include "pixels/lzw.h"
#include "pixels/simd.h"
#include "platform/posix/posix_test.h"
#include "raised.h"

namespace vt {
namespace {

using test::BitWriter;
using test::DecoderRun;
using test::Lcg;
using test::LibtiffChunks;
using test::LibtiffImage;
using test::Raised;
using test::TempFile;
using test::WriteWithLibtiff;

constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;

// Horizontal differencing undone for 8-bit chunky rows, written here from
// the TIFF definition so the test does not lean on the filter's own.
void UndoDifferencing8(uint8_t* row, uint32_t width, uint32_t samplesPerPixel) {
    for (uint32_t i = samplesPerPixel; i < width * samplesPerPixel; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - samplesPerPixel]);
}

void NoPredictor(uint8_t*, uint32_t, uint32_t) {
}

// Every decoder test runs with each batch decoder: the 64-bit one, and the
// two of 32-bit targets, without vector instructions and with SSE2.
enum : uint32_t { kWideBatch, kNarrowBatch, kNarrowSse2Batch };

class LzwTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        reader_ = TiffReader{};
        reader_.kernels = LoadedKernels();
        reader_.kernels.lzwNarrowBatch = GetParam() != kWideBatch;
        if (GetParam() == kNarrowBatch) reader_.kernels.simdLevel = kSimdPlain;
        reader_.layout.samplesPerPixel = 1;
        reader_.undoPredictor = NoPredictor;
    }
    TiffReader reader_{};
};

std::vector<uint32_t> Batches() {
    std::vector<uint32_t> batches = {kWideBatch, kNarrowBatch};
    if (WidestSimdLevel() >= kSimdSse2) batches.push_back(kNarrowSse2Batch);
    return batches;
}

INSTANTIATE_TEST_SUITE_P(
    Batches, LzwTest, ::testing::ValuesIn(Batches()), [](const ::testing::TestParamInfo<uint32_t>& batch) {
        return std::string(batch.param == kWideBatch ? "Wide" : batch.param == kNarrowBatch ? "Narrow" : "NarrowSse2");
    });

// The code width that a stream must use for its kth code after a Clear
// (k = 0 is the code right after Clear): codes after the first each make
// an entry, and the width grows once nextCode reaches 511, 1023 and 2047.
int WidthForCodeAfterClear(int k) {
    int nextCode = 258 + std::max(0, k - 1);
    if (nextCode < 511) return 9;
    if (nextCode < 1023) return 10;
    if (nextCode < 2047) return 11;
    return 12;
}

// Decodes a whole chunk as consecutive rows of rowBytes, the last row
// possibly shorter, and returns the bytes in order.
std::vector<uint8_t> DecodeInRows(TiffReader* reader, const std::vector<uint8_t>& chunk, uint32_t total,
                                  uint32_t rowBytes) {
    TempFile file(chunk);
    DecoderRun run(kLzwDecoder, reader, file);
    run.Start(0);
    std::vector<uint8_t> out(total);
    for (uint32_t at = 0; at < total; at += rowBytes) {
        uint32_t n = std::min(rowBytes, total - at);
        run.Row(out.data() + at, n, n);
    }
    return out;
}

// A grey image with long runs, repeats and noise: strings of every length,
// many of them longer than the short rows the tests cut it into.
std::vector<uint8_t> MixedPixels(uint32_t count, uint32_t seed) {
    Lcg lcg(seed);
    std::vector<uint8_t> pixels(count);
    for (uint32_t i = 0; i < count;) {
        uint32_t kind = lcg.Below(3);
        uint32_t span = 1 + lcg.Below(kind == 0 ? 200 : 20);
        uint8_t value = static_cast<uint8_t>(lcg.Below(256));
        for (uint32_t j = 0; j < span && i < count; ++j, ++i) {
            if (kind == 0) pixels[i] = value;                                      // a run
            else if (kind == 1) pixels[i] = static_cast<uint8_t>(lcg.Below(256));  // noise
            else pixels[i] = pixels[i >= 7 ? i - 7 : 0];                           // a repeat
        }
    }
    return pixels;
}

TEST_P(LzwTest, LibtiffStripsDecodeForEveryRowLength) {
    LibtiffImage image;
    image.width = 300;
    image.length = 40;
    image.pixels = MixedPixels(300 * 40, 7);
    LibtiffChunks chunks = WriteWithLibtiff(image);
    ASSERT_EQ(chunks.raw.size(), 1u);
    ASSERT_EQ(chunks.decoded[0], image.pixels);
    uint32_t total = 300 * 40;
    for (uint32_t rowBytes : {1u, 2u, 3u, 5u, 17u, 64u, 299u, 300u, 301u, total}) {
        SCOPED_TRACE(rowBytes);
        EXPECT_EQ(DecodeInRows(&reader_, chunks.raw[0], total, rowBytes), chunks.decoded[0]);
    }
}

TEST_P(LzwTest, LongStreamsPassEveryWidthAndClear) {
    // Little structure over much data: the table fills up, the width reaches
    // 12 bits and libtiff clears the table several times within the strip.
    LibtiffImage image;
    image.width = 1000;
    image.length = 200;
    Lcg lcg(99);
    image.pixels.resize(1000 * 200);
    for (uint8_t& p : image.pixels) p = static_cast<uint8_t>(lcg.Below(6) * 40);
    LibtiffChunks chunks = WriteWithLibtiff(image);
    ASSERT_EQ(chunks.raw.size(), 1u);

    TempFile file(chunks.raw[0]);
    DecoderRun run(kLzwDecoder, &reader_, file);
    run.Start(0);
    const LzwState* s = static_cast<const LzwState*>(run.state());
    std::vector<uint8_t> out(image.pixels.size());
    int widest = 0;
    int clears = 0;
    int lastNext = 258;
    for (uint32_t y = 0; y < image.length; ++y) {
        run.Row(out.data() + y * image.width, image.width, image.width);
        widest = std::max(widest, s->codeWidth);
        if (s->nextCode < lastNext) ++clears;
        lastNext = s->nextCode;
    }
    EXPECT_EQ(out, chunks.decoded[0]);
    EXPECT_EQ(widest, 12);
    EXPECT_GE(clears, 2);
}

TEST_P(LzwTest, DifferencedRowsMatchLibtiffWithThePredictorUndone) {
    LibtiffImage image;
    image.width = 57;
    image.length = 9;
    image.samplesPerPixel = 3;
    image.photometric = PHOTOMETRIC_RGB;
    image.predictor = PREDICTOR_HORIZONTAL;
    image.rowsPerStrip = 4;
    Lcg lcg(3);
    image.pixels.resize(57 * 3 * 9);
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<uint8_t>((i / 3) * 5 + (i % 3) * 70 + lcg.Below(4));
    LibtiffChunks chunks = WriteWithLibtiff(image);
    ASSERT_EQ(chunks.raw.size(), 3u);

    reader_.layout.samplesPerPixel = 3;
    reader_.layout.predictor = 1;
    reader_.undoPredictor = UndoDifferencing8;
    uint32_t rowBytes = 57 * 3;
    for (size_t c = 0; c < chunks.raw.size(); ++c) {
        SCOPED_TRACE(c);
        uint32_t rows = static_cast<uint32_t>(chunks.decoded[c].size() / rowBytes);
        TempFile file(chunks.raw[c]);
        DecoderRun run(kLzwDecoder, &reader_, file);
        run.Start(0);
        std::vector<uint8_t> out(rows * rowBytes);
        for (uint32_t y = 0; y < rows; ++y) run.Row(out.data() + y * rowBytes, 57, rowBytes);
        EXPECT_EQ(out, chunks.decoded[c]);
    }
}

TEST_P(LzwTest, TilesAndInterleavedStatesKeepTheirOwnPlace) {
    // Two tile columns decoded row by row in turn, as the band assembler
    // does for a band that crosses both: each state keeps its stream.
    LibtiffImage image;
    image.width = 32;
    image.length = 32;
    image.tileWidth = 16;
    image.tileLength = 16;
    image.pixels = MixedPixels(32 * 32, 11);
    LibtiffChunks chunks = WriteWithLibtiff(image);
    ASSERT_EQ(chunks.raw.size(), 4u);

    std::vector<uint8_t> both = chunks.raw[0];
    uint32_t second = static_cast<uint32_t>(both.size());
    both.insert(both.end(), chunks.raw[1].begin(), chunks.raw[1].end());
    TempFile file(both);
    DecoderRun left(kLzwDecoder, &reader_, file);
    DecoderRun right(kLzwDecoder, &reader_, file);
    left.Start(0);
    right.Start(second);
    std::vector<uint8_t> a(16 * 16), b(16 * 16);
    for (uint32_t y = 0; y < 16; ++y) {
        left.Row(a.data() + y * 16, 16, 16);
        right.Row(b.data() + y * 16, 16, 16);
    }
    EXPECT_EQ(a, chunks.decoded[0]);
    EXPECT_EQ(b, chunks.decoded[1]);

    // The same state restarted at another chunk forgets the first one.
    left.Start(second);
    for (uint32_t y = 0; y < 16; ++y) left.Row(a.data() + y * 16, 16, 16);
    EXPECT_EQ(a, chunks.decoded[1]);
}

struct CodeCase {
    const char* name;
    std::vector<uint32_t> codes;             // 9-bit codes
    std::vector<std::vector<uint8_t>> rows;  // expected rows, 0xEE where untouched
    int32_t raised;                          // raised by the last row, which shows what it wrote before
};

// Packs the 9-bit codes in either order, decodes the case's rows in turn
// and checks each one and the failure of the last.
void RunCodeCase(TiffReader* reader, const CodeCase& c, bool oldStyle) {
    SCOPED_TRACE(c.name);
    BitWriter bits(oldStyle);
    for (uint32_t code : c.codes) oldStyle ? bits.PutLowFirst(code, 9) : bits.Put(code, 9);
    TempFile file(bits.bytes());
    DecoderRun run(kLzwDecoder, reader, file);
    run.Start(0);
    for (size_t r = 0; r < c.rows.size(); ++r) {
        uint32_t n = static_cast<uint32_t>(c.rows[r].size());
        std::vector<uint8_t> row(n, 0xEE);
        bool last = r + 1 == c.rows.size();
        EXPECT_EQ(Raised([&] { run.Row(row.data(), n, n); }), last ? c.raised : 0) << "row " << r;
        EXPECT_EQ(row, c.rows[r]) << "row " << r;
    }
}

TEST_P(LzwTest, HandPackedCodeSequences) {
    const uint8_t u = 0xEE;
    const CodeCase cases[] = {
        {"second Clear is the byte 0", {kClear, kClear, 65, 258, kEnd}, {{0x00, 0x41, 0x00, 0x41, u, u}}, 0},
        {"code above nextCode", {kClear, 65, 66, 300}, {{'A', 'B', u, u}}, RE_BAD_LZW_CODE},
        {"string code right after Clear", {kClear, 300}, {{u, u, u, u}}, RE_BAD_LZW_CODE},
        {"nextCode right after Clear", {kClear, 258}, {{u, u, u, u}}, RE_BAD_LZW_CODE},
        {"End leaves the rest of the row", {kClear, 65, kEnd}, {{0x41, u, u, u, u}}, 0},
        {"Clear then End", {kClear, kEnd}, {{u, u}}, 0},
        // A, B, AB, then nextCode: ABA.
        {"nextCode fits", {kClear, 65, 66, 258, 260, kEnd}, {{'A', 'B', 'A', 'B', 'A', 'B', 'A'}}, 0},
        {"nextCode cut after its first byte",
         {kClear, 65, 66, 258, 260, 66},
         {{'A', 'B', 'A', 'B', 'A'}, {'B', 'A', 'B'}},
         0},
        {"nextCode cut before its repeated byte",
         {kClear, 65, 66, 258, 260, 66},
         {{'A', 'B', 'A', 'B', 'A', 'B'}, {'A', 'B'}},
         0},
        {"a run of one byte in one-byte rows", {kClear, 7, 258, 259, kEnd}, {{7}, {7}, {7}, {7}, {7}, {7}, {u}}, 0},
        {"known string cut by the row",
         {kClear, 65, 66, 67, 258, 259, kEnd},
         {{'A', 'B', 'C', 'A'}, {'B', 'B'}, {'C'}, {u}},
         0},
        // Writers that leave out the first Clear: the first code starts the table.
        {"no opening Clear", {65, 66, 258, kEnd}, {{'A', 'B', 'A', 'B', u}}, 0},
        {"no opening Clear, string first", {258}, {{u, u}}, RE_BAD_LZW_CODE},
        // Clear forgets the previous code: C makes no entry, 258 is then CC.
        {"Clear, End, then a new table",
         {kClear, 65, 66, kClear, kEnd, 67, 258, kEnd},
         {{'A', 'B'}, {u, u, u}, {'C', 'C', 'C'}},
         0},
    };
    for (const CodeCase& c : cases) RunCodeCase(&reader_, c, false);
}

// The same codes packed the old way decode alike, where they open with
// Clear (which is how the old style is told apart).
TEST_P(LzwTest, HandPackedOldStyleCodeSequences) {
    const uint8_t u = 0xEE;
    const CodeCase cases[] = {
        {"second Clear is the byte 0", {kClear, kClear, 65, 258, kEnd}, {{0x00, 0x41, 0x00, 0x41, u, u}}, 0},
        {"code above nextCode", {kClear, 65, 66, 300}, {{'A', 'B', u, u}}, RE_BAD_LZW_CODE},
        {"string code right after Clear", {kClear, 300}, {{u, u, u, u}}, RE_BAD_LZW_CODE},
        {"End leaves the rest of the row", {kClear, 65, kEnd}, {{0x41, u, u, u, u}}, 0},
        {"nextCode cut after its first byte",
         {kClear, 65, 66, 258, 260, 66},
         {{'A', 'B', 'A', 'B', 'A'}, {'B', 'A', 'B'}},
         0},
        {"known string cut by the row",
         {kClear, 65, 66, 67, 258, 259, kEnd},
         {{'A', 'B', 'C', 'A'}, {'B', 'B'}, {'C'}, {u}},
         0},
        {"Clear, End, then a new table",
         {kClear, 65, 66, kClear, kEnd, 67, 258, kEnd},
         {{'A', 'B'}, {u, u, u}, {'C', 'C', 'C'}},
         0},
    };
    for (const CodeCase& c : cases) RunCodeCase(&reader_, c, true);
}

TEST_P(LzwTest, SecondClearLeavesNextCodeAt260) {
    BitWriter bits;
    for (uint32_t code : {kClear, kClear, 65u, 258u, kEnd}) bits.Put(code, 9);
    TempFile file(bits.bytes());
    DecoderRun run(kLzwDecoder, &reader_, file);
    run.Start(0);
    uint8_t row[4];
    run.Row(row, 4, 4);
    EXPECT_EQ(static_cast<const LzwState*>(run.state())->nextCode, 260);
}

TEST_P(LzwTest, EndCutsTheRowShortAndTheRestKeepsWhatItHeld) {
    reader_.layout.samplesPerPixel = 2;
    BitWriter bits;
    for (uint32_t code : {kClear, 65u, kEnd}) bits.Put(code, 9);
    TempFile file(bits.bytes());
    DecoderRun run(kLzwDecoder, &reader_, file);
    run.Start(0);
    uint8_t row[5] = {1, 2, 3, 4, 5};
    run.Row(row, 5, 5);
    EXPECT_EQ(row[0], 0x41);
    EXPECT_EQ(row[4], 5);
}

// Literals after Clear up to a given number of codes, each at the width an
// independent count says; then End at the width that follows.
std::vector<uint8_t> LiteralStream(int count, std::vector<uint8_t>* expected) {
    BitWriter bits;
    bits.Put(kClear, 9);
    for (int k = 0; k < count; ++k) {
        uint8_t value = static_cast<uint8_t>(k * 37 + 11);
        bits.Put(value, WidthForCodeAfterClear(k));
        expected->push_back(value);
    }
    bits.Put(kEnd, WidthForCodeAfterClear(count));
    return bits.bytes();
}

TEST_P(LzwTest, ClearAtTheFullTableAndTheEntryFor4094) {
    // 3836 literals make entries up to 4093; Clear at 12 bits starts over at 9.
    BitWriter bits;
    bits.Put(kClear, 9);
    for (int k = 0; k < 3836; ++k) bits.Put(k & 0xFF, WidthForCodeAfterClear(k));
    bits.Put(kClear, 12);
    bits.Put(0x5A, 9);
    bits.Put(0x5B, 9);
    bits.Put(kEnd, 9);
    {
        TempFile file(bits.bytes());
        DecoderRun run(kLzwDecoder, &reader_, file);
        run.Start(0);
        std::vector<uint8_t> row(3838);
        run.Row(row.data(), 3838, 3838);
        EXPECT_EQ(row[3835], 3835 & 0xFF);
        EXPECT_EQ(row[3836], 0x5A);
        EXPECT_EQ(row[3837], 0x5B);
    }
    // Two codes more make the entry for 4094, which needs a 13th bit.
    BitWriter over;
    over.Put(kClear, 9);
    for (int k = 0; k < 3838; ++k) over.Put(k & 0xFF, WidthForCodeAfterClear(k));
    TempFile file(over.bytes());
    DecoderRun run(kLzwDecoder, &reader_, file);
    run.Start(0);
    std::vector<uint8_t> row(4000);
    EXPECT_EQ(Raised([&] { run.Row(row.data(), 4000, 4000); }), RE_BAD_LZW_CODE);
}

// Writers that clear only once the table is full: extended decoding goes
// on at 12 bits, the code after the entry for 4094 making the one for 4095
// and later codes none, until Clear; the standard set refuses the entry
// for 4094.
TEST_P(LzwTest, ExtendedDecodingGoesOnWithAFullTable) {
    // 3838 literals make entries up to 4094; 4095 then is the string of the
    // last literal followed by its first byte, and a later code names it.
    BitWriter bits;
    bits.Put(kClear, 9);
    std::vector<uint8_t> expected;
    for (int k = 0; k < 3838; ++k) {
        bits.Put(k & 0xFF, WidthForCodeAfterClear(k));
        expected.push_back(static_cast<uint8_t>(k));
    }
    const uint8_t last = static_cast<uint8_t>(3837 & 0xFF);
    bits.Put(4095, 12);  // the last literal twice, then once more: 4095 is that pair
    expected.insert(expected.end(), {last, last});
    bits.Put(4095, 12);
    expected.insert(expected.end(), {last, last});
    bits.Put(300, 12);  // entry 300: literals 42 and 43
    expected.insert(expected.end(), {42, 43});
    bits.Put(kClear, 12);
    bits.Put(0x5A, 9);
    bits.Put(0x5B, 9);
    bits.Put(kEnd, 9);
    expected.insert(expected.end(), {0x5A, 0x5B});
    for (uint32_t rowBytes : {1u, 3u, 64u, static_cast<uint32_t>(expected.size())}) {
        SCOPED_TRACE(rowBytes);
        reader_.layout.extended = 1;
        EXPECT_EQ(DecodeInRows(&reader_, bits.bytes(), static_cast<uint32_t>(expected.size()), rowBytes), expected);
        reader_.layout.extended = 0;
        std::vector<uint8_t> out;
        EXPECT_EQ(Raised([&] {
                      out = DecodeInRows(&reader_, bits.bytes(), static_cast<uint32_t>(expected.size()), rowBytes);
                  }),
                  RE_BAD_LZW_CODE);
    }

    // A writer's streams, cut into rows of every length: tables fill to
    // 4095, go on full for a code or for hundreds, and clear.
    const uint32_t total = 300 * 200;
    const std::vector<uint8_t> pixels = MixedPixels(total, 23);
    for (uint32_t fullTableCodes : {1u, 2u, 700u}) {
        const std::vector<uint8_t> chunk = test::EncodeFullTableLzw(pixels, fullTableCodes);
        for (uint32_t rowBytes : {1u, 2u, 5u, 17u, 299u, 300u, 4095u, total}) {
            SCOPED_TRACE(std::to_string(fullTableCodes) + " codes on a full table, rows of " +
                         std::to_string(rowBytes));
            reader_.layout.extended = 1;
            EXPECT_EQ(DecodeInRows(&reader_, chunk, total, rowBytes), pixels);
        }
        reader_.layout.extended = 0;
        std::vector<uint8_t> out;
        EXPECT_EQ(Raised([&] { out = DecodeInRows(&reader_, chunk, total, 300); }), RE_BAD_LZW_CODE);
    }
    // The table does fill and clear, also where rows end on it.
    reader_.layout.extended = 1;
    TempFile file(test::EncodeFullTableLzw(pixels, 700));
    DecoderRun run(kLzwDecoder, &reader_, file);
    run.Start(0);
    const LzwState* s = static_cast<const LzwState*>(run.state());
    std::vector<uint8_t> row(300);
    int full = 0, clears = 0, lastNext = 258;
    for (uint32_t y = 0; y < 200; ++y) {
        run.Row(row.data(), 300, 300);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), pixels.begin() + 300 * y)) << y;
        full += s->nextCode == 4096;
        clears += s->nextCode < lastNext;
        lastNext = s->nextCode;
        EXPECT_LE(s->codeWidth, 12);
    }
    EXPECT_GE(full, 2);
    EXPECT_GE(clears, 1);
}

// Literals after Clear in the old style, each at the width an independent
// count says; then End. nextCode stops at 4096, the end of the table.
std::vector<uint8_t> OldStyleLiteralStream(int count, std::vector<uint8_t>* expected) {
    BitWriter bits(true);
    bits.PutLowFirst(kClear, 9);
    auto nextAfter = [](int k) { return std::min(4096, 258 + std::max(0, k - 1)); };
    for (int k = 0; k < count; ++k) {
        uint8_t value = static_cast<uint8_t>(k * 37 + 11);
        bits.PutLowFirst(value, test::OldStyleLzwWidth(nextAfter(k)));
        expected->push_back(value);
    }
    bits.PutLowFirst(kEnd, test::OldStyleLzwWidth(nextAfter(count)));
    return bits.bytes();
}

// Decodes `count` literals of the stream in one row and checks the bytes,
// nextCode and the code width the state is left with.
void CheckLiteralWidths(TiffReader* reader, bool oldStyle, std::initializer_list<int> counts) {
    for (int count : counts) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> expected;
        TempFile file(oldStyle ? OldStyleLiteralStream(count, &expected) : LiteralStream(count, &expected));
        DecoderRun run(kLzwDecoder, reader, file);
        run.Start(0);
        std::vector<uint8_t> row(count + 3, 0xEE);
        run.Row(row.data(), static_cast<uint32_t>(row.size()), static_cast<uint32_t>(row.size()));
        expected.resize(row.size(), 0xEE);
        EXPECT_EQ(row, expected);
        const LzwState* s = static_cast<const LzwState*>(run.state());
        const int nextCode = 258 + std::max(0, count - 1);
        if (oldStyle) {
            EXPECT_EQ(s->nextCode, std::min(4096, nextCode));
            EXPECT_EQ(s->codeWidth, test::OldStyleLzwWidth(std::min(4096, nextCode)));
        } else {
            EXPECT_EQ(s->nextCode, nextCode);
            EXPECT_EQ(s->codeWidth, WidthForCodeAfterClear(count));
        }
    }
}

TEST_P(LzwTest, WidthGrowsAt511And1023And2047) {
    // 254 codes at 9 bits leave nextCode at 511: the 255th is 10 bits wide.
    // So on up to nextCode 4093, the most a writer may use.
    CheckLiteralWidths(&reader_, false, {254, 255, 256, 766, 767, 768, 1790, 1791, 3835, 3836, 3837});
}

TEST_P(LzwTest, OldStyleWidthGrowsAt512And1024And2048) {
    // 255 codes leave nextCode at 512: the 256th is 10 bits wide, one code
    // later than in TIFF 6.0 LZW. 3839 fill the table to 4095; later codes
    // make no entry and stay at 12 bits.
    CheckLiteralWidths(&reader_, true, {254, 255, 256, 766, 767, 768, 1790, 1791, 1792, 3838, 3839, 3840, 4000});
}

// Streams of the old-style writer, cut into rows of every length: strings
// run across rows, tables fill to 4095, go on full and clear.
TEST_P(LzwTest, OldStyleStreamsDecodeForEveryRowLength) {
    const uint32_t total = 300 * 200;
    const std::vector<uint8_t> pixels = MixedPixels(total, 21);
    for (uint32_t fullTableCodes : {1u, 700u}) {
        const std::vector<uint8_t> chunk = test::EncodeOldStyleLzw(pixels, fullTableCodes);
        ASSERT_EQ(chunk[0], 0x00);
        ASSERT_EQ(chunk[1] & 1, 1);
        for (uint32_t rowBytes : {1u, 2u, 3u, 5u, 17u, 64u, 299u, 300u, 301u, total}) {
            SCOPED_TRACE(std::to_string(fullTableCodes) + " codes on a full table, rows of " +
                         std::to_string(rowBytes));
            EXPECT_EQ(DecodeInRows(&reader_, chunk, total, rowBytes), pixels);
        }
    }
    // The table does fill and clear.
    const std::vector<uint8_t> chunk = test::EncodeOldStyleLzw(pixels, 700);
    TempFile file(chunk);
    DecoderRun run(kLzwDecoder, &reader_, file);
    run.Start(0);
    const LzwState* s = static_cast<const LzwState*>(run.state());
    std::vector<uint8_t> row(300);
    int full = 0, clears = 0, lastNext = 258;
    for (uint32_t y = 0; y < 200; ++y) {
        run.Row(row.data(), 300, 300);
        full += s->nextCode == 4096;
        clears += s->nextCode < lastNext;
        lastNext = s->nextCode;
    }
    EXPECT_GE(full, 2);
    EXPECT_GE(clears, 1);
}

// Each chunk is looked at on its own: one state decodes chunks of both
// kinds in turn, and two states of different kinds side by side.
TEST_P(LzwTest, CodeOrderIsFoundForEachChunk) {
    LibtiffImage image;
    image.width = 64;
    image.length = 16;
    image.pixels = MixedPixels(64 * 16, 3);
    LibtiffChunks tiff6 = WriteWithLibtiff(image);
    ASSERT_EQ(tiff6.raw.size(), 1u);
    const std::vector<uint8_t> oldPixels = MixedPixels(64 * 16, 4);
    std::vector<uint8_t> both = test::EncodeOldStyleLzw(oldPixels);
    const uint32_t second = static_cast<uint32_t>(both.size());
    both.insert(both.end(), tiff6.raw[0].begin(), tiff6.raw[0].end());
    TempFile file(both);

    DecoderRun one(kLzwDecoder, &reader_, file);
    std::vector<uint8_t> out(64 * 16);
    for (uint32_t start : {0u, second, 0u, second}) {
        one.Start(start);
        for (uint32_t y = 0; y < 16; ++y) one.Row(out.data() + 64 * y, 64, 64);
        EXPECT_EQ(out, start == 0 ? oldPixels : tiff6.decoded[0]) << start;
    }

    DecoderRun left(kLzwDecoder, &reader_, file);
    DecoderRun right(kLzwDecoder, &reader_, file);
    left.Start(0);
    right.Start(second);
    std::vector<uint8_t> a(64 * 16), b(64 * 16);
    for (uint32_t y = 0; y < 16; ++y) {
        right.Row(b.data() + 64 * y, 64, 64);
        left.Row(a.data() + 64 * y, 64, 64);
    }
    EXPECT_EQ(a, oldPixels);
    EXPECT_EQ(b, tiff6.decoded[0]);
}

TEST_P(LzwTest, DataEndingEarlyRaisesEof) {
    LibtiffImage image;
    image.width = 64;
    image.length = 8;
    image.pixels = MixedPixels(64 * 8, 5);
    LibtiffChunks chunks = WriteWithLibtiff(image);
    std::vector<uint8_t> cut(chunks.raw[0].begin(), chunks.raw[0].begin() + chunks.raw[0].size() / 2);
    TempFile file(cut);
    DecoderRun run(kLzwDecoder, &reader_, file);
    run.Start(0);
    std::vector<uint8_t> row(64);
    EXPECT_EQ(Raised([&] {
                  for (int y = 0; y < 8; ++y) run.Row(row.data(), 64, 64);
              }),
              RE_EOF);
}

TEST_P(LzwTest, CreateRaisesNoMemoryAndDestroyIgnoresNull) {
    PosixFailNthRequest(1);
    EXPECT_EQ(Raised([&] { kLzwDecoder.create(&reader_); }), RE_NO_MEMORY);
    PosixFailNthRequest(0);
    uint32_t live = PosixLiveBlocks();
    kLzwDecoder.destroy(&reader_, nullptr);
    void* state = kLzwDecoder.create(&reader_);
    EXPECT_EQ(PosixLiveBlocks(), live + 1);
    kLzwDecoder.destroy(&reader_, state);
    EXPECT_EQ(PosixLiveBlocks(), live);
}

TEST_P(LzwTest, HostileCodeStreamsStayInsideTableAndRow) {
    // Codes drawn near the edge of what is valid (often nextCode, sometimes
    // beyond, Clear and End anywhere) and plain noise, cut into rows of
    // every size. Each run ends in a row count, a bad code or the end of the
    // file; the sanitizer build checks that no access left its buffer.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        Lcg lcg(seed);
        BitWriter bits;
        if (seed % 3 == 0) {
            for (int i = 0; i < 3000; ++i) bits.Put(lcg.Below(256), 8);
        } else {
            int nextCode = 258, width = 9;
            bool afterClear = seed % 2 == 0;
            for (int i = 0; i < 3000; ++i) {
                uint32_t pick = lcg.Below(100);
                uint32_t code;
                if (pick < 2) code = kClear;
                else if (pick < 3) code = kEnd;
                else if (pick < 30) code = static_cast<uint32_t>(nextCode);
                else if (pick < 31) code = static_cast<uint32_t>(nextCode + 1 + lcg.Below(5));
                else if (pick < 60) code = lcg.Below(256);
                else code = 258 + lcg.Below(static_cast<uint32_t>(std::max(1, nextCode - 258)));
                bits.Put(code & ((1u << width) - 1), width);
                if (code == kClear) {
                    nextCode = 258;
                    width = 9;
                    afterClear = true;
                } else if (code != kEnd) {
                    if (!afterClear) ++nextCode;
                    afterClear = false;
                    if (nextCode >= (1 << width) - 1 && width < 12) ++width;
                    if (nextCode >= 4093) {
                        bits.Put(kClear, width);
                        nextCode = 258;
                        width = 9;
                        afterClear = true;
                    }
                }
            }
        }
        TempFile file(bits.bytes());
        DecoderRun run(kLzwDecoder, &reader_, file);
        run.Start(0);
        uint32_t rowBytes = 1 + lcg.Below(seed % 5 == 0 ? 4 : 700);
        std::vector<uint8_t> row(rowBytes);
        int32_t raised = Raised([&] {
            for (int y = 0; y < 200; ++y) run.Row(row.data(), rowBytes, rowBytes);
        });
        EXPECT_TRUE(raised == 0 || raised == RE_BAD_LZW_CODE || raised == RE_EOF) << raised;
    }
}

// A plain LZW decoder written from the TIFF definition: whole strings
// kept as byte vectors, bits taken one at a time, rows filled byte by byte
// from a queue. It raises nothing; Row reports what the row ended with.
// In the old style, bits come least significant first, the width grows one
// code later, and a full table makes no more entries.
class ReferenceLzw {
public:
    ReferenceLzw(const std::vector<uint8_t>& data, bool oldStyle) : data_(data), oldStyle_(oldStyle), table_(4096) {
        for (uint32_t c = 0; c < 256; ++c) table_[c] = {static_cast<uint8_t>(c)};
        table_[256] = {0};  // a second Clear read as a code after Clear
    }

    // Fills row[0..n) as far as the codes go: 0 when full or ended by End,
    // else the failure a decoder raises there.
    int32_t Row(uint8_t* row, uint32_t n) {
        for (uint32_t i = 0; i < n;) {
            if (queued_ < queue_.size()) {
                row[i++] = queue_[queued_++];
                continue;
            }
            int32_t r = Next();
            if (r == kEnded) return 0;
            if (r != 0) return r;
        }
        return 0;
    }

private:
    enum : int32_t { kEnded = -1 };

    bool Take(uint32_t* code) {
        if (bit_ + width_ > data_.size() * 8) return false;
        uint32_t c = 0;
        for (int i = 0; i < width_; ++i, ++bit_) {
            if (oldStyle_) c |= ((data_[bit_ >> 3] >> (bit_ & 7)) & 1u) << i;
            else c = c << 1 | ((data_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1);
        }
        *code = c;
        return true;
    }
    void Queue(const std::vector<uint8_t>& s) {
        queue_ = s;
        queued_ = 0;
    }
    // Decodes one code (two after Clear) into the queue.
    int32_t Next() {
        uint32_t code;
        if (!Take(&code)) return RE_EOF;
        if (code == kEnd) return kEnded;
        if (code == kClear || previous_ < 0) {
            if (code == kClear) {
                width_ = 9;
                next_ = 258;
                if (!Take(&code)) return RE_EOF;
                if (code == kEnd) {
                    previous_ = -1;
                    return kEnded;
                }
            }
            if (code > kClear) return RE_BAD_LZW_CODE;
            previous_ = static_cast<int32_t>(code);
            Queue(table_[code]);
            return 0;
        }
        std::vector<uint8_t> s;
        if (code < static_cast<uint32_t>(next_)) {
            s = table_[code];
        } else if (code == static_cast<uint32_t>(next_)) {
            s = table_[previous_];
            s.push_back(s[0]);
        } else {
            return RE_BAD_LZW_CODE;
        }
        if (next_ < 4096) {
            table_[next_] = table_[previous_];
            table_[next_].push_back(s[0]);
            ++next_;
        }
        Queue(s);
        previous_ = static_cast<int32_t>(code);
        if (oldStyle_) width_ = test::OldStyleLzwWidth(static_cast<uint32_t>(next_));
        else if ((next_ & (next_ + 1)) == 0) ++width_;  // the streams below stay under 4094
        return 0;
    }

    const std::vector<uint8_t>& data_;
    const bool oldStyle_;
    std::vector<std::vector<uint8_t>> table_;
    uint64_t bit_ = 0;
    int width_ = 9;
    int32_t next_ = 258;
    int32_t previous_ = -1;
    std::vector<uint8_t> queue_;
    size_t queued_ = 0;
};

// Streams that favour short strings (the one-store path), repeats of
// recent codes and of nextCode (strings from a few bytes to hundreds, many
// just over four), Clear and End anywhere, sometimes a bad code or the end
// of the data; cut into rows of changing sizes, so strings of every length
// end exactly at, or run past, a row's end. Every byte of every row (those
// End left as they were, those before a failure included) and the failure
// itself must be the plain decoder's; the bytes around each row stay
// untouched. Old-style streams open with Clear, and many run on full tables.
void CompareWithThePlainDecoder(TiffReader* reader, bool oldStyle) {
    const uint8_t u = 0xEE;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        Lcg lcg(seed * 7919);
        BitWriter bits(oldStyle);
        int nextCode = 258, width = 9;
        auto put = [&](uint32_t code) { oldStyle ? bits.PutLowFirst(code, width) : bits.Put(code, width); };
        bool fresh = true;  // the next code starts a table
        // Half the old-style streams fill their tables and go on full.
        const bool longTables = oldStyle && seed % 2 == 0;
        const int codes = (longTables ? 5000 : 500) + static_cast<int>(lcg.Below(6000));
        for (int i = 0; i < codes; ++i) {
            uint32_t pick = lcg.Below(1000);
            uint32_t code;
            if ((oldStyle && i == 0) || (!fresh && (longTables ? nextCode == 4096 && pick < 2 : pick < 3)))
                code = kClear;
            else if (fresh) code = pick < 5 ? kClear : lcg.Below(256);
            else if (pick < 5) code = kEnd;
            else if (pick < 60) code = static_cast<uint32_t>(nextCode);
            else if (pick < 500) code = lcg.Below(256);
            else if (pick < 800)
                code = static_cast<uint32_t>(nextCode - 1 -
                                             static_cast<int>(lcg.Below(std::min(8, nextCode - 258 + 1))));
            else code = 258 + lcg.Below(static_cast<uint32_t>(std::max(1, nextCode - 258)));
            if (!fresh && code != kClear && code != kEnd && code > static_cast<uint32_t>(nextCode))
                code = static_cast<uint32_t>(nextCode);
            if (code == 4096) code = 4095;  // a full old-style table
            put(code);
            if (code == kClear) {
                nextCode = 258;
                width = 9;
                fresh = true;
            } else if (code == kEnd) {
                // End keeps the table; only a first code without Clear restarts it.
            } else if (oldStyle) {
                if (!fresh && nextCode < 4096) ++nextCode;
                fresh = false;
                width = test::OldStyleLzwWidth(static_cast<uint32_t>(nextCode));
            } else {
                if (!fresh) ++nextCode;
                fresh = false;
                if ((nextCode & (nextCode + 1)) == 0) ++width;
                if (nextCode >= 4093) {
                    put(kClear);
                    nextCode = 258;
                    width = 9;
                    fresh = true;
                }
            }
        }
        if (seed % 4 == 0) put(static_cast<uint32_t>(nextCode + 1 + lcg.Below(3)));  // a bad code
        if (seed % 4 != 1) put(kEnd);
        const std::vector<uint8_t> data = bits.bytes();

        TempFile file(data);
        DecoderRun run(kLzwDecoder, reader, file);
        run.Start(0);
        ReferenceLzw reference(data, oldStyle);
        int32_t raised = 0;
        for (int r = 0; r < 400 && raised == 0; ++r) {
            const uint32_t sizes[] = {1, 3, 8, 9, 15, 16, 17, 24, 33, 64, 250, 768, 4000};
            const uint32_t n = sizes[lcg.Below(13)] + (lcg.Below(3) == 0 ? lcg.Below(8) : 0);
            std::vector<uint8_t> got(n + 16, u), want(n + 16, u);
            raised = Raised([&] { run.Row(got.data() + 8, n, n); });
            const int32_t expected = reference.Row(want.data() + 8, n);
            ASSERT_EQ(raised, expected) << "row " << r << " of " << n;
            ASSERT_EQ(got, want) << "row " << r << " of " << n;
        }
    }
}

TEST_P(LzwTest, RowsMatchAPlainDecoderForEveryCodeMix) {
    CompareWithThePlainDecoder(&reader_, false);
}

TEST_P(LzwTest, OldStyleRowsMatchAPlainDecoderForEveryCodeMix) {
    CompareWithThePlainDecoder(&reader_, true);
}

}  // namespace
}  // namespace vt
