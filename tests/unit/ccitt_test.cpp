#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_support.h"
#include "pixels/ccitt.h"
#include "pixels/ccitt_codes.h"
#include "pixels/decoders.h"
#include "platform/posix/posix_test.h"
#include "raised.h"
#include "tiff/tags.h"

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

using Runs = std::vector<uint32_t>;  // alternating white, black, white, ...

// ---- The code trees -------------------------------------------------------

struct TreeCounts {
    int internal = 0;
    int terminating = 0;
    int makeUp = 0;
    int eol = 0;
    int twelveZeros = 0;
    int invalid = 0;
};

// Walks the subtree at `at` by the layout rules alone and returns the
// position after it; fails the test where a node's offset disagrees with
// the size of its 0-subtree.
uint32_t WalkTree(const CodeTree& tree, uint32_t at, TreeCounts& counts) {
    EXPECT_LT(at, kCodeTreeWords - 1);
    if (at >= kCodeTreeWords - 1) return kCodeTreeWords;
    int32_t word = tree[at];
    if (word > 0) {
        ++counts.internal;
        uint32_t afterZero = WalkTree(tree, at + 1, counts);
        EXPECT_EQ(afterZero, at + static_cast<uint32_t>(word)) << "node at " << at;
        return WalkTree(tree, at + static_cast<uint32_t>(word), counts);
    }
    switch (word) {
        case kLeafTerminating: ++counts.terminating; return at + 2;
        case kLeafMakeUp: ++counts.makeUp; return at + 2;
        case kLeafEol: ++counts.eol; return at + 1;
        case kLeafTwelveZeros: ++counts.twelveZeros; return at + 1;
        case kLeafInvalid: ++counts.invalid; return at + 1;
    }
    ADD_FAILURE() << "unknown leaf kind " << word << " at " << at;
    return at + 1;
}

// Follows the bits from the root; returns the leaf position, or -1 when a
// leaf comes before the last bit or the bits end inside the tree.
int LeafOf(const CodeTree& tree, const std::string& bits) {
    uint32_t at = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        if (tree[at] <= 0) return -1;
        at += bits[i] == '1' ? static_cast<uint32_t>(tree[at]) : 1;
    }
    return tree[at] <= 0 ? static_cast<int>(at) : -1;
}

TEST(CcittCodeTree, ShapeOfBothTrees) {
    for (const CodeTree* tree : {&whiteCodeTree, &blackCodeTree}) {
        TreeCounts counts;
        EXPECT_EQ(WalkTree(*tree, 0, counts), 321u);
        EXPECT_EQ(counts.internal, 108);
        EXPECT_EQ(counts.terminating, 64);
        EXPECT_EQ(counts.makeUp, 27 + 13);
        EXPECT_EQ(counts.eol, 1);
        EXPECT_EQ(counts.twelveZeros, 1);
        EXPECT_EQ(counts.invalid, 3);
        EXPECT_EQ((*tree)[321], 0);
    }
}

TEST(CcittCodeTree, EveryCodeWordReachesItsLeaf) {
    struct Table {
        const CodeTree* tree;
        const RunCodeWord* codes;
        int count;
        int32_t kind;
    };
    const Table tables[] = {
        {&whiteCodeTree, kWhiteTerminatingCodes, 64, kLeafTerminating},
        {&whiteCodeTree, kWhiteMakeUpCodes, 27, kLeafMakeUp},
        {&whiteCodeTree, kExtendedMakeUpCodes, 13, kLeafMakeUp},
        {&blackCodeTree, kBlackTerminatingCodes, 64, kLeafTerminating},
        {&blackCodeTree, kBlackMakeUpCodes, 27, kLeafMakeUp},
        {&blackCodeTree, kExtendedMakeUpCodes, 13, kLeafMakeUp},
    };
    for (const Table& t : tables) {
        for (int i = 0; i < t.count; ++i) {
            const RunCodeWord& c = t.codes[i];
            SCOPED_TRACE(c.bits);
            // The tables list the runs in order: 0..63, then 64 apart.
            EXPECT_EQ(c.run, t.kind == kLeafTerminating ? i : (t.codes == kExtendedMakeUpCodes ? 1792 : 64) + 64 * i);
            int leaf = LeafOf(*t.tree, c.bits);
            ASSERT_GE(leaf, 0);
            EXPECT_EQ((*t.tree)[leaf], t.kind);
            EXPECT_EQ((*t.tree)[leaf + 1], c.run);
        }
    }
    for (const CodeTree* tree : {&whiteCodeTree, &blackCodeTree}) {
        EXPECT_EQ((*tree)[LeafOf(*tree, "000000000001")], kLeafEol);
        EXPECT_EQ((*tree)[LeafOf(*tree, "000000000000")], kLeafTwelveZeros);
        for (const char* bits : {"000000001", "0000000001", "00000000001"})
            EXPECT_EQ((*tree)[LeafOf(*tree, bits)], kLeafInvalid) << bits;
    }
}

TEST(CcittCodeTree, LookupTablesAgreeWithTheTrees) {
    // Every 13-bit sequence, looked up, must give what walking the tree bit
    // by bit gives: the leaf's kind, its run and the bits it took.
    struct Pair {
        const CodeTree* tree;
        const CodeLookup* lookup;
    };
    for (const Pair& p : {Pair{&whiteCodeTree, &whiteCodeLookup}, Pair{&blackCodeTree, &blackCodeLookup}}) {
        const uint32_t total = kLookupBits + kLookupSecondBits;
        for (uint32_t bits = 0; bits < (1u << total); ++bits) {
            uint32_t at = 0, used = 0;
            while ((*p.tree)[at] > 0) {
                ASSERT_LT(used, total) << "a code word longer than 13 bits";
                at += (bits >> (total - 1 - used++)) & 1 ? static_cast<uint32_t>((*p.tree)[at]) : 1;
            }
            int32_t kind = (*p.tree)[at];
            uint32_t run = kind == kLeafTerminating || kind == kLeafMakeUp ? static_cast<uint32_t>((*p.tree)[at + 1])
                                                                           : 0;

            uint32_t entry = p.lookup->first[bits >> kLookupSecondBits];
            if (LookupLength(entry) == 0) {
                ASSERT_LT(LookupRun(entry), kLookupSecondTables);
                entry = p.lookup->second[LookupRun(entry)][bits & ((1u << kLookupSecondBits) - 1)];
            }
            ASSERT_EQ(LookupLength(entry), used) << std::hex << bits;
            ASSERT_EQ(LookupKind(entry), kind) << std::hex << bits;
            ASSERT_EQ(LookupRun(entry), run) << std::hex << bits;
        }
    }
}

TEST(CcittCodeTree, ModeLookupHoldsEveryModeCodeWord) {
    // Each mode code word, followed by any bits, is found with its length,
    // mode and offset; the eleven cover every 7-bit sequence.
    uint32_t covered = 0;
    for (const ModeCodeWord& c : kModeCodes) {
        const uint32_t length = static_cast<uint32_t>(std::string(c.bits).size());
        const uint32_t prefix = std::stoul(c.bits, nullptr, 2) << (kModeBits - length);
        for (uint32_t rest = 0; rest < (1u << (kModeBits - length)); ++rest, ++covered) {
            const uint32_t entry = modeCodeLookup.entries[prefix | rest];
            ASSERT_EQ(ModeLength(entry), length) << c.bits;
            ASSERT_EQ(ModeOf(entry), c.mode) << c.bits;
            ASSERT_EQ(ModeOffset(entry), c.offset) << c.bits;
        }
    }
    EXPECT_EQ(covered, 1u << kModeBits);
}

// ---- Hand-built code streams ----------------------------------------------

const RunCodeWord& MakeUpCode(bool white, uint32_t run) {
    if (run >= 1792) return kExtendedMakeUpCodes[(run - 1792) / 64];
    const RunCodeWord* table = white ? kWhiteMakeUpCodes : kBlackMakeUpCodes;
    return table[run / 64 - 1];
}

// The code words of one run, as T.4 writers form them.
void PutRun(BitWriter& bits, bool white, uint32_t run) {
    while (run > 2560 + 63) {
        bits.Bits(MakeUpCode(white, 2560).bits);
        run -= 2560;
    }
    if (run >= 64) {
        bits.Bits(MakeUpCode(white, run / 64 * 64).bits);
        run %= 64;
    }
    const RunCodeWord* terminating = white ? kWhiteTerminatingCodes : kBlackTerminatingCodes;
    bits.Bits(terminating[run].bits);
}

void PutRow(BitWriter& bits, const Runs& runs) {
    for (size_t i = 0; i < runs.size(); ++i) PutRun(bits, i % 2 == 0, runs[i]);
}

uint32_t Width(const Runs& runs) {
    uint32_t w = 0;
    for (uint32_t r : runs) w += r;
    return w;
}

// The row the runs describe: 1 for white, most significant bit first,
// the bits past the width 1.
std::vector<uint8_t> RowOf(const Runs& runs) {
    uint32_t width = Width(runs);
    std::vector<uint8_t> row((width + 7) / 8, 0xFF);
    uint32_t x = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        for (uint32_t j = 0; j < runs[i]; ++j, ++x)
            if (i % 2 == 1) row[x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
    }
    return row;
}

// Every decoder test runs with both bit readers: the 64-bit accumulator
// and the 32-bit one of 32-bit targets.
class CcittTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        reader_ = TiffReader{};
        reader_.kernels = LoadedKernels();
        reader_.kernels.ccittNarrowReader = GetParam();
    }

    // Decodes rows of `width` pixels; the buffer of each row is its bytes
    // followed by four guard bytes that must stay as they were.
    std::vector<std::vector<uint8_t>> Decode(const std::vector<uint8_t>& data, uint32_t width, uint32_t rows) {
        TempFile file(data);
        reader_.layout.chunkWidth = width;
        DecoderRun run(kCcittDecoder, &reader_, file);
        run.Start(0);
        std::vector<std::vector<uint8_t>> out;
        uint32_t rowBytes = (width + 7) / 8;
        for (uint32_t y = 0; y < rows; ++y) {
            std::vector<uint8_t> row(rowBytes + 4, 0x5A);
            run.Row(row.data(), width, rowBytes);
            EXPECT_EQ(std::vector<uint8_t>(row.begin() + rowBytes, row.end()), std::vector<uint8_t>(4, 0x5A))
                << "row " << y << " wrote past its bytes";
            row.resize(rowBytes);
            out.push_back(row);
        }
        return out;
    }

    int32_t DecodeRaises(const std::vector<uint8_t>& data, uint32_t width, uint32_t rows) {
        return Raised([&] { Decode(data, width, rows); });
    }

    TiffReader reader_{};
};

INSTANTIATE_TEST_SUITE_P(Readers, CcittTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& reader) {
                             return std::string(reader.param ? "Narrow" : "Wide");
                         });

TEST_P(CcittTest, CreateTakesItsOptionsFromTheReader) {
    reader_.layout.compression = kCompressionCcittT4;
    reader_.layout.lsbFillOrder = 1;
    reader_.layout.t4FillBits = 1;
    void* state = kCcittDecoder.create(&reader_);
    const CcittState* s = static_cast<const CcittState*>(state);
    EXPECT_EQ(s->lsbFirst, 1u);
    EXPECT_EQ(s->t4Mode, 1u);
    EXPECT_EQ(s->fillBits, 1u);
    kCcittDecoder.destroy(&reader_, state);
    reader_.layout.compression = kCompressionCcittRle;
    reader_.layout.lsbFillOrder = 0;
    reader_.layout.t4FillBits = 0;
    state = kCcittDecoder.create(&reader_);
    s = static_cast<const CcittState*>(state);
    EXPECT_EQ(s->lsbFirst, 0u);
    EXPECT_EQ(s->t4Mode, 0u);
    EXPECT_EQ(s->fillBits, 0u);
    kCcittDecoder.destroy(&reader_, state);
    kCcittDecoder.destroy(&reader_, nullptr);

    PosixFailNthRequest(1);
    EXPECT_EQ(Raised([&] { kCcittDecoder.create(&reader_); }), RE_NO_MEMORY);
    PosixFailNthRequest(0);
}

TEST_P(CcittTest, RowsOfRunsDecode) {
    const Runs rows[] = {
        {37},           // all white: one code word, no black one after it
        {0, 37},        // starts black: white 0 first
        {10, 27},       // 37 pixels ending black
        {1800, 200},    // 1792 + 8
        {3000, 64, 1},  // 2560 + 384 + 56, then black 64 + 0
        {5, 1, 1, 1, 1, 5, 2},
    };
    for (uint32_t compression : {kCompressionCcittRle, kCompressionCcittT4}) {
        for (const Runs& runs : rows) {
            SCOPED_TRACE(testing::Message() << "Compression " << compression << ", width " << Width(runs));
            reader_.layout.compression = static_cast<uint16_t>(compression);
            BitWriter bits;
            PutRow(bits, runs);
            if (compression == kCompressionCcittRle) bits.Align();
            PutRow(bits, runs);
            // The file ends with the second row's last code word: nothing
            // after a complete row is read.
            auto out = Decode(bits.bytes(), Width(runs), 2);
            EXPECT_EQ(out[0], RowOf(runs));
            EXPECT_EQ(out[1], RowOf(runs));
        }
    }
}

TEST_P(CcittTest, ThirtySevenPixelsLeaveTheTailBitsSet) {
    reader_.layout.compression = kCompressionCcittRle;
    BitWriter bits;
    PutRow(bits, {10, 27});
    TempFile file(bits.bytes());
    DecoderRun run(kCcittDecoder, &reader_, file);
    run.Start(0);
    uint8_t row[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    run.Row(row, 37, 5);
    const uint8_t expected[8] = {0xFF, 0xC0, 0x00, 0x00, 0x07, 0x66, 0x77, 0x88};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(row[i], expected[i]) << i;
}

TEST_P(CcittTest, Compression2RowsStartAtAByte) {
    // Rows whose code words end inside a byte, with the rest of that byte
    // set to 1 bits: Compression 2 skips them.
    reader_.layout.compression = kCompressionCcittRle;
    const Runs rows[] = {{3, 4}, {7}, {1, 5, 1}};
    BitWriter bits;
    for (const Runs& runs : rows) {
        PutRow(bits, runs);
        while (bits.BitsUsedInLastByte() != 0) bits.PutBit(1);
    }
    auto out = Decode(bits.bytes(), 7, 3);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(out[y], RowOf(rows[y])) << y;
}

TEST_P(CcittTest, Compression3EolsBeforeAllSomeOrNoRows) {
    Lcg lcg(17);
    std::vector<Runs> rows;
    for (int y = 0; y < 12; ++y) {
        Runs runs;
        uint32_t left = 150;
        while (left > 0) {
            uint32_t r = std::min(left, lcg.Below(40));
            runs.push_back(r);
            left -= r;
        }
        rows.push_back(runs);
    }
    reader_.layout.compression = kCompressionCcittT4;
    for (int pattern = 0; pattern < 3; ++pattern) {
        for (uint32_t fill : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "pattern " << pattern << ", fill " << fill);
            reader_.layout.t4FillBits = fill;
            BitWriter bits;
            for (int y = 0; y < 12; ++y) {
                bool eol = pattern == 0 || (pattern == 1 && y % 3 == 1);
                if (eol) {
                    if (fill) {
                        // Fill bits up to where the EOL ends a byte.
                        while (bits.BitsUsedInLastByte() != 4) bits.PutBit(0);
                    }
                    bits.Bits(kEolCode);
                }
                PutRow(bits, rows[y]);
            }
            if (pattern == 0)
                for (int i = 0; i < 6; ++i) bits.Bits(kEolCode);  // RTC
            auto out = Decode(bits.bytes(), 150, 12);
            for (int y = 0; y < 12; ++y) EXPECT_EQ(out[y], RowOf(rows[y])) << y;
        }
    }
}

TEST_P(CcittTest, FillOrder2ReadsBitsFromTheLowEnd) {
    const Runs runs = {3, 9, 70, 1, 17};
    for (uint32_t compression : {kCompressionCcittRle, kCompressionCcittT4}) {
        reader_.layout.compression = static_cast<uint16_t>(compression);
        reader_.layout.lsbFillOrder = 1;
        BitWriter bits(true);
        for (int y = 0; y < 3; ++y) {
            if (compression == kCompressionCcittT4) bits.Bits(kEolCode);
            PutRow(bits, runs);
            if (compression == kCompressionCcittRle) bits.Align();
        }
        auto out = Decode(bits.bytes(), Width(runs), 3);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(out[y], RowOf(runs)) << compression << " row " << y;
    }
}

struct BadCase {
    const char* name;
    uint16_t compression;
    uint32_t fillBits;
    std::vector<std::string> codes;  // code words and raw bits, in order
    uint32_t width;
};

TEST_P(CcittTest, EveryBadCodeRaises) {
    const std::string eol = kEolCode;
    const std::string white10 = kWhiteTerminatingCodes[10].bits;
    const std::string black5 = kBlackTerminatingCodes[5].bits;
    const std::string white64 = kWhiteMakeUpCodes[0].bits;
    const std::string tail = "1111111111111111";  // so no case ends by running out of data
    const BadCase cases[] = {
        {"invalid white 000000001", kCompressionCcittRle, 0, {"000000001", tail}, 20},
        {"invalid white 0000000001", kCompressionCcittT4, 1, {"0000000001", tail}, 20},
        {"invalid black 00000000001", kCompressionCcittRle, 0, {white10, "00000000001", tail}, 20},
        {"twelve zeros without the fill-bits flag", kCompressionCcittT4, 0, {"0000" + eol, white10, black5, tail}, 15},
        {"EOL with Compression 2", kCompressionCcittRle, 0, {eol, white10, black5, tail}, 15},
        {"EOL after the first code word", kCompressionCcittT4, 0, {white10, eol, black5, tail}, 15},
        {"two EOLs opening a row", kCompressionCcittT4, 0, {eol, eol, white10, black5, tail}, 15},
        {"two EOLs with fill bits", kCompressionCcittT4, 1, {"000" + eol, "0000" + eol, white10, black5, tail}, 15},
        {"EOL after a make-up code word", kCompressionCcittT4, 0, {white64, eol, "00110101", tail}, 80},
        {"terminating run past the width", kCompressionCcittRle, 0, {white10, black5, tail}, 14},
        {"make-up run past the width", kCompressionCcittRle, 0, {white64, "00110101", tail}, 63},
        {"run past the width in black", kCompressionCcittT4, 0, {"00110101", kBlackMakeUpCodes[0].bits, tail}, 65},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        reader_.layout.compression = c.compression;
        reader_.layout.t4FillBits = c.fillBits;
        BitWriter bits;
        for (const std::string& s : c.codes) bits.Bits(s);
        EXPECT_EQ(DecodeRaises(bits.bytes(), c.width, 1), RE_BAD_CCITT_CODE);
    }
    // The same EOL cases where EOLs are allowed decode.
    reader_.layout.compression = kCompressionCcittT4;
    reader_.layout.t4FillBits = 1;
    BitWriter good;
    good.Bits("0000" + eol);
    PutRow(good, {10, 5});
    good.Bits(eol);
    PutRow(good, {10, 5});
    auto out = Decode(good.bytes(), 15, 2);
    EXPECT_EQ(out[0], RowOf({10, 5}));
    EXPECT_EQ(out[1], RowOf({10, 5}));
}

TEST_P(CcittTest, DataEndingInsideARowRaisesEof) {
    reader_.layout.compression = kCompressionCcittRle;
    BitWriter bits;
    PutRow(bits, {100, 50});
    std::vector<uint8_t> data = bits.bytes();
    data.pop_back();
    EXPECT_EQ(DecodeRaises(data, 300, 1), RE_EOF);
    // Fill bits run on until the file ends.
    reader_.layout.compression = kCompressionCcittT4;
    reader_.layout.t4FillBits = 1;
    EXPECT_EQ(DecodeRaises(std::vector<uint8_t>(100, 0), 8, 1), RE_EOF);
}

TEST_P(CcittTest, StreamRefillsAndTheEndOfTheFileFallWhereTheBitsDo) {
    // Rows of about 38 KB of code words, so that code words cross every
    // refill boundary of a stream (the first refill takes 512 bytes, each
    // later one as many as were fetched before it, at most 32512). The file
    // is cut at bytes around each boundary: every row whose last code word
    // lies inside what is left decodes, and the first row that needs a byte
    // past the cut raises RE_EOF; no look-ahead ends it sooner.
    const uint32_t width = 301;
    Lcg lcg(29);
    std::vector<Runs> rows;
    for (int y = 0; y < 2600; ++y) {
        Runs runs;
        uint32_t left = width;
        while (left > 0) {
            // Mostly short runs, now and then a long one (13-bit black
            // make-up code words among them).
            uint32_t r = lcg.Below(10) == 0 ? lcg.Below(300) : lcg.Below(9);
            r = std::min(left, r);
            runs.push_back(r);
            left -= r;
        }
        rows.push_back(runs);
    }
    for (uint32_t compression : {kCompressionCcittRle, kCompressionCcittT4}) {
        for (uint32_t lsb : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "Compression " << compression << ", FillOrder " << (lsb + 1));
            reader_.layout.compression = static_cast<uint16_t>(compression);
            reader_.layout.lsbFillOrder = lsb;
            reader_.layout.t4FillBits = 1;
            BitWriter bits(lsb != 0);
            std::vector<size_t> rowEnd;  // bytes that hold the rows up to this one
            for (size_t y = 0; y < rows.size(); ++y) {
                if (compression == kCompressionCcittT4 && y % 5 == 0) {
                    while (bits.BitsUsedInLastByte() != 4) bits.PutBit(0);
                    bits.Bits(kEolCode);
                }
                PutRow(bits, rows[y]);
                if (compression == kCompressionCcittRle) bits.Align();
                rowEnd.push_back(bits.bytes().size());
            }
            const std::vector<uint8_t> all = bits.bytes();
            ASSERT_GT(all.size(), 32768u + 64u);
            std::vector<size_t> cuts = {all.size()};
            for (size_t boundary = 512; boundary + 6 < all.size(); boundary += std::min<size_t>(boundary, 32512)) {
                for (size_t c = boundary - 6; c <= boundary + 6; ++c) cuts.push_back(c);
            }
            for (size_t cut : cuts) {
                SCOPED_TRACE(testing::Message() << "file of " << cut << " bytes");
                TempFile file(std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut)));
                DecoderRun run(kCcittDecoder, &reader_, file);
                run.Start(0);
                uint32_t rowBytes = (width + 7) / 8;
                std::vector<uint8_t> row(rowBytes);
                for (size_t y = 0; y < rows.size(); ++y) {
                    int32_t code = Raised([&] { run.Row(row.data(), width, rowBytes); });
                    if (rowEnd[y] > cut) {
                        ASSERT_EQ(code, RE_EOF) << "row " << y;
                        break;
                    }
                    ASSERT_EQ(code, 0) << "row " << y;
                    ASSERT_EQ(row, RowOf(rows[y])) << "row " << y;
                }
            }
        }
    }
}

TEST_P(CcittTest, ChunksDecodeInAnyOrderFromOneStream) {
    // Eight chunks of five rows each in one file, some back to back, some
    // with foreign bytes between them, decoded by one state: in file order,
    // then jumping ahead, back and to the first again. A chunk that starts
    // inside what the stream holds continues from its buffer; wherever it
    // starts, its rows are its own, beginning at its first byte, even when
    // the chunk before ended inside a byte. The whole file fits the first
    // refill in the first pass, so reading every chunk in order costs one
    // platform read.
    const uint32_t width = 203;
    const uint32_t rowBytes = (width + 7) / 8;
    Lcg lcg(41);
    for (uint32_t compression : {kCompressionCcittRle, kCompressionCcittT4}) {
        for (uint32_t lsb : {0u, 1u}) {
            for (bool large : {false, true}) {
                SCOPED_TRACE(testing::Message() << "Compression " << compression << ", FillOrder " << (lsb + 1)
                                                << (large ? ", larger than a refill" : ""));
                reader_.layout.compression = static_cast<uint16_t>(compression);
                reader_.layout.lsbFillOrder = lsb;
                reader_.layout.t4FillBits = 0;
                std::vector<std::vector<Runs>> chunkRows;
                std::vector<uint8_t> file(3, 0xFF);
                std::vector<uint32_t> offsets;
                for (uint32_t c = 0; c < 8; ++c) {
                    std::vector<Runs> rows;
                    BitWriter bits(lsb != 0);
                    for (uint32_t y = 0; y < 5; ++y) {
                        Runs runs;
                        uint32_t left = width;
                        while (left > 0) {
                            uint32_t r = std::min(left, large ? lcg.Below(6) : lcg.Below(90));
                            runs.push_back(r);
                            left -= r;
                        }
                        PutRow(bits, runs);
                        if (compression == kCompressionCcittRle) bits.Align();
                        rows.push_back(runs);
                    }
                    chunkRows.push_back(rows);
                    offsets.push_back(static_cast<uint32_t>(file.size()));
                    const std::vector<uint8_t>& bytes = bits.bytes();
                    file.insert(file.end(), bytes.begin(), bytes.end());
                    if (c % 3 == 1) file.insert(file.end(), {0x00, 0xFF, 0x00});  // not code words
                }
                ASSERT_EQ(file.size() > kStreamFirstRefill, large);
                TempFile temp(file);
                DecoderRun run(kCcittDecoder, &reader_, temp);
                const uint64_t calls = PosixReadCalls();
                std::vector<uint8_t> row(rowBytes);
                auto decodeChunk = [&](uint32_t c) {
                    SCOPED_TRACE(testing::Message() << "chunk " << c);
                    run.Start(offsets[c]);
                    for (uint32_t y = 0; y < 5; ++y) {
                        run.Row(row.data(), width, rowBytes);
                        ASSERT_EQ(row, RowOf(chunkRows[c][y])) << "row " << y;
                    }
                };
                for (uint32_t c = 0; c < 8; ++c) decodeChunk(c);
                if (!large) {
                    EXPECT_EQ(PosixReadCalls() - calls, 1u);
                }
                for (uint32_t c : {6u, 2u, 7u, 0u, 3u, 3u, 5u}) decodeChunk(c);
            }
        }
    }
}

// ---- Against libtiff's encoders -------------------------------------------

// Rows holding every run length of both colours: terminating 0..63,
// make-up 64..2560, and runs that need several make-up code words.
std::vector<Runs> EveryRunLength(uint32_t width) {
    std::vector<uint32_t> lengths;
    for (uint32_t r = 1; r < 64; ++r) lengths.push_back(r);
    for (uint32_t r = 64; r <= 2560; r += 64) lengths.push_back(r);
    for (uint32_t r : {1729u, 1800u, 2623u, 2624u, 2999u}) lengths.push_back(r);
    std::vector<Runs> rows;
    rows.push_back({0, 5, width - 5});  // starts black: white 0
    for (uint32_t r : lengths) rows.push_back({r, r, width - 2 * r});
    for (uint32_t r : lengths) rows.push_back({0, r, width - r});  // black runs at the start
    return rows;
}

std::vector<uint8_t> InkBits(const std::vector<Runs>& rows) {
    // libtiff's fax pixels: 1 is black (MinIsWhite).
    std::vector<uint8_t> pixels;
    for (const Runs& runs : rows)
        for (uint8_t byte : RowOf(runs)) pixels.push_back(static_cast<uint8_t>(~byte));
    return pixels;
}

// A coding libtiff writes fax rows in.
struct FaxVariant {
    const char* name;
    uint16_t compression;
    uint32_t group3Options;
    uint16_t fillOrder;
};

using DecodeFn = std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>&, uint32_t, uint32_t)>;

// Has libtiff write `rows` (minimum-is-white, strips of 50 rows) in the
// variant's coding into `chunks`, sets the reader's layout to that coding
// and expects `decode` to deliver every row; with `libtiffReadsAlike`, also
// that libtiff decodes each row of its file to the same bytes.
void ExpectLibtiffFaxDecodes(const FaxVariant& v, const std::vector<Runs>& rows, uint32_t width, TiffReader& reader,
                             const DecodeFn& decode, bool libtiffReadsAlike, LibtiffChunks& chunks) {
    LibtiffImage image;
    image.width = width;
    image.length = static_cast<uint32_t>(rows.size());
    image.bitsPerSample = 1;
    image.photometric = PHOTOMETRIC_MINISWHITE;
    image.compression = v.compression;
    image.group3Options = v.group3Options;
    image.fillOrder = v.fillOrder;
    image.rowsPerStrip = 50;
    image.pixels = InkBits(rows);
    chunks = WriteWithLibtiff(image);
    ASSERT_EQ(chunks.raw.size(), (rows.size() + 49) / 50);

    reader.layout.compression = v.compression == COMPRESSION_CCITTRLE    ? kCompressionCcittRle
                                : v.compression == COMPRESSION_CCITTFAX4 ? kCompressionCcittT6
                                                                         : kCompressionCcittT4;
    reader.layout.t4TwoDimensional = (v.group3Options & GROUP3OPT_2DENCODING) ? 1 : 0;
    reader.layout.t4FillBits = (v.group3Options & GROUP3OPT_FILLBITS) ? 1 : 0;
    reader.layout.lsbFillOrder = v.fillOrder == FILLORDER_LSB2MSB;
    const uint32_t rowBytes = (width + 7) / 8;
    for (size_t c = 0; c < chunks.raw.size(); ++c) {
        const uint32_t count = static_cast<uint32_t>(chunks.decoded[c].size() / rowBytes);
        auto out = decode(chunks.raw[c], width, count);
        for (uint32_t y = 0; y < count; ++y) {
            size_t index = c * 50 + y;
            ASSERT_EQ(out[y], RowOf(rows[index])) << "row " << index;
            if (!libtiffReadsAlike) continue;
            for (uint32_t b = 0; b + 1 < rowBytes; ++b)
                ASSERT_EQ(chunks.decoded[c][y * rowBytes + b], static_cast<uint8_t>(~out[y][b])) << index;
        }
    }
}

TEST_P(CcittTest, LibtiffEncodedFilesDecode) {
    const FaxVariant variants[] = {
        {"Compression 2", COMPRESSION_CCITTRLE, 0, FILLORDER_MSB2LSB},
        {"Compression 2, FillOrder 2", COMPRESSION_CCITTRLE, 0, FILLORDER_LSB2MSB},
        {"Compression 3", COMPRESSION_CCITTFAX3, 0, FILLORDER_MSB2LSB},
        {"Compression 3, FillOrder 2", COMPRESSION_CCITTFAX3, 0, FILLORDER_LSB2MSB},
        {"Compression 3, fill bits", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FILLORDER_MSB2LSB},
        {"Compression 3, fill bits, FillOrder 2", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, FILLORDER_LSB2MSB},
    };
    const uint32_t width = 6003;  // odd, so every row ends inside a byte
    std::vector<Runs> rows = EveryRunLength(width);
    Lcg lcg(5);
    for (int y = 0; y < 20; ++y) {
        Runs runs;
        uint32_t left = width;
        while (left > 0) {
            uint32_t r = std::min(left, lcg.Below(y % 2 ? 30 : 900));
            runs.push_back(r);
            left -= r;
        }
        rows.push_back(runs);
    }
    const DecodeFn decode = [this](const std::vector<uint8_t>& d, uint32_t w, uint32_t n) { return Decode(d, w, n); };
    for (const FaxVariant& v : variants) {
        SCOPED_TRACE(v.name);
        // libtiff reads its own file the same way.
        LibtiffChunks chunks;
        ExpectLibtiffFaxDecodes(v, rows, width, reader_, decode, true, chunks);
        if (HasFatalFailure()) return;
        if (v.group3Options & GROUP3OPT_FILLBITS) {
            // Without the fill-bits flag the first padded EOL is refused.
            reader_.layout.t4FillBits = 0;
            EXPECT_EQ(DecodeRaises(chunks.raw[0], width, 1), RE_BAD_CCITT_CODE);
        }
    }
}

TEST_P(CcittTest, TilesFromLibtiff) {
    // A 40 x 40 image; its pixels cover the 48 x 48 grid of tiles.
    const uint32_t width = 40, length = 40, grid = 48;
    std::vector<Runs> rows;
    Lcg lcg(8);
    for (uint32_t y = 0; y < grid; ++y) {
        Runs runs;
        uint32_t left = grid;
        while (left > 0) {
            uint32_t r = std::min(left, lcg.Below(12));
            runs.push_back(r);
            left -= r;
        }
        rows.push_back(runs);
    }
    LibtiffImage image;
    image.width = width;
    image.length = length;
    image.bitsPerSample = 1;
    image.photometric = PHOTOMETRIC_MINISWHITE;
    image.compression = COMPRESSION_CCITTRLE;
    image.tileWidth = 16;
    image.tileLength = 16;
    image.pixels = InkBits(rows);
    LibtiffChunks chunks = WriteWithLibtiff(image);
    ASSERT_EQ(chunks.raw.size(), 9u);
    reader_.layout.compression = kCompressionCcittRle;
    for (size_t c = 0; c < chunks.raw.size(); ++c) {
        auto out = Decode(chunks.raw[c], 16, 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t b = 0; b < 2; ++b)
                ASSERT_EQ(out[y][b], static_cast<uint8_t>(~chunks.decoded[c][y * 2 + b])) << c << " " << y;
    }
}

// ---- Two-dimensional coding ------------------------------------------------

using Pixels = std::vector<bool>;  // true for black

Pixels PixelsOf(const Runs& runs) {
    Pixels row;
    for (size_t i = 0; i < runs.size(); ++i) row.insert(row.end(), runs[i], i % 2 == 1);
    return row;
}

Runs RunsOf(const Pixels& row) {
    Runs runs;
    bool black = false;
    uint32_t run = 0;
    for (bool p : row) {
        if (p != black) {
            runs.push_back(run);
            run = 0;
            black = p;
        }
        ++run;
    }
    runs.push_back(run);
    return runs;
}

// The changing element after `from` (from -1, the imaginary white pixel
// before the row): the first pixel whose colour differs from the one before
// it, or the width.
int NextChange(const Pixels& row, int from) {
    const int width = static_cast<int>(row.size());
    for (int p = from + 1; p < width; ++p)
        if (row[p] != (p > 0 && row[p - 1])) return p;
    return width;
}

// A T.4 two-dimensional encoder, as T.4 describes it, counting the modes it
// uses: pass, horizontal, then the vertical modes VL3..VR3.
struct TwoDEncoder {
    uint32_t modes[9] = {};

    void Row(BitWriter& bits, const Pixels& ref, const Pixels& cur) {
        const int width = static_cast<int>(cur.size());
        int a0 = -1;
        bool black = false;
        while (a0 < width) {
            int b1 = NextChange(ref, a0);
            while (b1 < width && ref[b1] == black) b1 = NextChange(ref, b1);
            const int b2 = NextChange(ref, b1);
            const int a1 = NextChange(cur, a0);
            if (b2 < a1) {
                bits.Bits("0001");
                ++modes[0];
                a0 = b2;
            } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
                static const char* const kVertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
                bits.Bits(kVertical[a1 - b1 + 3]);
                ++modes[2 + (a1 - b1 + 3)];
                a0 = a1;
                black = !black;
            } else {
                const int a2 = NextChange(cur, a1);
                bits.Bits("001");
                ++modes[1];
                PutRun(bits, !black, static_cast<uint32_t>(a1 - std::max(a0, 0)));
                PutRun(bits, black, static_cast<uint32_t>(a2 - a1));
                a0 = a2;
            }
        }
    }
};

std::vector<uint8_t> RowOfPixels(const Pixels& row) {
    return RowOf(RunsOf(row));
}

// Rows that need every mode: runs shifting by up to 3 pixels from the row
// above, runs that end above a row's change (pass), and new runs far from
// any above (horizontal).
std::vector<Pixels> ModeRows(uint32_t width, uint32_t count, uint32_t seed) {
    Lcg lcg(seed);
    std::vector<Pixels> rows;
    Pixels row(width, false);
    for (uint32_t y = 0; y < count; ++y) {
        if (y % 9 == 0) {
            row.assign(width, false);
            for (uint32_t x = 0; x < width;) {
                uint32_t run = 1 + lcg.Below(y % 2 ? 40 : 6);
                bool black = lcg.Below(2) == 0;
                for (uint32_t i = 0; i < run && x < width; ++i, ++x) row[x] = black;
            }
        } else {
            Pixels next(width, false);
            for (uint32_t x = 0; x < width; ++x) {
                int shifted = static_cast<int>(x) + static_cast<int>(lcg.Below(7)) - 3;
                next[x] = shifted >= 0 && shifted < static_cast<int>(width) ? row[static_cast<uint32_t>(shifted)]
                                                                            : false;
            }
            // Now and then a short run vanishes (pass) or a new one appears.
            uint32_t at = lcg.Below(width);
            for (uint32_t i = 0; i < 2 && at + i < width; ++i) next[at + i] = !next[at + i];
            row = next;
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_P(CcittTest, CreateSizesTheReferenceRows) {
    reader_.layout.chunkWidth = 1000;
    reader_.layout.compression = kCompressionCcittT6;
    const uint32_t t6 = kCcittDecoder.stateBytes(&reader_);
    reader_.layout.compression = kCompressionCcittT4;
    const uint32_t oneD = kCcittDecoder.stateBytes(&reader_);
    reader_.layout.t4TwoDimensional = 1;
    EXPECT_EQ(kCcittDecoder.stateBytes(&reader_), t6);
    EXPECT_GE(t6, oneD + 2 * 2004 * 4);
    void* state = kCcittDecoder.create(&reader_);
    const CcittState* s = static_cast<const CcittState*>(state);
    EXPECT_EQ(s->coding, kCodingT4TwoD);
    EXPECT_EQ(s->lineEntries, 2004u);
    // Both lists lie inside the block.
    EXPECT_LE(reinterpret_cast<const uint8_t*>(s->codingLine + s->lineEntries),
              reinterpret_cast<const uint8_t*>(state) + t6);
    kCcittDecoder.destroy(&reader_, state);
    reader_.layout.compression = kCompressionCcittT6;
    state = kCcittDecoder.create(&reader_);
    EXPECT_EQ(static_cast<const CcittState*>(state)->coding, kCodingT6);
    kCcittDecoder.destroy(&reader_, state);
}

TEST_P(CcittTest, T6RowsOfEveryModeDecode) {
    for (uint32_t width : {1u, 7u, 37u, 301u}) {
        for (uint32_t lsb : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", FillOrder " << (lsb + 1));
            reader_.layout.compression = kCompressionCcittT6;
            reader_.layout.lsbFillOrder = lsb;
            const std::vector<Pixels> rows = ModeRows(width, 60, width);
            BitWriter bits(lsb != 0);
            TwoDEncoder encoder;
            Pixels white(width, false);
            for (size_t y = 0; y < rows.size(); ++y) encoder.Row(bits, y ? rows[y - 1] : white, rows[y]);
            if (width == 301) {
                for (uint32_t m = 0; m < 9; ++m) EXPECT_GT(encoder.modes[m], 0u) << "mode " << m << " never used";
            }
            // No EOFB: nothing after the last row is read.
            auto out = Decode(bits.bytes(), width, static_cast<uint32_t>(rows.size()));
            for (size_t y = 0; y < rows.size(); ++y) ASSERT_EQ(out[y], RowOfPixels(rows[y])) << "row " << y;
        }
    }
}

TEST_P(CcittTest, T4TwoDimensionalRowsTaggedAfterEachEol) {
    const uint32_t width = 203;
    const std::vector<Pixels> rows = ModeRows(width, 40, 3);
    for (uint32_t fill : {0u, 1u}) {
        for (uint32_t lsb : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "fill bits " << fill << ", FillOrder " << (lsb + 1));
            reader_.layout.compression = kCompressionCcittT4;
            reader_.layout.t4TwoDimensional = 1;
            reader_.layout.t4FillBits = fill;
            reader_.layout.lsbFillOrder = lsb;
            BitWriter bits(lsb != 0);
            TwoDEncoder encoder;
            for (size_t y = 0; y < rows.size(); ++y) {
                // Rows 0, 3, 6, ... one-dimensional; some rows without EOL.
                const bool oneD = y % 3 == 0;
                if (y % 5 != 4) {
                    if (fill)
                        while (bits.BitsUsedInLastByte() != 4) bits.PutBit(0);
                    bits.Bits(kEolCode);
                }
                bits.PutBit(oneD ? 1 : 0);
                if (oneD) PutRow(bits, RunsOf(rows[y]));
                else encoder.Row(bits, rows[y - 1], rows[y]);
            }
            for (int i = 0; i < 6; ++i) bits.Bits(std::string(kEolCode) + "1");  // RTC
            auto out = Decode(bits.bytes(), width, static_cast<uint32_t>(rows.size()));
            for (size_t y = 0; y < rows.size(); ++y) ASSERT_EQ(out[y], RowOfPixels(rows[y])) << "row " << y;
        }
    }
}

TEST_P(CcittTest, EveryChunkStartsFromAWhiteReferenceRow) {
    // Two chunks in one file, each coded against a white row above its
    // first row, decoded by one state in both orders.
    const uint32_t width = 77;
    reader_.layout.compression = kCompressionCcittT6;
    std::vector<std::vector<Pixels>> chunkRows = {ModeRows(width, 5, 1), ModeRows(width, 5, 2)};
    std::vector<uint8_t> file;
    std::vector<uint32_t> offsets;
    for (const auto& rows : chunkRows) {
        BitWriter bits;
        TwoDEncoder encoder;
        Pixels white(width, false);
        for (size_t y = 0; y < rows.size(); ++y) encoder.Row(bits, y ? rows[y - 1] : white, rows[y]);
        offsets.push_back(static_cast<uint32_t>(file.size()));
        const auto bytes = bits.bytes();
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    TempFile temp(file);
    reader_.layout.chunkWidth = width;
    DecoderRun run(kCcittDecoder, &reader_, temp);
    std::vector<uint8_t> row((width + 7) / 8);
    for (uint32_t c : {0u, 1u, 0u, 1u, 1u}) {
        run.Start(offsets[c]);
        for (uint32_t y = 0; y < 5; ++y) {
            run.Row(row.data(), width, static_cast<uint32_t>(row.size()));
            ASSERT_EQ(row, RowOfPixels(chunkRows[c][y])) << "chunk " << c << " row " << y;
        }
    }
}

TEST_P(CcittTest, EveryBadTwoDimensionalCodeRaises) {
    // Row above: white 10, black 5, white 15 (width 30); the cases code the
    // row below.
    const Pixels above = PixelsOf({10, 5, 15});
    const std::string tail = "1111111111111111";
    const std::string white10 = kWhiteTerminatingCodes[10].bits;
    const std::string black5 = kBlackTerminatingCodes[5].bits;
    struct Case {
        const char* name;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"an extension code word", {"0000001", tail}},
        // The extension 111 enters uncompressed mode, which is not read
        // (libtiff reports it unsupported as well), whatever follows.
        {"uncompressed mode", {"0000001111", "1", "01", "0000001", "1", tail}},
        {"VL3 before a0", {"0000011", "0000010", tail}},           // VR3 to 13, then VL3 to 12
        {"VR3 past the width", {"1", "1", "0000011", "0000011"}},  // b1 = 30: a1 = 33
        {"a horizontal run past the width", {"001", kWhiteTerminatingCodes[20].bits, kBlackTerminatingCodes[11].bits}},
        {"an EOL inside horizontal mode", {"001", kEolCode, tail}},
        {"an invalid code word in horizontal mode", {"001", white10, "00000000001", tail}},
        {"seven 0 bits that are no EOL", {"1", "00000001", tail}},
    };
    for (uint32_t compression : {kCompressionCcittT6, kCompressionCcittT4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", Compression " << compression);
            reader_.layout.compression = static_cast<uint16_t>(compression);
            reader_.layout.t4TwoDimensional = 1;
            BitWriter bits;
            if (compression == kCompressionCcittT4) bits.Bits(std::string(kEolCode) + "1");
            PutRow(bits, RunsOf(above));  // T.6: coded by horizontal mode below
            if (compression == kCompressionCcittT6) {
                bits = BitWriter();
                TwoDEncoder().Row(bits, Pixels(30, false), above);
            } else {
                bits.Bits(std::string(kEolCode) + "0");
            }
            for (const std::string& code : c.codes) bits.Bits(code);
            EXPECT_EQ(DecodeRaises(bits.bytes(), 30, 2), RE_BAD_CCITT_CODE);
        }
    }
    // Twelve 0 bits open a T.4 row only with the fill-bits flag.
    reader_.layout.compression = kCompressionCcittT4;
    reader_.layout.t4FillBits = 0;
    BitWriter padded;
    padded.Bits("0000" + std::string(kEolCode) + "1");
    PutRow(padded, {30});
    EXPECT_EQ(DecodeRaises(padded.bytes(), 30, 1), RE_BAD_CCITT_CODE);
    reader_.layout.t4FillBits = 1;
    EXPECT_EQ(Decode(padded.bytes(), 30, 1)[0], RowOf({30}));
}

TEST_P(CcittTest, DataEndingInsideATwoDimensionalRowRaisesEof) {
    reader_.layout.compression = kCompressionCcittT6;
    const std::vector<Pixels> rows = ModeRows(300, 30, 9);
    BitWriter bits;
    TwoDEncoder encoder;
    for (size_t y = 0; y < rows.size(); ++y) encoder.Row(bits, y ? rows[y - 1] : Pixels(300, false), rows[y]);
    std::vector<uint8_t> data = bits.bytes();
    data.resize(data.size() / 2);
    EXPECT_EQ(DecodeRaises(data, 300, 30), RE_EOF);
}

TEST_P(CcittTest, AnEolCutsARowShortWithRepairsOnly) {
    // One-dimensional T.4: row 1 meets the EOL of row 2 after 12 of its 40
    // pixels. The standard set refuses it; with repairs the rest of row 1
    // is white and row 2 decodes after that EOL.
    reader_.layout.compression = kCompressionCcittT4;
    BitWriter bits;
    bits.Bits(kEolCode);
    PutRow(bits, {5, 10, 25});
    bits.Bits(kEolCode);
    PutRow(bits, {4, 8});  // white 4, black 8, then the EOL
    bits.Bits(kEolCode);
    PutRow(bits, {0, 3, 37});
    EXPECT_EQ(DecodeRaises(bits.bytes(), 40, 3), RE_BAD_CCITT_CODE);
    reader_.layout.extended = 1;
    auto out = Decode(bits.bytes(), 40, 3);
    EXPECT_EQ(out[0], RowOf({5, 10, 25}));
    EXPECT_EQ(out[1], RowOf({4, 8, 28}));
    EXPECT_EQ(out[2], RowOf({0, 3, 37}));

    // T.4 two-dimensional: a 1-D row cut short is white after the cut and is
    // the reference of the row below; a 2-D row cut short keeps its colour.
    reader_.layout.t4TwoDimensional = 1;
    BitWriter two;
    two.Bits(std::string(kEolCode) + "1");
    PutRow(two, {4, 8});  // cut: white 4, black 8, white 28
    two.Bits(std::string(kEolCode) + "0");
    two.Bits("1");                          // V0: white to 4
    two.Bits(std::string(kEolCode) + "0");  // cut inside the black run: black to the end
    two.Bits("1");                          // V0 against row 1 (white 4, black 36): white to 4
    two.Bits("1");                          // V0: black to 40
    auto rows = Decode(two.bytes(), 40, 3);
    EXPECT_EQ(rows[0], RowOf({4, 8, 28}));
    EXPECT_EQ(rows[1], RowOf({4, 36}));
    EXPECT_EQ(rows[2], RowOf({4, 36}));
}

TEST_P(CcittTest, RunsOfNoPixelsAreChangesOfTheRowBelowAsLibtiffHasThem) {
    // Row 0: horizontal mode with a white and a black run of no pixels,
    // then V0 to the end: all white, but with two changes at pixel 0. Row
    // 1: V0 against the first of them (black from 0), V0 against the next
    // black-to-white change after a0 (the end): all black. Read without
    // those changes, row 1 would be white and its second V0 a row of its own.
    const uint32_t width = 10;
    BitWriter bits;
    bits.Bits("001");
    bits.Bits(kWhiteTerminatingCodes[0].bits);
    bits.Bits(kBlackTerminatingCodes[0].bits);
    bits.Bits("1");
    bits.Bits("11");
    bits.Bits("1");  // row 2: V0 against row 1's change at 0: white 0, then black
    bits.Bits("1");  // V0: black to the end
    reader_.layout.compression = kCompressionCcittT6;
    auto out = Decode(bits.bytes(), width, 3);
    EXPECT_EQ(out[0], RowOf({10}));
    EXPECT_EQ(out[1], RowOf({0, 10}));
    EXPECT_EQ(out[2], RowOf({0, 10}));

    // libtiff reads the same bits alike.
    test::TiffBuilder b;
    const uint32_t data = b.AddData(bits.bytes());
    b.Directory()
        .Short(256, width)
        .Short(257, 3)
        .Short(258, 1)
        .Short(259, 4)
        .Short(262, 0)
        .Long(273, data)
        .Short(278, 3)
        .Long(279, static_cast<uint32_t>(bits.bytes().size()));
    TempFile file(b.Build());
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(file.path().c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<uint8_t> strip(6);
    EXPECT_EQ(TIFFReadEncodedStrip(tif, 0, strip.data(), 6), 6);
    TIFFClose(tif);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t k = 0; k < 2; ++k)
            EXPECT_EQ(static_cast<uint8_t>(~strip[y * 2 + k] | (k == 1 ? 0x3F : 0)), out[y][k]) << y << " " << k;
}

TEST_P(CcittTest, AnEofbBeforeTheLastRowEndsTheChunkWhite) {
    reader_.layout.compression = kCompressionCcittT6;
    reader_.layout.extended = 1;
    const std::vector<Pixels> rows = ModeRows(50, 4, 4);
    BitWriter bits;
    TwoDEncoder encoder;
    for (size_t y = 0; y < rows.size(); ++y) encoder.Row(bits, y ? rows[y - 1] : Pixels(50, false), rows[y]);
    bits.Bits(std::string(kEolCode) + kEolCode);
    auto out = Decode(bits.bytes(), 50, 7);
    for (size_t y = 0; y < 4; ++y) EXPECT_EQ(out[y], RowOfPixels(rows[y])) << y;
    for (size_t y = 4; y < 7; ++y) EXPECT_EQ(out[y], RowOf({50})) << y;
}

TEST_P(CcittTest, LibtiffTwoDimensionalFilesDecode) {
    const FaxVariant variants[] = {
        {"Group 4", COMPRESSION_CCITTFAX4, 0, FILLORDER_MSB2LSB},
        {"Group 4, FillOrder 2", COMPRESSION_CCITTFAX4, 0, FILLORDER_LSB2MSB},
        {"T.4 2-D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, FILLORDER_MSB2LSB},
        {"T.4 2-D, fill bits, FillOrder 2", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS,
         FILLORDER_LSB2MSB},
    };
    const uint32_t width = 6003;
    std::vector<Runs> rows = EveryRunLength(width);
    for (const Pixels& p : ModeRows(width, 40, 6)) rows.push_back(RunsOf(p));
    const DecodeFn decode = [this](const std::vector<uint8_t>& d, uint32_t w, uint32_t n) { return Decode(d, w, n); };
    for (const FaxVariant& v : variants) {
        SCOPED_TRACE(v.name);
        LibtiffChunks chunks;
        ExpectLibtiffFaxDecodes(v, rows, width, reader_, decode, false, chunks);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace vt
