/*
 * Checks how one TIFF image directory is turned into an ImageLayout, a list of chunk offsets and a
 * 768-byte palette, and how a refused directory is reported. A test describes the directory with
 * Dir, whose Build writes it out in either byte order; Interpret stores the bytes in a temporary
 * file, runs InterpretDirectory on it and copies the results out before it frees the offsets
 * block. Refusals arrive as a code through Raised and as the shared variables lastTag and
 * lastValue, which must be preset before a run and read after it. The TEST_P cases run once per
 * byte order through the Interpretation fixture, and some carry the layout on into FillHostHeader
 * or a whole conversion.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "band_conversion.h"
#include "base/blocks.h"
#include "base/failure.h"
#include "host_scope.h"
#include "pixels/codecs.h"
#include "pixels/plan.h"
#include "platform/posix/posix_test.h"
#include "raised.h"
#include "tiff/interpret.h"
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::Raised;
using test::TempFile;
using test::TiffBuilder;

// TIFF field type numbers. A kRational value is passed to Dir::Set as two words, numerator first,
// so {300, 1} is one value that reads back as 300.
enum : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

// One image directory as tag → (type, values), written in tag order. Starts
// as an 8-bit grey image of 16 × 8 pixels in one uncompressed strip.
class Dir {
public:
    // Tags 256 and 257 are the sides, 258 the bits per sample, 262 the photometric interpretation
    // and 273 the strip offsets. RowsPerStrip (278) is absent, so the single strip covers all 8
    // rows. The offset 1000 is just a number to load: Dir stores no pixels behind it.
    Dir() {
        Set(256, {16});
        Set(257, {8});
        Set(258, {8});
        Set(262, {1});
        Set(273, {1000}, kLong);
    }
    // Replaces an earlier entry of the same tag, so a test can override a default without creating
    // a duplicate. The two zeros mark the entry as one that carries its own values.
    Dir& Set(uint16_t tag, std::vector<uint32_t> values, uint16_t type = kShort) {
        fields_[tag] = {type, std::move(values), 0, 0};
        return *this;
    }
    // An entry of `count` values that lie at `offset`, wherever that is.
    Dir& At(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
        // The count must not be 0, because Build takes 0 as the mark of an entry that carries its
        // own values and would then write an empty list.
        fields_[tag] = {type, {}, count, offset};
        return *this;
    }
    // Dropping a tag that is not there does nothing.
    Dir& Drop(uint16_t tag) {
        fields_.erase(tag);
        return *this;
    }
    // Walks the map in ascending tag order, the order TIFF asks of directory entries, whatever
    // order the tests set them in. It changes nothing in the Dir, so the same description can be
    // built again for a second reader.
    std::vector<uint8_t> Build(bool motorola) const {
        TiffBuilder b(motorola);
        b.Directory();
        for (const auto& [tag, f] : fields_) {
            if (f.count != 0) {
                b.AtOffset(tag, f.type, f.count, f.offset);
            } else {
                b.Entry(tag, f.type, f.values);
            }
        }
        return b.Build();
    }

private:
    // Holds one of two forms: values filled with count and offset at 0, or values empty with count
    // and offset pointing at an array the test places itself, or deliberately leaves out.
    struct Field {
        uint16_t type;
        std::vector<uint32_t> values;
        uint32_t count;  // non-zero: the values lie at offset
        uint32_t offset;
    };
    std::map<uint16_t, Field> fields_;
};

// Takes the value first and the count second, the reverse of the vector constructor. The
// parentheses matter: braces would select the initializer-list constructor instead of the repeat
// count.
std::vector<uint32_t> Repeat(uint32_t value, size_t n) {
    return std::vector<uint32_t>(n, value);
}

// Differs from every tag and value the tests expect in a refusal, so finding it after a run means
// that the record was not written.
constexpr uint16_t kUntouched = 0xBEEF;

// What one run left behind, detached from the heap: layout.chunkOffsets is null here, and the
// loaded values are in offsets, which stays empty after a refusal.
struct Interpreted {
    int32_t code;
    ImageLayout layout;
    std::vector<uint32_t> offsets;  // the loaded chunk offsets
    // Three planes of 256 bytes, red, green and blue; entry i of plane p is at 256 * p + i,
    // however few entries the image has.
    std::array<uint8_t, 768> palette;
    uint16_t lastTag;
    uint16_t lastValue;
};

// Runs the interpretation once and takes over what it allocated, so callers have nothing to free.
// A code of 0 means that the directory was accepted; otherwise the layout may be filled only in
// part.
Interpreted Interpret(const std::vector<uint8_t>& bytes) {
    TempFile file(bytes);
    Interpreted out{};
    // The pattern makes writes visible: an image without a palette must leave 0xEE everywhere,
    // while a palette image must overwrite even its unused entries with 0.
    out.palette.fill(0xEE);
    // Both variables outlive a run, so without this reset a refusal that writes no record would
    // show the tag of an earlier one.
    lastTag = kUntouched;
    lastValue = kUntouched;
    out.code = Raised([&] { InterpretDirectory(&out.layout, file.handle(), 0, out.palette.data(), kCodecTable); });
    out.lastTag = lastTag;
    out.lastValue = lastValue;
    // A refusal can come after the offsets were loaded, so the block is freed whatever the code
    // is. Its contents are copied only on success.
    if (out.layout.chunkOffsets != nullptr) {
        if (out.code == 0) {
            out.offsets.assign(out.layout.chunkOffsets, out.layout.chunkOffsets + out.layout.chunkCount);
        }
        FreeBlock(out.layout.chunkOffsets);
        // The layout is returned by value and later copied into a TiffReader; a pointer kept here
        // would dangle in both copies.
        out.layout.chunkOffsets = nullptr;
    }
    return out;
}

// The parameter is the byte order: true builds Motorola (big-endian) files, false Intel
// (little-endian) ones.
class Interpretation : public ::testing::TestWithParam<bool> {
protected:
    Interpreted Run(const Dir& dir) const { return Interpret(dir.Build(GetParam())); }
};

// The lambda names the instances, so a failure reads
// ByteOrders/Interpretation.LaysOutTiles/Motorola instead of ending in an index.
INSTANTIATE_TEST_SUITE_P(ByteOrders, Interpretation, ::testing::Values(false, true),
                         [](const auto& tested) { return tested.param ? "Motorola" : "Intel"; });

// Keeps the 16 × 8 size and the single strip. PlanarConfiguration (284) is not set, so the samples
// lie chunky, three bytes to a pixel.
Dir Rgb() {
    Dir d;
    d.Set(258, {8, 8, 8}).Set(262, {2}).Set(277, {3});
    return d;
}

// Without tag 530 the chroma subsampling is 2 × 2, so the width and the rows of a strip must be
// even. The inherited 16 × 8 fits; tests that change the size have to keep to this or expect a
// refusal.
Dir YCbCr() {
    Dir d = Rgb();
    d.Set(262, {6});
    return d;
}

// A ColorMap holds three planes of 2^bits values, hence 3 << bits: 6 values for 1 bit, 48 for 4
// bits, 768 for 8 bits. The filler 0x1234 is above 255, so the map counts as a 16-bit one.
Dir Palette(uint32_t bits) {
    Dir d;
    d.Set(258, {bits}).Set(262, {3}).Set(320, Repeat(0x1234, 3u << bits));
    return d;
}

// The arguments are the sides of a tile; the image stays 16 × 8 until a test changes it. Tag 273
// has to go, because strip offsets take precedence over tile offsets. One offset is listed, so a
// test that needs more tiles sets 324 again.
Dir Tiled(uint32_t width, uint32_t length) {
    Dir d;
    d.Drop(273).Set(322, {width}).Set(323, {length}).Set(324, {1000}, kLong);
    return d;
}

// One row per rule, in the order the rules are applied, with the code, tag
// and value each refusal must give (kUntouched: the record is not written).
TEST_P(Interpretation, RefusesEachRuleWithItsCode) {
    // clang-format off
    struct Case {
        // The size limits in the rows sit one step past what a 16-bit quantity holds: 8192 samples
        // × 8 bits = 65536, 21846 RGB pixels × 3 = 65538 bytes, 16384 pixels × 4 = 65536 bytes.
        // Values such as 65552 (65536 + 16) catch a reader that keeps just the low 16 bits and
        // would see an acceptable 16.
        const char* what;
        // Edits a default Dir in place. A row that begins with d = Rgb() or d = Tiled(...) throws
        // the grey start image away and builds on another.
        std::function<void(Dir&)> change;
        int32_t code;
        // The defaults are part of the check: a RE_BAD_TAG row requires that no value was
        // recorded, and a row that gives a code alone requires that neither tag nor value was.
        uint16_t tag = kUntouched;
        uint16_t value = kUntouched;
    } cases[] = {
        {"width 2", [](Dir& d) { d.Set(256, {2}); }, RE_BAD_TAG, 256},
        {"no width", [](Dir& d) { d.Drop(256); }, RE_BAD_TAG, 256},
        {"width 32753", [](Dir& d) { d.Set(256, {32753}); }, RE_BAD_TAG, 256},
        {"width 65539 as LONG is not 3", [](Dir& d) { d.Set(256, {65539}, kLong); }, RE_BAD_TAG, 256},
        {"width fault before bits fault", [](Dir& d) { d.Set(256, {2}).Set(258, {16}); }, RE_BAD_TAG, 256},
        {"length 2", [](Dir& d) { d.Set(257, {2}); }, RE_BAD_TAG, 257},
        {"length 32753", [](Dir& d) { d.Set(257, {32753}); }, RE_BAD_TAG, 257},
        {"bits 16", [](Dir& d) { d.Set(258, {16}); }, RE_BAD_TAG_VALUE, 258, 16},
        {"bits 8, 8, 4 while reading, before the width fault",
         [](Dir& d) { d = Rgb(); d.Set(258, {8, 8, 4}).Drop(256); }, RE_MIXED_BITS},
        {"palette without ColorMap", [](Dir& d) { d.Set(262, {3}); }, RE_BAD_TAG, 320},
        {"RGB of 4 bits", [](Dir& d) { d = Rgb(); d.Set(258, {4, 4, 4}); }, RE_BAD_BITS_SAMPLES},
        {"CMYK of 4 bits", [](Dir& d) { d.Set(258, {4}).Set(262, {5}).Set(277, {4}); }, RE_BAD_BITS_SAMPLES},
        {"Lab of 1 bit", [](Dir& d) { d.Set(258, {1}).Set(262, {8}).Set(277, {3}); }, RE_BAD_BITS_SAMPLES},
        {"photometric 7", [](Dir& d) { d.Set(262, {7}); }, RE_BAD_TAG_VALUE, 262, 7},
        {"photometric 9", [](Dir& d) { d.Set(262, {9}); }, RE_BAD_TAG_VALUE, 262, 9},
        {"RGB with 2 samples", [](Dir& d) { d = Rgb(); d.Set(277, {2}); }, RE_BAD_TAG, 277},
        {"grey 4-bit with an extra sample", [](Dir& d) { d.Set(258, {4}).Set(277, {2}); },
         RE_EXTRA_SAMPLES_BITS},
        {"8192 samples of 8 bits wrap the pixel bits", [](Dir& d) { d.Set(256, {3}).Set(277, {8192}); },
         RE_BAD_TAG, 277},
        {"planar configuration 3", [](Dir& d) { d = Rgb(); d.Set(284, {3}); }, RE_BAD_TAG, 284},
        {"CCITT on 8-bit grey", [](Dir& d) { d.Set(259, {2}); }, RE_CCITT_NOT_BILEVEL},
        {"Compression 4", [](Dir& d) { d.Set(258, {1}).Set(259, {4}); }, RE_CCITT_2D},
        {"Compression 6", [](Dir& d) { d.Set(259, {6}); }, RE_JPEG},
        {"Compression 7", [](Dir& d) { d.Set(259, {7}); }, RE_BAD_TAG_VALUE, 259, 7},
        {"FillOrder 2 with LZW", [](Dir& d) { d.Set(259, {5}).Set(266, {2}); }, RE_LSB_FILL_ORDER},
        {"FillOrder 3", [](Dir& d) { d.Set(266, {3}); }, RE_BAD_TAG_VALUE, 266, 3},
        {"T4Options 1 with Compression 3", [](Dir& d) { d.Set(258, {1}).Set(259, {3}).Set(292, {1}, kLong); },
         RE_CCITT_2D},
        {"T4Options 8 with Compression 3", [](Dir& d) { d.Set(258, {1}).Set(259, {3}).Set(292, {8}, kLong); },
         RE_BAD_TAG_VALUE, 292, 8},
        {"Predictor 3 with LZW", [](Dir& d) { d.Set(259, {5}).Set(317, {3}); }, RE_BAD_TAG, 317},
        {"YCbCr subsampling 3 × 2", [](Dir& d) { d = YCbCr(); d.Set(530, {3, 2}); }, RE_BAD_TAG, 530},
        {"YCbCr subsampling 2 × 0", [](Dir& d) { d = YCbCr(); d.Set(530, {2, 0}); }, RE_BAD_TAG, 530},
        {"RowsPerStrip 0", [](Dir& d) { d.Set(278, {0}); }, RE_BAD_TAG, 278},
        {"TileWidth 0", [](Dir& d) { d = Tiled(0, 16); }, RE_BAD_TAG, 322},
        {"TileWidth 65536 + 16 is not 16", [](Dir& d) { d = Tiled(16, 16); d.Set(322, {65552}, kLong); },
         RE_BAD_TAG, 322},
        {"TileLength 0", [](Dir& d) { d = Tiled(16, 0); }, RE_BAD_TAG, 323},
        {"no offsets", [](Dir& d) { d.Drop(273); }, RE_BAD_TAG, 273},
        {"YCbCr 2 × 2 on a strip 101 wide", [](Dir& d) { d = YCbCr(); d.Set(256, {101}); },
         RE_YCBCR_SUBSAMPLING},
        {"YCbCr 2 × 2 with 7 rows in the last strip", [](Dir& d) { d = YCbCr(); d.Set(257, {15}); },
         RE_YCBCR_SUBSAMPLING},
        {"YCbCr 1 × 4 with strips of 6 rows", [](Dir& d) { d = YCbCr(); d.Set(530, {1, 4}).Set(278, {6}); },
         RE_YCBCR_SUBSAMPLING},
        {"delivered RGB row of 65538 bytes", [](Dir& d) { d = Rgb(); d.Set(256, {21846}); }, RE_BAD_TAG, 256},
        {"delivered RGB tile row of 65538 bytes",
         [](Dir& d) { d = Tiled(21846, 16); d.Set(256, {30000}).Set(258, {8, 8, 8}).Set(262, {2}).Set(277, {3}); },
         RE_BAD_TAG, 322},
        {"stored row of 65536 bytes, delivered 16384",
         [](Dir& d) { d.Set(256, {16384}).Set(258, {8, 8, 8, 8}).Set(277, {4}); }, RE_BAD_TAG, 256},
        {"4 GB of offsets: 1 × 1 tiles, three planes",
         [](Dir& d) {
             // 32752 × 32752 tiles make 1,072,693,504 per plane and 3,218,080,512 for three
             // planes. That count still fits 32 bits, but at 4 bytes an offset the block does not,
             // so the size must be refused instead of wrapping to a smaller allocation.
             d = Tiled(1, 1);
             d.Set(256, {32752}).Set(257, {32752}).Set(258, {8, 8, 8}).Set(262, {2}).Set(277, {3}).Set(284, {2});
         },
         RE_NO_MEMORY},
        {"offsets beyond the file", [](Dir& d) { d.At(273, kLong, 2, 0x7FFFFFF0).Set(278, {4}); }, RE_EOF},
        {"ColorMap beyond the file",
         [](Dir& d) { d = Palette(8); d.At(320, kShort, 768, 0x7FFFFFF0); }, RE_EOF},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new Dir for every row, since change edits it in place and a leftover entry would alter
        // the rows that follow. The EXPECT checks let the remaining rows run after a mismatch.
        Dir dir;
        c.change(dir);
        Interpreted got = Run(dir);
        EXPECT_EQ(got.code, c.code) << c.what;
        EXPECT_EQ(got.lastTag, c.tag) << c.what;
        EXPECT_EQ(got.lastValue, c.value) << c.what;
    }
}

// Directories that look close to a refusal but are read.
TEST_P(Interpretation, AcceptsTheNeighboursOfEachRefusal) {
    // clang-format off
    struct Case {
        // These rows hold the other side of the limits above: 21845 RGB pixels × 3 = 65535 bytes,
        // 8191 samples × 8 = 65528 bits, sides of 3 and a width of 32752. The rest pair an option
        // with an image or compression to which its rule does not apply. When a limit moves, both
        // tables have to move with it.
        const char* what;
        std::function<void(Dir&)> change;
    } cases[] = {
        {"width 32752 of 1-bit pixels", [](Dir& d) { d.Set(256, {32752}).Set(258, {1}); }},
        {"width and length 3", [](Dir& d) { d.Set(256, {3}).Set(257, {3}); }},
        {"BitsPerSample 8, 8, 8", [](Dir& d) { d = Rgb(); }},
        {"grey 8-bit with an extra sample", [](Dir& d) { d.Set(258, {8, 8}).Set(277, {2}); }},
        {"one sample ignores PlanarConfiguration 3", [](Dir& d) { d.Set(284, {3}); }},
        {"FillOrder 2 with Compression 3", [](Dir& d) { d.Set(258, {1}).Set(259, {3}).Set(266, {2}); }},
        {"T4Options 1 with Compression 2", [](Dir& d) { d.Set(258, {1}).Set(259, {2}).Set(292, {1}, kLong); }},
        {"T4Options 6 with Compression 3", [](Dir& d) { d.Set(258, {1}).Set(259, {3}).Set(292, {6}, kLong); }},
        {"Predictor 3 with PackBits", [](Dir& d) { d.Set(259, {32773}).Set(317, {3}); }},
        {"YCbCrSubSampling 3 × 3 in an RGB image", [](Dir& d) { d = Rgb(); d.Set(530, {3, 3}); }},
        {"Lab of 8 bits", [](Dir& d) { d = Rgb(); d.Set(262, {8}); }},
        {"delivered RGB row of 65535 bytes", [](Dir& d) { d = Rgb(); d.Set(256, {21845}); }},
        {"8191 samples of 8 bits", [](Dir& d) { d.Set(256, {3}).Set(277, {8191}); }},
    };
    // clang-format on
    for (const auto& c : cases) {
        Dir dir;
        c.change(dir);
        EXPECT_EQ(Run(dir).code, 0) << c.what;
    }
}

// The stored figures count every sample in the file, the others just the colour samples. Planar
// RGBA stores 4 × 8 = 32 bits a pixel in four planes, of which 24 bits in three planes are used,
// each plane giving 8 bits at a time. CMYK keeps 32 bits through decoding but is delivered as
// 24-bit RGB.
TEST_P(Interpretation, DescribesSamplesAndLayout) {
    struct Case {
        const char* what;
        Dir dir;
        // The eight numbers of each row follow the order of the fields on this line and the next.
        uint16_t colorSamples, pixelBits, outputPixelBits, storedPixelBits;
        uint16_t planeUnitBits, storedPlaneUnitBits, planeCount, storedPlaneCount;
    } cases[] = {
        {"bilevel", Dir().Set(258, {1}), 1, 1, 1, 1, 1, 1, 1, 1},
        {"grey 8 with alpha", Dir().Set(277, {2}), 1, 8, 8, 16, 8, 16, 1, 1},
        {"RGB chunky", Rgb(), 3, 24, 24, 24, 24, 24, 1, 1},
        {"RGBA planar", Rgb().Set(277, {4}).Set(284, {2}), 3, 24, 24, 32, 8, 8, 3, 4},
        {"CMYK chunky", Dir().Set(262, {5}).Set(277, {4}), 4, 32, 24, 32, 32, 32, 1, 1},
        {"grey 8 with alpha, planar", Dir().Set(277, {2}).Set(284, {2}), 1, 8, 8, 16, 8, 8, 1, 2},
    };
    for (const auto& c : cases) {
        Interpreted got = Run(c.dir);
        // Stops the test here, because the layout of a refused directory says nothing and the
        // checks below would only add noise.
        ASSERT_EQ(got.code, 0) << c.what;
        const ImageLayout& r = got.layout;
        EXPECT_EQ(r.byteOrder, GetParam() ? 1u : 0u) << c.what;
        EXPECT_EQ(r.colorSamples, c.colorSamples) << c.what;
        EXPECT_EQ(r.pixelBits, c.pixelBits) << c.what;
        EXPECT_EQ(r.outputPixelBits, c.outputPixelBits) << c.what;
        EXPECT_EQ(r.storedPixelBits, c.storedPixelBits) << c.what;
        EXPECT_EQ(r.planeUnitBits, c.planeUnitBits) << c.what;
        EXPECT_EQ(r.storedPlaneUnitBits, c.storedPlaneUnitBits) << c.what;
        EXPECT_EQ(r.planeCount, c.planeCount) << c.what;
        EXPECT_EQ(r.storedPlaneCount, c.storedPlaneCount) << c.what;
    }
}

// An option tag may be present without effect. Predictor 2 becomes the flag 1 under LZW and stays
// 0 under PackBits, without a refusal in either case.
TEST_P(Interpretation, TakesCompressionOptionsOnlyWhereTheyApply) {
    Interpreted lzw = Run(Dir().Set(259, {5}).Set(317, {2}));
    ASSERT_EQ(lzw.code, 0);
    EXPECT_EQ(lzw.layout.predictor, 1u);
    Interpreted packbits = Run(Dir().Set(259, {32773}).Set(317, {2}));
    ASSERT_EQ(packbits.code, 0);
    EXPECT_EQ(packbits.layout.predictor, 0u);

    // T4Options 4 asks for fill bits, which counts under Compression 3 and is passed over under
    // Compression 2 below. FillOrder 2 is set in this directory alone, so lsbFillOrder must be 0
    // in the second.
    Interpreted t4 = Run(Dir().Set(258, {1}).Set(259, {3}).Set(266, {2}).Set(292, {4}, kLong));
    ASSERT_EQ(t4.code, 0);
    EXPECT_EQ(t4.layout.t4FillBits, 1u);
    EXPECT_EQ(t4.layout.lsbFillOrder, 1u);
    Interpreted mh = Run(Dir().Set(258, {1}).Set(259, {2}).Set(292, {4}, kLong));
    ASSERT_EQ(mh.code, 0);
    EXPECT_EQ(mh.layout.t4FillBits, 0u);
    EXPECT_EQ(mh.layout.lsbFillOrder, 0u);
}

// The number of strips is rounded up and the last one gets the rest: 100 rows by 30 give 4 strips,
// the last of 100 - 3 × 30 = 10 rows. When the division is exact, as by 25, the last strip is full
// and not empty.
TEST_P(Interpretation, LaysOutStrips) {
    struct Case {
        const char* what;
        uint32_t length;
        std::vector<uint32_t> rowsPerStrip;  // empty: no RowsPerStrip entry
        uint16_t rowsType;
        // RowsPerStrip above the image length is cut to the length. 65566 must not be taken as its
        // low 16 bits, 30, and 2^32 - 1 must not upset the rounding up, where length + rows - 1
        // would wrap in 32 bits.
        uint32_t chunkLength, chunksDown, lastChunkRows;
    } cases[] = {
        {"no RowsPerStrip", 100, {}, kShort, 100, 1, 100},
        {"100 rows by 30", 100, {30}, kShort, 30, 4, 10},
        {"100 rows by 25", 100, {25}, kShort, 25, 4, 25},
        {"RowsPerStrip above the length", 100, {500}, kShort, 100, 1, 100},
        {"RowsPerStrip 2^32 - 1", 100, {0xFFFFFFFF}, kLong, 100, 1, 100},
        {"RowsPerStrip 65536 + 30 is not 30", 100, {65566}, kLong, 100, 1, 100},
    };
    for (const auto& c : cases) {
        Dir dir;
        dir.Set(257, {c.length});
        // An empty list stands for a missing tag, not for an entry without values.
        if (!c.rowsPerStrip.empty()) dir.Set(278, c.rowsPerStrip, c.rowsType);
        std::vector<uint32_t> offsets;
        // One distinct offset per strip, so that the final comparison shows a lost, repeated or
        // misplaced one.
        for (uint32_t i = 0; i < c.chunksDown; ++i) offsets.push_back(5000 + 1000 * i);
        dir.Set(273, offsets, kLong);
        Interpreted got = Run(dir);
        ASSERT_EQ(got.code, 0) << c.what;
        const ImageLayout& r = got.layout;
        EXPECT_EQ(r.tiled, 0u) << c.what;
        EXPECT_EQ(r.chunkWidth, 16u) << c.what;
        EXPECT_EQ(r.paddedWidth, 16u) << c.what;
        EXPECT_EQ(r.chunksAcross, 1u) << c.what;
        EXPECT_EQ(r.chunkLength, c.chunkLength) << c.what;
        EXPECT_EQ(r.chunksDown, c.chunksDown) << c.what;
        EXPECT_EQ(r.lastChunkRows, c.lastChunkRows) << c.what;
        EXPECT_EQ(r.chunkCount, c.chunksDown) << c.what;
        EXPECT_EQ(got.offsets, offsets) << c.what;
    }
}

// Both directions round up to whole tiles: 600 × 513 takes 3 across and 3 down, and rows are
// padded to 3 × 256 = 768 pixels. Unlike a strip, the last tile row keeps its full 256 rows,
// because tiles are stored whole.
TEST_P(Interpretation, LaysOutTiles) {
    struct Case {
        uint32_t width, length, chunksAcross, paddedWidth, chunksDown;
    } cases[] = {
        {256, 256, 1, 256, 1},
        {257, 256, 2, 512, 1},
        {100, 300, 1, 256, 2},
        {600, 513, 3, 768, 3},
    };
    for (const auto& c : cases) {
        Dir dir = Tiled(256, 256);
        dir.Set(256, {c.width}).Set(257, {c.length});
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < c.chunksAcross * c.chunksDown; ++i) offsets.push_back(7 * i + 3);
        dir.Set(324, offsets, kLong);
        Interpreted got = Run(dir);
        ASSERT_EQ(got.code, 0) << c.width << " x " << c.length;
        const ImageLayout& r = got.layout;
        EXPECT_EQ(r.tiled, 1u);
        EXPECT_EQ(r.chunkWidth, 256u);
        EXPECT_EQ(r.chunkLength, 256u);
        EXPECT_EQ(r.chunksAcross, c.chunksAcross) << c.width;
        EXPECT_EQ(r.paddedWidth, c.paddedWidth) << c.width;
        EXPECT_EQ(r.chunksDown, c.chunksDown) << c.length;
        EXPECT_EQ(r.lastChunkRows, 256u) << c.length;
        EXPECT_EQ(r.chunksPerPlane, c.chunksAcross * c.chunksDown);
        EXPECT_EQ(got.offsets, offsets);
        // The image is 8-bit grey, so bytes equal pixels here. The delivered row spans the padded
        // width, not the image width.
        EXPECT_EQ(r.outputChunkRowBytes, 256u);
        EXPECT_EQ(r.outputRowBytes, 256u * c.chunksAcross);
    }
}

// Tiled removes tag 273, so setting it again leaves both offset arrays in the directory. The strip
// reading shows in the chunk width of 16, the image's own, and in the single offset 4000.
TEST_P(Interpretation, StripsWinOverTiles) {
    Dir dir = Tiled(8, 8);
    dir.Set(273, {4000}, kLong).Set(324, {1, 2, 3, 4}, kLong);
    Interpreted got = Run(dir);
    ASSERT_EQ(got.code, 0);
    EXPECT_EQ(got.layout.tiled, 0u);
    EXPECT_EQ(got.layout.chunkWidth, 16u);
    EXPECT_EQ(got.offsets, std::vector<uint32_t>{4000});
}

// Early writers of tiled images listed the tile offsets under StripOffsets,
// with no TileOffsets: such a directory is tiled when the count of
// StripOffsets is the number of tiles the file stores, and strips otherwise.
TEST_P(Interpretation, ReadsTilesListedUnderTheStripTags) {
    // A 60 × 40 image that can be read two ways: 7 rows per strip give 6 strips, and tiles of 16 ×
    // 16 give 4 × 3 = 12. tileSides holds the width and then the length; leaving one out leaves
    // out its tag.
    auto grey = [](std::vector<uint32_t> tileSides) {
        Dir d;
        d.Set(256, {60}).Set(257, {40}).Set(278, {7});
        if (tileSides.size() > 0) d.Set(322, {tileSides[0]});
        if (tileSides.size() > 1) d.Set(323, {tileSides[1]});
        return d;
    };
    // Four planes of 20 × 8. With 16 × 16 tiles each plane takes 2 × 1, so the file stores 8
    // tiles, of which the 6 of the colour planes are loaded. Set returns a reference into a
    // temporary, but the deduced return type is a plain Dir, so the caller gets a copy.
    auto planarRgba = [] { return Rgb().Set(256, {20}).Set(257, {8}).Set(277, {4}).Set(284, {2}); };
    struct Case {
        const char* what;
        Dir dir;
        uint32_t count;  // values of StripOffsets
        bool tiled;
        // The row sizes tell the readings apart: 60 pixels stay 60 as strips and become 64 as
        // tiles, and planar RGBA delivers 32 × 3 = 96 bytes as tiles against 20 × 3 = 60 as
        // strips.
        uint32_t chunkCount, paddedWidth, outputRowBytes, chunkLength;  // RowsPerStrip counts only for strips
    } cases[] = {
        {"4 x 3 tiles of 16 x 16 on 60 x 40", grey({16, 16}), 12, true, 12, 64, 64, 16},
        {"11 values: strips", grey({16, 16}), 11, false, 6, 60, 60, 7},
        {"13 values: strips", grey({16, 16}), 13, false, 6, 60, 60, 7},
        {"6 values, as many as the strips: strips", grey({16, 16}), 6, false, 6, 60, 60, 7},
        {"no TileLength: strips", grey({16}), 12, false, 6, 60, 60, 7},
        {"TileWidth 0: strips", grey({0, 16}), 12, false, 6, 60, 60, 7},
        {"one tile larger than the image", grey({64, 48}), 1, true, 1, 64, 64, 48},
        {"planar RGBA, 4 planes of 2 x 1 tiles", planarRgba().Set(322, {16}).Set(323, {16}), 8, true, 6, 32, 96, 16},
        {"planar RGBA with offsets for 3 planes: strips", planarRgba().Set(322, {16}).Set(323, {16}), 6, false, 3, 20,
         60, 8},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < c.count; ++i) offsets.push_back(3000 + 100 * i);
        Dir dir = c.dir;
        // StripByteCounts (279) gets as many values as StripOffsets, so the two tags agree on the
        // number of chunks.
        dir.Set(273, offsets, kLong).Set(279, Repeat(100, c.count), kLong);
        Interpreted got = Run(dir);
        ASSERT_EQ(got.code, 0) << c.what;
        const ImageLayout& r = got.layout;
        EXPECT_EQ(r.tiled, c.tiled ? 1u : 0u) << c.what;
        EXPECT_EQ(r.chunkCount, c.chunkCount) << c.what;
        EXPECT_EQ(r.paddedWidth, c.paddedWidth) << c.what;
        EXPECT_EQ(r.outputRowBytes, c.outputRowBytes) << c.what;
        EXPECT_EQ(r.chunkLength, c.chunkLength) << c.what;
        // The file may list more offsets than are loaded: 11 to 13 values read as 6 strips give
        // the first 6, and the 8 tiles of planar RGBA give the first 6 as well.
        EXPECT_EQ(got.offsets, std::vector<uint32_t>(offsets.begin(), offsets.begin() + c.chunkCount)) << c.what;
    }
}

// TileWidth and TileLength of the 8- and 16-bit types give their 16-bit
// value, as the other sizes do; only LONG values are kept whole, so that
// one above 65535 is refused like 0.
TEST_P(Interpretation, ReadsTileSidesOfEachIntegerType) {
    enum : uint16_t { kByte = 1, kSByte = 6, kSShort = 8, kSLong = 9 };
    struct Case {
        const char* what;
        uint16_t tag, type;
        uint32_t value;
        int32_t code;
        // Signed values are extended and then cut to 16 bits: SBYTE F0 becomes FFFFFFF0 and then
        // FFF0, which is 65520. The image is 20 × 8, so a tile 240 wide covers it and gives 240
        // bytes a row, while two tiles of 16 give 32. At 240 or 32 bytes the band holds all 8
        // rows; at 65520 or 65535 it holds one.
        uint32_t side, outputRowBytes, bandRows;  // the side read, what the host gets
    } cases[] = {
        {"TileWidth BYTE F0", 322, kByte, 0xF0, 0, 240, 240, 8},
        {"TileWidth SBYTE F0 is 65520", 322, kSByte, 0xF0, 0, 65520, 65520, 1},
        {"TileLength SBYTE F0 is 65520", 323, kSByte, 0xF0, 0, 65520, 32, 8},
        {"TileWidth SSHORT FFF0 is 65520", 322, kSShort, 0xFFF0, 0, 65520, 65520, 1},
        {"TileWidth SBYTE 00", 322, kSByte, 0, RE_BAD_TAG, 0, 0, 0},
        {"TileWidth LONG 65535", 322, kLong, 65535, 0, 65535, 65535, 1},
        {"TileWidth LONG 65552", 322, kLong, 65552, RE_BAD_TAG, 0, 0, 0},
        {"TileLength SLONG FFFFFFF0", 323, kSLong, 0xFFFFFFF0, RE_BAD_TAG, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Dir dir = Tiled(16, 16);
        // 20 pixels need two tiles of 16, hence two offsets; a wider tile uses just the first. The
        // tested side is set last, so that it replaces the 16 from Tiled.
        dir.Set(256, {20}).Set(324, {1000, 1000}, kLong).Set(c.tag, {c.value}, c.type);
        Interpreted got = Run(dir);
        ASSERT_EQ(got.code, c.code) << c.what;
        // A refused side leaves no layout to compare and nothing to convert, so the row ends once
        // the recorded tag is checked.
        if (c.code != 0) {
            EXPECT_EQ(got.lastTag, c.tag) << c.what;
            continue;
        }
        EXPECT_EQ(c.tag == 322 ? got.layout.chunkWidth : got.layout.chunkLength, c.side) << c.what;
        // The host's view, through the export.
        const test::Conversion host = test::Convert(dir.Build(GetParam()), 0);
        EXPECT_EQ(host.header, 0) << c.what;
        EXPECT_EQ(host.record.rowBytes, c.outputRowBytes) << c.what;
        EXPECT_EQ(host.record.bandRows, c.bandRows) << c.what;
    }
}

TEST_P(Interpretation, LoadsOnlyTheColourPlanesOffsets) {
    // Planar RGBA, two strips per plane: four planes stored, three loaded.
    Dir dir = Rgb();
    // 8 rows at 4 a strip make two strips per plane, listed plane after plane. 40 and 41 belong to
    // the fourth plane, the alpha samples, and must not turn up in the result.
    dir.Set(277, {4}).Set(284, {2}).Set(278, {4}).Set(273, {10, 11, 20, 21, 30, 31, 40, 41}, kLong);
    Interpreted got = Run(dir);
    ASSERT_EQ(got.code, 0);
    EXPECT_EQ(got.layout.chunksPerPlane, 2u);
    EXPECT_EQ(got.layout.chunkCount, 6u);
    EXPECT_EQ(got.offsets, (std::vector<uint32_t>{10, 11, 20, 21, 30, 31}));
}

// SHORT offsets lie two bytes apart. A reader that took four bytes for each would merge 600 and
// 700 into one value and run past the array.
TEST_P(Interpretation, ReadsOffsetsOfTheEntrysType) {
    Dir dir;
    dir.Set(278, {2}).Set(273, {600, 700, 800, 900}, kShort);
    Interpreted got = Run(dir);
    ASSERT_EQ(got.code, 0);
    EXPECT_EQ(got.offsets, (std::vector<uint32_t>{600, 700, 800, 900}));
}

// The offsets are read in pieces: arrays that end inside the first piece,
// at its end, just behind it and several pieces on, of every value type,
// always ending exactly at the end of the file; one byte less ends in
// RE_EOF. The entry claims two values whatever the number of strips: the
// number read is the number of strips.
TEST_P(Interpretation, ReadsOffsetArraysOfAnySizeToTheEndOfTheFile) {
    enum : uint16_t { kByte = 1, kSByte = 6, kSShort = 8, kSLong = 9, kUndefined = 7 };
    struct Case {
        uint16_t type;
        uint32_t size;  // bytes per value
        // The number of strips, and so of values read. 1024 LONG, 2048 SHORT and 4096 BYTE values
        // each take 4096 bytes, and the counts step just below, onto and just above that size.
        std::vector<uint32_t> counts;
    } cases[] = {
        {kLong, 4, {3, 1023, 1024, 1025, 2048, 5000}},
        {kSLong, 4, {1025}},
        {kShort, 2, {3, 2047, 2048, 2049, 5000}},
        {kSShort, 2, {4097}},
        {kByte, 1, {5, 4095, 4096, 4097, 9000}},
        {kUndefined, 1, {4097}},
        {kSByte, 1, {4097}},
    };
    const bool motorola = GetParam();
    const uint32_t arrayAt = 0x1000;
    for (const auto& c : cases) {
        for (uint32_t n : c.counts) {
            for (bool cut : {false, true}) {
                Dir dir;
                // One row per strip makes the image length n the number of strips. The claimed
                // count is 3, 5 or 9 for values of 4, 2 or 1 bytes, which is more than the four
                // bytes an entry can hold itself, so the value field is taken as an offset to the
                // array.
                dir.Set(257, {n}).Set(278, {1}).At(273, c.type, 8 / c.size + 1, arrayAt);
                std::vector<uint8_t> bytes = dir.Build(motorola);
                // The resize below would cut off the end of a directory that reached past arrayAt,
                // so its size is checked before the gap is filled with zeros.
                ASSERT_LE(bytes.size(), arrayAt);
                bytes.resize(arrayAt, 0);
                std::vector<uint32_t> expected;
                for (uint32_t i = 0; i < n; ++i) {
                    // The product wraps in 32 bits on purpose and gives values whose bytes differ,
                    // so a swapped byte or a piece read from the wrong place shows. The first is
                    // 9E3779B9: a SHORT stores 79B9 of it and a BYTE stores B9.
                    const uint32_t value = 0x9E3779B9u * (i + 1);
                    uint32_t stored = c.size == 4 ? value : c.size == 2 ? value & 0xFFFF : value & 0xFF;
                    // SBYTE offsets are expected sign-extended, B9 as FFFFFFB9. SSHORT offsets are
                    // not: the second value, F372, stays 0000F372.
                    if (c.type == kSByte && stored >= 0x80) stored |= 0xFFFFFF00u;
                    expected.push_back(stored);
                    for (uint32_t k = 0; k < c.size; ++k) {
                        // Motorola order writes the highest byte first, so a 2-byte value uses the
                        // shifts 8 and 0, and Intel order 0 and 8.
                        const uint32_t shift = 8 * (motorola ? c.size - 1 - k : k);
                        bytes.push_back(static_cast<uint8_t>(value >> shift));
                    }
                }
                // The array is the last thing in the file, so dropping one byte leaves the final
                // value incomplete. The uncut file covers the opposite mistake: reading even one
                // byte too far would fail there.
                if (cut) bytes.pop_back();
                Interpreted got = Interpret(bytes);
                const std::string what = "type " + std::to_string(c.type) + ", " + std::to_string(n) + " values" +
                                         (cut ? ", cut" : "");
                if (cut) {
                    EXPECT_EQ(got.code, RE_EOF) << what;
                    continue;
                }
                ASSERT_EQ(got.code, 0) << what;
                ASSERT_EQ(got.layout.chunkCount, n) << what;
                EXPECT_EQ(got.offsets, expected) << what;
            }
        }
    }
}

// A type the value reader reads as 0 reads nothing: no array behind the
// entry is needed, and every offset is 0.
TEST_P(Interpretation, OffsetsOfATypeWithoutIntegersAreZero) {
    Dir dir;
    // The offset 0x100000 lies far behind the end of this small file. Success therefore shows that
    // nothing was read there, and the 3000 one-row strips still get 3000 offsets.
    dir.Set(257, {3000}).Set(278, {1}).At(273, kRational, 2, 0x100000);
    Interpreted got = Run(dir);
    ASSERT_EQ(got.code, 0);
    EXPECT_EQ(got.offsets, std::vector<uint32_t>(3000, 0));
}

TEST_P(Interpretation, ReadsMoreThan65535Chunks) {
    // Separate RGB planes with one row per strip: 3 × 32752 strips.
    const uint32_t length = 32752;
    std::vector<uint32_t> offsets;
    // 3 × 32752 = 98256 chunks; a 16-bit counter would stop at 98256 - 65536 = 32720. The offsets
    // start at 0x10000, so none of them fits 16 bits either.
    for (uint32_t i = 0; i < 3 * length; ++i) offsets.push_back(0x10000 + 3 * i);
    Dir dir = Rgb();
    dir.Set(256, {3}).Set(257, {length}).Set(284, {2}).Set(278, {1}).Set(273, offsets, kLong);
    Interpreted got = Run(dir);
    ASSERT_EQ(got.code, 0);
    EXPECT_EQ(got.layout.chunkCount, 3 * length);
    EXPECT_EQ(got.offsets, offsets);
}

// Row sizes round up to whole bytes: 13 pixels of 1 bit take 2, and 5 pixels of 4 bits take 3.
// Stored sizes include extra samples, decoded ones leave them out, and output sizes are those of
// the delivered pixels, so chunky CMYK 10 wide goes 40, 40, 30.
TEST_P(Interpretation, SizesRows) {
    struct Case {
        const char* what;
        Dir dir;
        uint32_t stored, decoded, output;          // chunk row bytes
        // A unit is one block of subsampled pixels, or a single pixel where nothing is subsampled.
        // Under 2 × 2 a strip of 8 × 8 pixels is 4 × 4 units.
        uint32_t unitWidth, unitLength, unitLast;  // unit chunk geometry
        // A chunky 2 × 2 unit holds 4 Y, 1 Cb and 1 Cr, so 4 units take 24 bytes; an alpha sample
        // per pixel adds 4 bytes and makes it 40 stored. A 4 × 2 unit holds 8 + 2 bytes, and 2
        // units take 20. unitAcross is the stored unit row times the chunks across: three tiles of
        // 48 bytes make 144.
        uint32_t storedUnit, unit, unitAcross, outputRow;
    } cases[] = {
        {"bilevel 13 wide", Dir().Set(256, {13}).Set(258, {1}), 2, 2, 2, 13, 8, 8, 2, 2, 2, 2},
        {"4-bit 5 wide", Dir().Set(256, {5}).Set(258, {4}), 3, 3, 3, 5, 8, 8, 3, 3, 3, 3},
        {"RGBA chunky 10 wide", Rgb().Set(256, {10}).Set(277, {4}), 40, 30, 30, 10, 8, 8, 40, 30, 40, 30},
        {"CMYK chunky 10 wide", Dir().Set(256, {10}).Set(262, {5}).Set(277, {4}), 40, 40, 30, 10, 8, 8, 40, 40, 40, 30},
        {"RGB planar 10 wide", Rgb().Set(256, {10}).Set(284, {2}), 10, 10, 30, 10, 8, 8, 10, 10, 10, 30},
        {"YCbCr 2 × 2 chunky 8 wide", YCbCr().Set(256, {8}), 24, 24, 24, 4, 4, 4, 24, 24, 24, 24},
        {"YCbCr 2 × 2 chunky with alpha", YCbCr().Set(256, {8}).Set(277, {4}), 32, 24, 24, 4, 4, 4, 40, 24, 40, 24},
        {"YCbCr 4 × 2 chunky 8 wide", YCbCr().Set(256, {8}).Set(530, {4, 2}), 24, 24, 24, 2, 4, 4, 20, 20, 20, 24},
        {"YCbCr 2 × 2 planar 8 wide", YCbCr().Set(256, {8}).Set(284, {2}), 8, 8, 24, 4, 4, 4, 4, 4, 4, 24},
        {"YCbCr 1 × 1 is not subsampled", YCbCr().Set(256, {8}).Set(530, {1, 1}), 24, 24, 24, 8, 8, 8, 24, 24, 24, 24},
        {"RGB tiles of 16 across 40", Tiled(16, 16).Set(256, {40}).Set(258, {8, 8, 8}).Set(262, {2}).Set(277, {3}), 48,
         48, 48, 16, 16, 16, 48, 48, 144, 144},
    };
    for (const auto& c : cases) {
        Interpreted got = Run(c.dir);
        ASSERT_EQ(got.code, 0) << c.what;
        const ImageLayout& r = got.layout;
        EXPECT_EQ(r.storedChunkRowBytes, c.stored) << c.what;
        EXPECT_EQ(r.chunkRowBytes, c.decoded) << c.what;
        EXPECT_EQ(r.outputChunkRowBytes, c.output) << c.what;
        EXPECT_EQ(r.unitChunkWidth, c.unitWidth) << c.what;
        EXPECT_EQ(r.unitChunkLength, c.unitLength) << c.what;
        EXPECT_EQ(r.unitLastChunkRows, c.unitLast) << c.what;
        EXPECT_EQ(r.storedUnitRowBytes, c.storedUnit) << c.what;
        EXPECT_EQ(r.unitRowBytes, c.unit) << c.what;
        EXPECT_EQ(r.unitRowBytesAcross, c.unitAcross) << c.what;
        EXPECT_EQ(r.outputRowBytes, c.outputRow) << c.what;
    }
}

// Tag 530 counts for YCbCr images alone: RGB with 2 × 2 still reports 1 × 1. The flag follows the
// factors and not the presence of the tag, so YCbCr with 1 × 1 is not marked as subsampled.
TEST_P(Interpretation, SetsSubsampling) {
    struct Case {
        const char* what;
        Dir dir;
        uint16_t h, v;
        uint32_t subsampled;
    } cases[] = {
        {"YCbCr without YCbCrSubSampling", YCbCr(), 2, 2, 1},
        {"YCbCr 4 × 1", YCbCr().Set(530, {4, 1}), 4, 1, 1},
        {"YCbCr 1 × 1", YCbCr().Set(530, {1, 1}), 1, 1, 0},
        {"RGB with 2 × 2", Rgb().Set(530, {2, 2}), 1, 1, 0},
        {"grey", Dir(), 1, 1, 0},
    };
    for (const auto& c : cases) {
        Interpreted got = Run(c.dir);
        ASSERT_EQ(got.code, 0) << c.what;
        EXPECT_EQ(got.layout.subsampleH, c.h) << c.what;
        EXPECT_EQ(got.layout.subsampleV, c.v) << c.what;
        EXPECT_EQ(got.layout.subsampled, c.subsampled) << c.what;
    }
}

// The quotient drops its fraction and keeps the low 16 bits: 1/3 gives 0, and 70000 gives 70000 -
// 65536 = 4464. A denominator of 0 counts as 1, so 72/0 gives 72.
TEST_P(Interpretation, ReadsResolutionAsIntegerQuotients) {
    struct Case {
        uint32_t n, d, expected;
    } cases[] = {{300, 1, 300}, {72, 0, 72}, {1, 3, 0}, {600, 2, 300}, {70000, 1, 70000 - 65536}};
    for (const auto& c : cases) {
        Dir dir;
        dir.Set(282, {c.n, c.d}, kRational).Set(283, {c.n * 2, c.d}, kRational).Set(296, {2});
        Interpreted got = Run(dir);
        ASSERT_EQ(got.code, 0);
        EXPECT_EQ(got.layout.xResolution, c.expected) << c.n << "/" << c.d;
        // Repeats the rule for a zero denominator so that the expected y value can be computed.
        // Its numerator is twice that of x, so the two fields cannot be mixed up unnoticed unless
        // both are 0.
        uint32_t d = c.d == 0 ? 1 : c.d;
        EXPECT_EQ(got.layout.yResolution, (c.n * 2 / d) & 0xFFFF) << c.n << "/" << c.d;
        EXPECT_EQ(got.layout.resolutionUnit, 2);
    }
    // Without resolution tags the fields must be 0, so a caller can tell that nothing was given.
    Interpreted none = Run(Dir());
    EXPECT_EQ(none.layout.xResolution, 0u);
    EXPECT_EQ(none.layout.resolutionUnit, 0);
}

TEST_P(Interpretation, LoadsTheColourMapHighBytes) {
    for (uint32_t bits : {1u, 4u, 8u}) {
        uint32_t entries = 1u << bits;
        std::vector<uint32_t> map;
        for (uint32_t plane = 0; plane < 3; ++plane) {
            for (uint32_t i = 0; i < entries; ++i) {
                // The wanted byte is the high one: the first green entry is stored as 515A and
                // must load as 51. Should 5A appear in the palette, the low byte was taken.
                map.push_back(((plane * 80 + i * 3 + 1) & 0xFF) << 8 | 0x5A);  // low byte is noise
            }
        }
        Dir dir = Palette(bits);
        dir.Set(320, map);
        Interpreted got = Run(dir);
        ASSERT_EQ(got.code, 0) << bits;
        for (uint32_t plane = 0; plane < 3; ++plane) {
            for (uint32_t i = 0; i < 256; ++i) {
                // The file packs the planes one after another, but in memory each starts at a
                // multiple of 256. With 1 bit, green begins at map[2] and lands at palette[256];
                // the slots behind the image's own entries must be 0.
                uint8_t expected = i < entries ? static_cast<uint8_t>(plane * 80 + i * 3 + 1) : 0;
                ASSERT_EQ(got.palette[256 * plane + i], expected) << bits << " bits, plane " << plane << " entry " << i;
            }
        }
    }
}

// A writer that stored 8-bit values in the 16-bit entries: when every entry
// the image uses is below 256 the values themselves are the palette, in
// both modes; one entry of 256 or more makes it a 16-bit map again.
TEST_P(Interpretation, TakesAColourMapOfSmallEntriesAsEightBit) {
    for (bool extended : {false, true}) {
        // Declared inside the loop so that it ends with each pass, before the next mode is set up.
        test::DecodingScope scope(extended);
        for (uint32_t bits : {1u, 4u, 8u}) {
            const uint32_t entries = 1u << bits;
            std::vector<uint32_t> map;
            for (uint32_t plane = 0; plane < 3; ++plane)
                for (uint32_t i = 0; i < entries; ++i) map.push_back((plane * 80 + i * 3 + 1) & 0xFF);
            Interpreted small = Run(Palette(bits).Set(320, map));
            ASSERT_EQ(small.code, 0) << bits;
            for (uint32_t plane = 0; plane < 3; ++plane)
                for (uint32_t i = 0; i < 256; ++i)
                    ASSERT_EQ(small.palette[256 * plane + i], i < entries ? map[plane * entries + i] : 0)
                        << bits << " bits, plane " << plane << " entry " << i;

            // A single value of 256 or more changes how the whole map is read. The other entries,
            // all below 256, then have a high byte of 0, and this one has 1.
            map.back() = 0x0100;  // the last blue entry
            Interpreted wide = Run(Palette(bits).Set(320, map));
            ASSERT_EQ(wide.code, 0) << bits;
            // Stops one short of the changed entry, which is checked separately. i / entries is
            // the plane and i % entries the slot, turning the packed index into the spaced one.
            for (uint32_t i = 0; i + 1 < 3 * entries; ++i)
                ASSERT_EQ(wide.palette[256 * (i / entries) + i % entries], 0) << bits << " bits, value " << i;
            EXPECT_EQ(wide.palette[512 + entries - 1], 1) << bits;
        }
    }
}

// Separate planes whose StripOffsets count disagrees with RowsPerStrip: the
// strip height comes from the count where one height gives that many strips
// a plane, else the image is refused; in both modes.
TEST_P(Interpretation, TakesThePlanarStripHeightFromTheOffsetsCount) {
    // Builds separate planes of 16 pixels a row with a chosen length, RowsPerStrip and number of
    // offsets, so that the last two can contradict each other. The offsets rise by 100 to make
    // their order checkable.
    auto planar = [](uint32_t length, uint32_t rowsPerStrip, uint32_t count, uint32_t samples = 3) {
        Dir d = Rgb();
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < count; ++i) offsets.push_back(3000 + 100 * i);
        d.Set(257, {length}).Set(277, {samples}).Set(284, {2}).Set(278, {rowsPerStrip}, kLong);
        d.Set(258, Repeat(8, samples)).Set(273, offsets, kLong);
        return d;
    };
    struct Case {
        const char* what;
        Dir dir;
        int32_t code;
        // 39 offsets over 3 planes are 13 strips a plane. For 26 rows that means height 2, and for
        // 100 rows height 8, since 7 gives 15 strips and 9 gives 12. Five strips of 100 rows fit
        // every height from 20 to 24, and no height cuts 10 rows into 6, so both are refused. 40
        // is no multiple of 3, so RowsPerStrip stands, cut to the 26 rows.
        uint32_t chunkLength, chunkCount;
    } cases[] = {
        {"0x80000001 on 3 planes of 13 strips of 2 rows", planar(26, 0x80000001, 39), 0, 2, 39},
        {"1 on 3 planes of 13 strips of 2 rows", planar(26, 1, 39), 0, 2, 39},
        {"RGBA planes, 4 of 13 strips", planar(26, 0x80000001, 52, 4), 0, 2, 39},
        {"RGBA planes, the colour planes' 39 offsets", planar(26, 0x80000001, 39, 4), 0, 2, 39},
        {"as RowsPerStrip says", planar(26, 2, 39), 0, 2, 39},
        {"13 strips of 100 rows: only height 8", planar(100, 0x80000001, 39), 0, 8, 39},
        {"5 strips of 100 rows: heights 20 to 24", planar(100, 0x80000001, 15), RE_BAD_TAG, 0, 0},
        {"no height makes 6 strips of 10 rows", planar(10, 0xFFFFFFFF, 18), RE_BAD_TAG, 0, 0},
        {"a count that fits no plane count is read as before", planar(26, 0x80000001, 40), 0, 26, 3},
    };
    for (bool extended : {false, true}) {
        test::DecodingScope scope(extended);
        for (const auto& c : cases) {
            Interpreted got = Run(c.dir);
            ASSERT_EQ(got.code, c.code) << c.what;
            if (c.code != 0) {
                // The refusal names RowsPerStrip, although it is the count of StripOffsets that
                // disagrees.
                EXPECT_EQ(got.lastTag, 278) << c.what;
                continue;
            }
            EXPECT_EQ(got.layout.chunkLength, c.chunkLength) << c.what;
            EXPECT_EQ(got.layout.chunkCount, c.chunkCount) << c.what;
            // With 52 offsets for four planes, the 39 expected are those of the first three, so
            // comparing from the start is enough.
            for (uint32_t i = 0; i < c.chunkCount; ++i) ASSERT_EQ(got.offsets[i], 3000 + 100 * i) << c.what;
        }
    }
}

// Extended decoding reads images 1 and 2 pixels wide or high; the standard
// set refuses them (the refusals are in RefusesEachRuleWithItsCode).
TEST_P(Interpretation, ExtendedDecodingReadsImagesOfOneAndTwoPixels) {
    test::DecodingScope scope(true);
    for (uint32_t side : {1u, 2u}) {
        Interpreted wide = Run(Dir().Set(256, {side}));
        ASSERT_EQ(wide.code, 0) << side;
        EXPECT_EQ(wide.layout.outputRowBytes, side);
        Interpreted high = Run(Dir().Set(257, {side}));
        ASSERT_EQ(high.code, 0) << side;
        EXPECT_EQ(high.layout.chunkLength, side);
    }
    // The lower limit drops from 3 to 1 and no further: a side of 0 and a missing length are
    // refused in this mode too.
    EXPECT_EQ(Run(Dir().Set(256, {0})).code, RE_BAD_TAG);
    EXPECT_EQ(Run(Dir().Drop(257)).code, RE_BAD_TAG);
}

TEST_P(Interpretation, LeavesThePaletteOfOtherImagesAlone) {
    Interpreted got = Run(Rgb().Set(320, Repeat(0x1234, 768)));
    ASSERT_EQ(got.code, 0);
    // 0xEE is what Interpret put there, so one changed byte means that the ColorMap of an RGB
    // image was loaded.
    for (uint8_t b : got.palette) ASSERT_EQ(b, 0xEE);
}

// The factors are fixed-point numbers with 256 as 1, built from quotients whose fraction is
// dropped. For red 0.299, 2 × 0.299 × 256 = 153.09 becomes 153 and crToRed is 512 - 153 = 359;
// yToGreen is 256 / 0.587 = 436. If the tag is absent or one word is 0, all five fall back to the
// same built-in set.
TEST_P(Interpretation, DerivesYCbCrFactorsFromTheCoefficients) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;  // empty: no YCbCrCoefficients
        int32_t crToRed, cbToBlue, yToGreen, redToGreen, blueToGreen;
    } cases[] = {
        {"absent", {}, 342, 340, 771, 256, 259},
        {"TIFF default", {299, 1000, 587, 1000, 114, 1000}, 359, 454, 436, 130, 49},
        {"one zero word", {299, 1000, 587, 0, 114, 1000}, 342, 340, 771, 256, 259},
    };
    for (const auto& c : cases) {
        Dir dir = YCbCr();
        if (!c.words.empty()) dir.Set(529, c.words, kRational);
        Interpreted got = Run(dir);
        ASSERT_EQ(got.code, 0) << c.what;
        const ImageLayout& r = got.layout;
        EXPECT_EQ(r.crToRed, c.crToRed) << c.what;
        EXPECT_EQ(r.cbToBlue, c.cbToBlue) << c.what;
        EXPECT_EQ(r.yToGreen, c.yToGreen) << c.what;
        EXPECT_EQ(r.redToGreen, c.redToGreen) << c.what;
        EXPECT_EQ(r.blueToGreen, c.blueToGreen) << c.what;
    }
    // Other images get no factors, whatever the directory says.
    Interpreted rgb = Run(Rgb().Set(529, {299, 1000, 587, 1000, 114, 1000}, kRational));
    ASSERT_EQ(rgb.code, 0);
    EXPECT_EQ(rgb.layout.crToRed, 0);
    EXPECT_EQ(rgb.layout.yToGreen, 0);
}

// Calls SetupYCbCrFactors directly, so it needs no file and no byte order. The words are numerator
// and denominator for red, green and blue in turn.
TEST(YCbCrFactors, ProductsOfLargeWordsDoNotOverflow) {
    struct Case {
        const char* what;
        uint32_t words[6];
        int32_t crToRed, cbToBlue, yToGreen, redToGreen, blueToGreen;
    } cases[] = {
        // Weights just below and above 1 and one half, with words near 2^32:
        // nR × dG × 256 needs 72 bits.
        {"large words",
         {4000000000u, 4000000001u, 3000000000u, 3000000001u, 2000000000u, 4000000000u},
         1,
         256,
         256,
         256,
         128},
        // Quotients beyond 32 bits saturate instead of wrapping.
        {"saturating",
         {0xFFFFFFFFu, 1, 1, 0xFFFFFFFFu, 1, 0xFFFFFFFFu},
         512 - INT32_MAX,
         512,
         INT32_MAX,
         INT32_MAX,
         256},
    };
    for (const auto& c : cases) {
        ImageLayout r{};
        SetupYCbCrFactors(&r, c.words);
        EXPECT_EQ(r.crToRed, c.crToRed) << c.what;
        EXPECT_EQ(r.cbToBlue, c.cbToBlue) << c.what;
        EXPECT_EQ(r.yToGreen, c.yToGreen) << c.what;
        EXPECT_EQ(r.redToGreen, c.redToGreen) << c.what;
        EXPECT_EQ(r.blueToGreen, c.blueToGreen) << c.what;
    }
}

TEST_P(Interpretation, FillsTheHostHeader) {
    struct Case {
        const char* what;
        Dir dir;
        // The type describes what is delivered, so CMYK, YCbCr and Lab count as RGB, and both
        // masks and WhiteIsZero images as grey. bitsPerPixel is the delivered pixel and
        // storedBitsPerPixel the one in the file: CMYK has 24 and 32.
        uint16_t imageType, bitsPerPixel, storedBitsPerPixel;
        uint32_t rowBytes;
    } cases[] = {
        {"WhiteIsZero bilevel", Dir().Set(258, {1}).Set(262, {0}), VT_IMAGE_GREY, 1, 1, 2},
        {"grey with alpha", Dir().Set(277, {2}), VT_IMAGE_GREY, 8, 16, 16},
        {"mask", Dir().Set(258, {1}).Set(262, {4}), VT_IMAGE_GREY, 1, 1, 2},
        {"palette 4-bit", Palette(4), VT_IMAGE_PALETTE, 4, 4, 8},
        {"RGB", Rgb(), VT_IMAGE_RGB, 24, 24, 48},
        {"CMYK", Dir().Set(262, {5}).Set(277, {4}), VT_IMAGE_RGB, 24, 32, 48},
        {"YCbCr", YCbCr(), VT_IMAGE_RGB, 24, 24, 48},
        {"Lab", Rgb().Set(262, {8}), VT_IMAGE_RGB, 24, 24, 48},
    };
    for (const auto& c : cases) {
        Interpreted got = Run(c.dir);
        ASSERT_EQ(got.code, 0) << c.what;
        TiffReader reader{};
        reader.layout = got.layout;
        reader.bandRows = 7;
        RDConvRecord record;
        // Fills the record with a pattern that cannot pass for a header, so a field that
        // FillHostHeader forgets fails its check, and one that it should not touch can be
        // recognised below.
        std::memset(&record, 0xAB, sizeof record);
        FillHostHeader(&reader, &record);
        EXPECT_EQ(record.width, 16u) << c.what;
        EXPECT_EQ(record.height, 8u) << c.what;
        EXPECT_EQ(record.imageType, c.imageType) << c.what;
        EXPECT_EQ(record.bitsPerPixel, c.bitsPerPixel) << c.what;
        EXPECT_EQ(record.storedBitsPerPixel, c.storedBitsPerPixel) << c.what;
        EXPECT_EQ(record.rowBytes, c.rowBytes) << c.what;
        EXPECT_EQ(record.fixedWordA, 1);
        EXPECT_EQ(record.fixedLongA, 1u);
        EXPECT_EQ(record.fixedLongB, 0u);
        EXPECT_EQ(record.fixedLongC, 0u);
        EXPECT_EQ(record.fixedWordB, 1);
        EXPECT_EQ(record.fixedWordC, 1);
        EXPECT_EQ(record.fixedWordD, 0);
        EXPECT_EQ(record.bandRows, 7u);
        // What belongs to the host stays as the host left it.
        EXPECT_EQ(record.host0[0], 0xAB);
        EXPECT_EQ(record.host2[7], 0xAB);
        EXPECT_EQ(record.bandFirstRow, 0xABABABABu);
        EXPECT_EQ(record.imageIndex, 0xABAB);
    }
}

// Units 1 to 3 pass through, while 0, 4 and 300 reach the host as 0. The resolutions themselves
// are handed over whatever the unit is.
TEST_P(Interpretation, PassesOnlyKnownResolutionUnits) {
    for (uint32_t unit : {0u, 1u, 2u, 3u, 4u, 300u}) {
        Dir dir;
        dir.Set(296, {unit}).Set(282, {300, 1}, kRational).Set(283, {150, 1}, kRational);
        Interpreted got = Run(dir);
        ASSERT_EQ(got.code, 0);
        TiffReader reader{};
        reader.layout = got.layout;
        RDConvRecord record{};
        FillHostHeader(&reader, &record);
        EXPECT_EQ(record.resolutionUnit, unit >= 1 && unit <= 3 ? unit : 0u) << unit;
        EXPECT_EQ(record.xResolution, 300u);
        EXPECT_EQ(record.yResolution, 150u);
    }
}

TEST_P(Interpretation, KeepsTheOffsetsBlockAttachedWhenTheColourMapFails) {
    // The offsets are loaded before the colour map; a failing ColorMap read
    // leaves them for the clean-up.
    Dir dir = Palette(8);
    dir.At(320, kShort, 768, 0x7FFFFFF0);
    TempFile file(dir.Build(GetParam()));
    ImageLayout r{};
    std::array<uint8_t, 768> palette{};
    // Taken after the temporary file and the palette exist, so the difference counts just the
    // blocks left by the call. The test avoids Interpret, which would free the block before it
    // could be seen.
    uint32_t live = PosixLiveBlocks();
    EXPECT_EQ(Raised([&] { InterpretDirectory(&r, file.handle(), 0, palette.data(), kCodecTable); }), RE_EOF);
    ASSERT_NE(r.chunkOffsets, nullptr);
    EXPECT_EQ(PosixLiveBlocks(), live + 1);
    // The caller has to free the block even though the call failed; leaving it would also raise
    // the live count that later tests start from.
    FreeBlock(r.chunkOffsets);
}

TEST_P(Interpretation, OffsetsBlockRefusedByTheHeapIsOutOfMemory) {
    TempFile file(Dir().Build(GetParam()));
    ImageLayout r{};
    std::array<uint8_t, 768> palette{};
    uint32_t live = PosixLiveBlocks();
    // Makes the next heap request fail, which for this directory is the one for the offsets. Set
    // after the file is written, so that the setup itself is not hit.
    PosixFailNthRequest(1);
    EXPECT_EQ(Raised([&] { InterpretDirectory(&r, file.handle(), 0, palette.data(), kCodecTable); }), RE_NO_MEMORY);
    // Turned off before the checks, so that a failing one cannot leave the setting active for
    // later tests.
    PosixFailNthRequest(0);
    // A refused request must leave the pointer null; otherwise the clean-up would free something
    // that was not allocated.
    EXPECT_EQ(r.chunkOffsets, nullptr);
    EXPECT_EQ(PosixLiveBlocks(), live);
}

}  // namespace
}  // namespace vt
