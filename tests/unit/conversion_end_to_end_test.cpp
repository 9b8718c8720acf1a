// Whole conversions through the exports: images with known pixels in every
// layout the filter reads, written uncompressed and as PackBits in both byte
// orders, read band by band with the host's band height and smaller ones.
// The expected rows are worked out here from the pixels, with the delivered
// formulas (WhiteIsZero inverted, CMYK and YCbCr to RGB, extra samples
// dropped).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "band_conversion.h"
#include "image_writer.h"
#include "pixels/kernels_test.h"
#include "pixels/reader.h"
#include "pixels/simd.h"
#include "platform/posix/posix_test.h"
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::Conversion;
using test::Convert;
using test::GridImage;
using test::ImageLayout;
using test::TempFile;
using Bytes = std::vector<uint8_t>;

// The YCbCr sums leave the byte range at strong colours: Y 255 with Cr 255 gives red 255 + 127 *
// 342 / 256 = 424, delivered as 255.
uint8_t Clamp(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The delivered image: every row of the image, each chunk column's pixels at
// its place, edge tiles' pixels past the image included.
struct Expected {
    // Bytes of one delivered row over all chunk columns, which can be more than the image's width
    // needs.
    uint32_t rowBytes = 0;
    uint16_t imageType = 0;
    uint16_t bitsPerPixel = 0;
    Bytes rows;
};

// Builds each row chunk column by chunk column from the pixels alone, without the reader's code,
// so that a mistake there can't hide in the expected rows. Colour layouts come out as three bytes
// a pixel, the others keep their packed samples.
Expected ExpectedImage(const ImageLayout& l, const GridImage& px) {
    Expected e;
    const uint32_t cw = l.chunkWidth();
    const bool colour = l.colorSamples() > 1;
    e.bitsPerPixel = static_cast<uint16_t>(colour ? 24 : l.bitsPerSample);
    e.imageType = colour ? 3 : l.photometric == 3 ? 2 : 0;
    // Each chunk column is rounded up to whole bytes by itself, so the row length depends on the
    // chunks: 21 pixels of 4 bits take 11 bytes as one column, but three columns of 8 pixels take
    // 4 bytes each, 12 in all.
    const uint32_t columnBytes = (e.bitsPerPixel * cw + 7) / 8;
    e.rowBytes = columnBytes * l.chunksAcross();
    // Factors of the default luma weights (85/256, 85/256, 86/256) and of
    // 299/587/114 thousandths.
    const int32_t crToRed = l.lumaCoefficients ? 359 : 342, cbToBlue = l.lumaCoefficients ? 454 : 340;
    // The factors are in 256ths. With the default weights red's is 2 * (256 - 85) = 342 and blue's
    // 2 * (256 - 86) = 340. Green solves the luma sum for itself: 256 * 256 / 85 = 771 for Y, 256
    // for red and 86 * 256 / 85 = 259 for blue.
    const int32_t yToGreen = l.lumaCoefficients ? 436 : 771, redToGreen = l.lumaCoefficients ? 130 : 256;
    const int32_t blueToGreen = l.lumaCoefficients ? 49 : 259;
    for (uint32_t y = 0; y < l.length; ++y) {
        Bytes row;
        for (uint32_t c = 0; c < l.chunksAcross(); ++c) {
            // Starts afresh for each column, since a column begins on a byte boundary even if the
            // one before it ended inside a byte.
            uint32_t acc = 0, used = 0;
            // In the last column x can run past the image's width, so px has to hold pixels for
            // the whole chunk.
            for (uint32_t x = c * cw; x < (c + 1) * cw; ++x) {
                switch (l.photometric) {
                    case 2:
                        for (uint32_t s = 0; s < 3; ++s) row.push_back(px.at(x, y, s));
                        break;
                    case 5: {
                        // Black scales the inverted inks, and the division drops the fraction: C
                        // 55 with K 155 gives 100 * 200 / 255 = 78.
                        const uint32_t k = 255 - px.at(x, y, 3);
                        for (uint32_t s = 0; s < 3; ++s) row.push_back(uint8_t(k * (255 - px.at(x, y, s)) / 255));
                        break;
                    }
                    case 6: {
                        const int32_t Y = px.at(x, y, 0), cb = px.at(x, y, 1) - 128, cr = px.at(x, y, 2) - 128;
                        // The division rounds towards zero, which a right shift would not do for
                        // negative values: cr = -1 gives -342 / 256 = -1, where a shift by 8 gives
                        // -2.
                        const int32_t r = Y + cr * crToRed / 256;
                        const int32_t b = Y + cb * cbToBlue / 256;
                        // Green is worked out from red and blue before they are clamped, and
                        // clamping them first would change it at strong colours. For a neutral Y
                        // of 100 it is (77100 - 25600 - 25900) / 256 = 100.
                        const int32_t g = (Y * yToGreen - r * redToGreen - b * blueToGreen) / 256;
                        row.push_back(Clamp(r));
                        row.push_back(Clamp(g));
                        row.push_back(Clamp(b));
                        break;
                    }
                    default:
                        // Samples are packed from the high bits down: 4-bit values 0xA and 0x5
                        // become 0xA5. An 8-bit sample fills its byte at once. Only sample 0 is
                        // used, which drops the extra ones.
                        acc = acc << l.bitsPerSample | px.at(x, y, 0);
                        used += l.bitsPerSample;
                        if (used == 8) {
                            row.push_back(uint8_t(acc));
                            acc = used = 0;
                        }
                }
            }
            // A column that ends inside a byte has its bits moved to the top and zeros below: 21
            // bilevel pixels leave 5 bits, shifted up by 3.
            if (used) row.push_back(uint8_t(acc << (8 - used)));
        }
        // Inverting after packing turns the padding bits to 1 as well, so a WhiteIsZero row of 21
        // bilevel pixels ends in three 1 bits.
        if (l.photometric == 0)
            for (uint8_t& b : row) b ^= 0xFF;
        e.rows.insert(e.rows.end(), row.begin(), row.end());
    }
    return e;
}

// What the pixels are, apart from how they are cut into chunks. The samples count includes the
// extra ones, and h and v are the subsampling, which matters for photometric 6 only.
struct Model {
    const char* name;
    uint16_t photometric;
    uint16_t bits;
    uint16_t samples;
    bool planar;
    uint16_t h = 1, v = 1;
    bool lumaCoefficients = false;
};

std::vector<Model> Models() {
    std::vector<Model> m = {
        {"bilevel", 1, 1, 1, false},
        {"bilevel WhiteIsZero", 0, 1, 1, false},
        {"grey 4", 1, 4, 1, false},
        {"grey 8", 1, 8, 1, false},
        {"grey 8 WhiteIsZero", 0, 8, 1, false},
        {"grey 4 WhiteIsZero", 0, 4, 1, false},
        {"grey with alpha", 1, 8, 2, false},
        {"grey with alpha planes", 1, 8, 2, true},
        {"palette 1", 3, 1, 1, false},
        {"palette 4", 3, 4, 1, false},
        {"palette 8", 3, 8, 1, false},
        {"palette 8 with extra", 3, 8, 2, false},
        {"RGB", 2, 8, 3, false},
        {"RGB planes", 2, 8, 3, true},
        {"RGB with alpha", 2, 8, 4, false},
        {"RGB with alpha planes", 2, 8, 4, true},
        {"CMYK", 5, 8, 4, false},
        {"CMYK planes", 5, 8, 4, true},
        {"CMYK with extra", 5, 8, 5, false},
        {"YCbCr 1x1 luma weights", 6, 8, 3, false, 1, 1, true},
        {"YCbCr 2x2 with alpha", 6, 8, 4, false, 2, 2},
        {"YCbCr 2x2 planes with alpha", 6, 8, 4, true, 2, 2},
    };
    // Adds 18 models, all nine pairs of factors with and without planes, among them those that
    // subsample more down than across.
    for (uint16_t h : {1, 2, 4})
        for (uint16_t v : {1, 2, 4})
            for (bool planar : {false, true}) m.push_back({"YCbCr", 6, 8, 3, planar, h, v});
    return m;
}

// Zeros in the tile fields mean strips. The gap is the number of bytes the writer is asked to
// leave between chunks.
struct Arrangement {
    const char* name;
    uint16_t rowsPerStrip, tileWidth, tileLength;
    uint32_t gap;
};

// The images are 12 rows long and 20 or 21 pixels wide. Tiles of 8 x 8 therefore make three
// columns and overhang the image on the right and at the bottom, and a tile 32 wide is wider than
// the whole image.
const Arrangement kArrangements[] = {
    {"one strip", 0, 0, 0, 0},    {"strips of 4", 4, 0, 0, 0},       {"strips of 4 with gaps", 4, 0, 0, 3},
    {"tiles across", 0, 8, 8, 0}, {"tiles one across", 0, 32, 4, 1},
};

// Names the case in a failure trace. Both PackBits packings have the same compression number, so
// apart is needed to tell them from each other.
std::string Describe(const Model& m, const Arrangement& a, uint16_t compression, bool apart, bool motorola) {
    std::string s = m.name;
    if (m.photometric == 6) s += " " + std::to_string(m.h) + "x" + std::to_string(m.v) + (m.planar ? " planes" : "");
    s += std::string(", ") + a.name +
         (compression == 1 ? ", uncompressed"
          : apart          ? ", PackBits by row"
                           : ", PackBits") +
         (motorola ? ", MM" : ", II");
    return s;
}

// Runs 40 models in 5 arrangements, 3 packings and 2 byte orders, 1200 images, each converted with
// three band heights. The count of live blocks is taken before the first and compared after the
// last, so a block left by any conversion shows at the end.
TEST(Conversion, EveryLayoutDeliversItsPixels) {
    const uint32_t live = PosixLiveBlocks();
    int images = 0;
    for (const Model& m : Models()) {
        for (const Arrangement& a : kArrangements) {
            for (int packing = 0; packing < 3; ++packing) {
                for (bool motorola : {false, true}) {
                    ImageLayout l;
                    l.motorola = motorola;
                    // YCbCr images are 20 wide, which every subsampling factor divides, as it does
                    // the 12 rows. The others are 21 wide so that packed samples end inside a
                    // byte, 21 bits or 84 bits to a row.
                    l.width = m.photometric == 6 ? 20 : 21;
                    l.length = 12;
                    l.photometric = m.photometric;
                    l.bitsPerSample = m.bits;
                    l.samplesPerPixel = m.samples;
                    l.planar = m.planar;
                    l.subsampleH = m.h;
                    l.subsampleV = m.v;
                    l.lumaCoefficients = m.lumaCoefficients;
                    l.rowsPerStrip = a.rowsPerStrip;
                    l.tileWidth = a.tileWidth;
                    l.tileLength = a.tileLength;
                    l.gap = a.gap;
                    l.compression = packing == 0 ? 1 : 32773;
                    l.packRowsApart = packing == 2;
                    const std::string what = Describe(m, a, l.compression, l.packRowsApart, motorola);
                    const GridImage px = test::MakePixels(l, static_cast<uint32_t>(images));
                    const Bytes file = test::WriteImage(l, px);
                    const Expected want = ExpectedImage(l, px);
                    ++images;
                    // Heights of 1 and 3 don't line up with strips of 4 rows or with blocks
                    // subsampled by 4: the second band of 3 holds rows 3 to 5, on both sides of a
                    // strip's end. The reader has to carry its state from band to band.
                    for (uint32_t bands : {0u, 1u, 3u}) {
                        SCOPED_TRACE(what + ", bands of " + (bands ? std::to_string(bands) : "the host's height"));
                        const Conversion c = Convert(file, bands);
                        // The record and the rows mean nothing after a failed call, so these three
                        // end the test at once, while the field checks below let it go on.
                        ASSERT_EQ(c.header, 0);
                        ASSERT_EQ(c.setup, 0);
                        ASSERT_EQ(c.band, 0);
                        EXPECT_TRUE(c.guardsIntact);
                        EXPECT_EQ(c.record.width, l.width);
                        EXPECT_EQ(c.record.height, l.length);
                        EXPECT_EQ(c.record.imageType, want.imageType);
                        EXPECT_EQ(c.record.bitsPerPixel, want.bitsPerPixel);
                        EXPECT_EQ(c.record.rowBytes, want.rowBytes);
                        // Extra samples count here although they aren't delivered: CMYK with an
                        // extra sample stores 40 bits a pixel and delivers 24.
                        EXPECT_EQ(c.record.storedBitsPerPixel, m.bits * m.samples);
                        EXPECT_GE(c.record.bandRows, 1u);
                        EXPECT_LE(c.record.bandRows, l.length);
                        ASSERT_EQ(c.rows.size(), want.rows.size());
                        for (uint32_t y = 0; y < l.length; ++y) {
                            const auto at = static_cast<long>(y) * want.rowBytes;
                            ASSERT_TRUE(std::equal(want.rows.begin() + at, want.rows.begin() + at + want.rowBytes,
                                                   c.rows.begin() + at))
                                << "row " << y;
                        }
                        if (m.photometric == 3) {
                            for (uint32_t k = 0; k < 3; ++k)
                                for (uint32_t i = 0; i < 256; ++i) {
                                    // ColorMap values have 16 bits, and the palette keeps the high
                                    // byte. It holds 256 entries for each of the three components,
                                    // one component after the other, and entries past the sample's
                                    // range must be 0: with 4 bits, 16 to 255.
                                    const uint8_t entry = i < (1u << m.bits) ? uint8_t(test::ColorMapValue(i, k) >> 8)
                                                                             : 0;
                                    ASSERT_EQ(c.palette[256 * k + i], entry) << "palette " << k << " " << i;
                                }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(PosixLiveBlocks(), live);
}

TEST(Conversion, BandRowsKeepBandBuffersSmall) {
    // 24-bit RGB 1000 wide: 10 rows; with an alpha sample the row cache row
    // is 4000 bytes: 8 rows; rows above 32512 bytes: 1.
    struct Case {
        // The limit of 32512 bytes divided by the row gives the height, rounded down: 32512 / 3000
        // is 10 and 32512 / 4000 is 8. A row of 11000 * 3 = 33000 bytes is over the limit by
        // itself and still gets a band of one row, not none.
        uint16_t width, samples;
        bool planar;
        uint32_t bandRows;
    } cases[] = {{1000, 3, false, 10}, {1000, 4, false, 8}, {1000, 3, true, 10}, {11000, 3, false, 1}};
    for (const Case& k : cases) {
        ImageLayout l;
        l.width = k.width;
        l.length = 20;
        l.photometric = 2;
        l.samplesPerPixel = k.samples;
        l.planar = k.planar;
        // Strips of 7 rows match none of the band heights above 1, so bands of 10 or 8 rows begin
        // and end inside strips.
        l.rowsPerStrip = 7;
        const GridImage px = test::MakePixels(l, 5);
        const Conversion c = Convert(test::WriteImage(l, px), 0);
        ASSERT_EQ(c.band, 0);
        EXPECT_EQ(c.record.bandRows, k.bandRows) << k.width << " " << k.samples;
        EXPECT_EQ(c.rows, ExpectedImage(l, px).rows);
    }
}

// Header and set-up both succeed for this image, so a caller learns of the refusal only from
// RDReadBand and has to check its result too.
TEST(Conversion, LabIsRefusedWithItsFirstBand) {
    ImageLayout l;
    l.width = 8;
    l.length = 8;
    l.photometric = 8;
    l.samplesPerPixel = 3;
    const Conversion c = Convert(test::WriteImage(l, test::MakePixels(l, 1)), 0);
    EXPECT_EQ(c.header, 0);
    EXPECT_EQ(c.setup, 0);
    EXPECT_EQ(c.band, RE_LAB);
}

// A small image of each strategy, for the failure tests.
std::vector<Bytes> OneFilePerStrategy() {
    // The order matters to whoever reads a failure: the tests name a file by its index here, the
    // number beside each layout below.
    std::vector<Bytes> files;
    // Takes the layout by value, so the size is set in a copy and the caller's layout can serve as
    // the start of the next one.
    auto add = [&](ImageLayout l) {
        l.width = 16;
        l.length = 12;
        files.push_back(test::WriteImage(l, test::MakePixels(l, 3)));
    };
    ImageLayout grey;  // 0
    grey.rowsPerStrip = 4;
    add(grey);
    ImageLayout gaps = grey;  // 1
    gaps.gap = 2;
    add(gaps);
    ImageLayout packed = grey;  // 2
    packed.compression = 32773;
    add(packed);
    ImageLayout planes;  // 3
    planes.photometric = 2;
    planes.samplesPerPixel = 3;
    planes.planar = true;
    planes.compression = 32773;
    add(planes);
    ImageLayout alpha;  // 4
    alpha.photometric = 2;
    alpha.samplesPerPixel = 4;
    alpha.compression = 32773;
    add(alpha);
    ImageLayout ycc;  // 5
    ycc.photometric = 6;
    ycc.samplesPerPixel = 3;
    ycc.planar = true;
    ycc.subsampleH = ycc.subsampleV = 2;
    ycc.compression = 32773;
    add(ycc);
    // The list holds copies, so the strip layouts stay as they were. Tiles of 8 x 8 in 16 x 12
    // pixels make two rows of tiles, the lower one half outside the image.
    for (ImageLayout l : {packed, planes, alpha, ycc}) {  // 6 to 9
        l.tileWidth = l.tileLength = 8;
        add(l);
    }
    return files;
}

// Fails the first request, then the second and so on, with a whole conversion each time, until one
// gets through untouched. That reaches the requests of the header, the set-up and the bands
// without the test knowing how many there are.
TEST(Conversion, EveryFailedAllocationIsReportedAndCleanedUp) {
    const auto files = OneFilePerStrategy();
    for (size_t f = 0; f < files.size(); ++f) {
        TempFile file(files[f]);
        for (uint32_t failAt = 1;; ++failAt) {
            SCOPED_TRACE(testing::Message() << "file " << f << ", request " << failAt);
            // Counted anew for each attempt, so a leak is reported with the very request whose
            // failure caused it.
            const uint32_t live = PosixLiveBlocks();
            RDConvRecord record{};
            uint8_t palette[768];
            record.fileHandle = file.handle();
            record.palette = palette;
            PosixFailNthRequest(failAt);
            int32_t rc = RDReadHeader(&record, 0, 0);
            if (rc == 0) rc = RDSetupReading(&record);
            Bytes buffer;
            // Stops at the first error, and not at all if nothing failed. The last band is cut to
            // the rows that are left.
            for (uint32_t first = 0; rc == 0 && first < record.height; first += record.bandRows) {
                record.bandFirstRow = first;
                record.bandRowCount = std::min(record.bandRows, record.height - first);
                buffer.assign(size_t(record.bandRowCount) * record.rowBytes, 0);
                rc = RDReadBand(&record, buffer.data());
            }
            // Turned off before the clean-up, so that a count not yet used up can't fail a request
            // of a later step.
            PosixFailNthRequest(0);
            // Has to work from wherever the conversion stopped, even from a header that failed at
            // its first request.
            RDCleanUp(&record);
            EXPECT_EQ(record.reader, nullptr);
            EXPECT_EQ(PosixLiveBlocks(), live);
            if (rc == 0) break;  // no request left to fail
            EXPECT_EQ(rc, RE_NO_MEMORY);
            // Bounds a loop that has no end of its own: if the conversion never got through, it
            // would stop here at request 40.
            ASSERT_LT(failAt, 40u);
        }
    }
}

// Each refused call differs from a permitted one in a single respect, and the same reader goes on
// to deliver its image, so a refusal must leave its state usable.
TEST(Conversion, ReadingCallsOutOfTurnAreRefused) {
    ImageLayout l;
    l.width = 10;
    l.length = 10;
    l.compression = 32773;
    TempFile file(test::WriteImage(l, test::MakePixels(l, 2)));
    TempFile notTiff(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0});
    const uint32_t live = PosixLiveBlocks();
    uint8_t palette[768];
    // The filling shows whether a refused call wrote anything: every byte must still be 0x77 when
    // the first band is read.
    Bytes buffer(100 * 10 + 64, 0x77);

    RDConvRecord record{};
    record.fileHandle = file.handle();
    record.palette = palette;
    EXPECT_EQ(RDSetupReading(&record), RE_UNKNOWN);  // no reader
    EXPECT_EQ(RDReadBand(&record, buffer.data()), RE_UNKNOWN);
    ASSERT_EQ(RDReadHeader(&record, 0, 0), 0);
    record.bandFirstRow = 0;
    record.bandRowCount = 1;
    EXPECT_EQ(RDReadBand(&record, buffer.data()), RE_UNKNOWN);  // not set up
    ASSERT_EQ(RDSetupReading(&record), 0);
    EXPECT_EQ(RDSetupReading(&record), RE_UNKNOWN);  // set up twice
    record.bandRowCount = record.bandRows + 1;
    EXPECT_EQ(RDReadBand(&record, buffer.data()), RE_UNKNOWN);  // too many rows
    // The row count is valid again and only the start is wrong: bands have to follow each other
    // from row 0.
    record.bandFirstRow = 1;
    record.bandRowCount = 1;
    EXPECT_EQ(RDReadBand(&record, buffer.data()), RE_UNKNOWN);  // not at row 0
    for (uint8_t b : buffer) ASSERT_EQ(b, 0x77);
    record.bandFirstRow = 0;
    record.bandRowCount = 10;
    EXPECT_EQ(RDReadBand(&record, buffer.data()), 0);
    // Row 10 is where the next band would start after the ten rows just read, so the refusal comes
    // from the image's end and not from the order.
    record.bandFirstRow = 10;
    record.bandRowCount = 1;
    EXPECT_EQ(RDReadBand(&record, buffer.data()), RE_UNKNOWN);  // past the image
    RDCleanUp(&record);

    RDConvRecord failed{};
    failed.fileHandle = notTiff.handle();
    failed.palette = palette;
    EXPECT_EQ(RDReadHeader(&failed, 0, 0), RE_NOT_TIFF);
    // A header that fails can still leave a reader in the record, so the caller has to call
    // RDCleanUp after an error as well.
    EXPECT_NE(failed.reader, nullptr);
    EXPECT_EQ(RDSetupReading(&failed), RE_UNKNOWN);  // after a failed header
    EXPECT_EQ(RDReadBand(&failed, buffer.data()), RE_UNKNOWN);
    RDCleanUp(&failed);
    EXPECT_EQ(failed.reader, nullptr);
    EXPECT_EQ(PosixLiveBlocks(), live);
}

// RDReadHeader copies the module's forms into the reader, and the reader
// keeps them: a conversion begun within a scope of other forms runs them to
// its end, one begun after it the module's, the two interleaved band by
// band, and both deliver the same rows.
TEST(Conversion, EachReaderKeepsTheFormsOfItsHeader) {
    ImageLayout l;
    l.width = 70;
    l.length = 12;
    l.samplesPerPixel = 3;
    l.photometric = 2;
    l.planar = true;
    l.rowsPerStrip = 4;
    l.compression = 32773;
    TempFile file(test::WriteImage(l, test::MakePixels(l, 3)));
    const Kernels loaded = LoadedKernels();
    Kernels other = loaded;
    // Every form is set against the loaded one, so that a reader which went back to the module's
    // forms would differ from its own copy.
    other.simdLevel = kSimdPlain;  // a processor without SSE2 has no other level
    other.lzwNarrowBatch = !loaded.lzwNarrowBatch;
    other.ccittNarrowReader = !loaded.ccittNarrowReader;
    other.interleaveNarrowSteps = !loaded.interleaveNarrowSteps;
    other.deflateWholeChunks = !loaded.deflateWholeChunks;
    auto kernelsOf = [](const RDConvRecord& r) { return static_cast<const TiffReader*>(r.reader)->kernels; };
    auto same = [](const Kernels& a, const Kernels& b) { return std::memcmp(&a, &b, sizeof a) == 0; };

    uint8_t palette[768];
    RDConvRecord early{}, late{};
    early.fileHandle = late.fileHandle = file.handle();
    early.palette = late.palette = palette;
    {
        // The scope closes before either set-up, so early reads all its bands while the module has
        // its loaded forms back. Only the copy in its reader can still hold the others.
        KernelsScope scope(other);
        ASSERT_EQ(RDReadHeader(&early, 0, 0), 0);
    }
    EXPECT_TRUE(same(LoadedKernels(), loaded));
    ASSERT_EQ(RDReadHeader(&late, 0, 0), 0);
    ASSERT_EQ(RDSetupReading(&early), 0);
    ASSERT_EQ(RDSetupReading(&late), 0);
    Bytes earlyRows(size_t(early.rowBytes) * l.length), lateRows(earlyRows.size());
    // Bands of 3 rows over strips of 4 make both readers stop inside a strip while the other one
    // works, so any decoding state they shared would spoil the rows.
    for (uint32_t row = 0; row < l.length; row += 3) {
        early.bandFirstRow = late.bandFirstRow = row;
        early.bandRowCount = late.bandRowCount = 3;
        ASSERT_EQ(RDReadBand(&early, &earlyRows[size_t(row) * early.rowBytes]), 0);
        ASSERT_EQ(RDReadBand(&late, &lateRows[size_t(row) * late.rowBytes]), 0);
    }
    // Compared after the last band, to show that reading left the forms alone, and before
    // RDCleanUp, while the readers still exist.
    EXPECT_TRUE(same(kernelsOf(early), other));
    EXPECT_TRUE(same(kernelsOf(late), loaded));
    EXPECT_EQ(earlyRows, lateRows);
    RDCleanUp(&early);
    RDCleanUp(&late);
}

TEST(Conversion, PixelDataPastTheEndOfTheFileEndsInEof) {
    // Grey 16 x 12 in three strips of 4 rows whose last strip starts 40
    // bytes before the end of the file (inside the directory), so its rows
    // run out: the band that reaches it fails with RE_EOF, the bands before
    // it are delivered. Strips apart, or, uncompressed, all three back to
    // back so that the image is read as one run of bytes.
    for (uint16_t compression : {1, 32773}) {
        for (bool backToBack : {false, true}) {
            if (backToBack && compression != 1) continue;  // a run of bytes read whole
            SCOPED_TRACE(testing::Message() << "compression " << compression << ", back to back " << backToBack);
            Bytes strip(64, 0x11);
            if (compression == 32773) strip = test::PackBitsEncode(strip);
            const uint32_t stripBytes = static_cast<uint32_t>(strip.size());
            // Builds the file with the last strip at the given offset. Back to back, the other two
            // are placed just before it, and otherwise they start at the strip's own data.
            auto build = [&](uint32_t lastOffset) {
                test::TiffBuilder b;
                const uint32_t first = b.AddData(strip);
                // When the strips are apart, the second one is read from these bytes. They serve
                // as PackBits too: 0x22 is the header of a literal run of 35 bytes.
                b.AddData(Bytes(200, 0x22));
                std::vector<uint32_t> offsets = {first, first + stripBytes, lastOffset};
                if (backToBack) offsets = {lastOffset - 2 * stripBytes, lastOffset - stripBytes, lastOffset};
                b.Directory().Short(256, 16).Short(257, 12).Short(258, 8).Short(259, compression).Short(262, 1);
                // Strip byte counts, tag 279, are left out, so the directory doesn't say where a
                // strip ends.
                b.Entry(273, 4, offsets).Short(277, 1).Short(278, 4);
                return b.Build();
            };
            // The offsets take the same space whatever their values, so a trial build with any
            // offset gives the size of the final file.
            const size_t size = build(1000).size();
            // Uncompressed, the last strip needs 64 bytes and finds 40: two rows of 16 and half of
            // the third.
            const Bytes file = build(static_cast<uint32_t>(size - 40));
            // Bands of 4 rows match the strips, so two bands, 8 rows, arrive before the third
            // fails. One band of 12 rows contains the bad strip, and nothing is delivered.
            for (uint32_t bands : {4u, 12u}) {
                const Conversion c = Convert(file, bands);
                ASSERT_EQ(c.setup, 0);
                EXPECT_EQ(c.band, RE_EOF);
                EXPECT_EQ(c.rows.size(), bands == 4 ? 8u * 16 : 0u);
                EXPECT_TRUE(c.guardsIntact);
            }
        }
    }
}

}  // namespace
}  // namespace vt
