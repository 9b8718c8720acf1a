// Every layout the filter reads, written by libtiff: the bands the exports
// deliver (with the filter's bandRows, 1 row and a prime number of rows)
// equal libtiff's decoding mapped to the delivered layout; the layouts and
// repairs of extended decoding likewise with it on. Every file the filter
// refuses: the exact code, lastTag, lastValue and message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <tiffio.h>

#include "base/failure.h"
#include "harness.h"
#include "host_scope.h"
#include "matrix.h"
#include "pixels/ccitt_codes.h"
#include "pixels/kernels_test.h"
#include "tiff_builder.h"

namespace vt::interop {
namespace {

std::string FilesDir() {
    mkdir(VT_INTEROP_DIR, 0755);
    return VT_INTEROP_DIR;
}

std::string TestName(std::string name) {
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace

void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}
void PrintTo(const Refusal& refusal, std::ostream* os) {
    *os << refusal.name;
}

namespace {

class Accepted : public ::testing::TestWithParam<Layout> {};

TEST_P(Accepted, BandsEqualLibtiffDecoding) {
    const Layout& layout = GetParam();
    std::string path = FilesDir() + "/" + layout.name + ".tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    // libtiff does not decode one-dimensional T.4 without EOLs (it looks
    // for an EOL before every row whatever it is told), so the rows of such
    // a file come from libtiff's decoding of the same image written with
    // EOLs; the header fields are the same.
    std::string reference = path;
    if (layout.compression == 3 && !layout.eols) {
        Layout twin = layout;
        twin.eols = true;
        reference = FilesDir() + "/" + layout.name + "-with-eols.tif";
        ASSERT_EQ(WriteLayout(twin, reference), "");
    }
    // libtiff refuses a RowsPerStrip that disagrees with the offsets; the
    // rows come from the file as libtiff wrote it.
    if (layout.storedRowsPerStrip != 0) {
        Layout twin = layout;
        twin.storedRowsPerStrip = 0;
        reference = FilesDir() + "/" + layout.name + "-as-written.tif";
        ASSERT_EQ(WriteLayout(twin, reference), "");
    }
    Expected expected;
    ASSERT_EQ(ExpectedImage(reference, 0, &expected), "");
    Totals().images++;
    ExpectBandsEqual(path, expected, layout.name);
}

INSTANTIATE_TEST_SUITE_P(Matrix, Accepted, ::testing::ValuesIn(AcceptedLayouts(true)),
                         [](const ::testing::TestParamInfo<Layout>& tested) { return TestName(tested.param.name); });

// Group 4 and two-dimensional T.4, read with extended decoding only: with it
// on, the bands equal libtiff's decoding; with it off the file is refused as
// the standard set always refused it.
class ExtendedAccepted : public ::testing::TestWithParam<Layout> {};

TEST_P(ExtendedAccepted, BandsEqualLibtiffDecodingWhenOn) {
    const Layout& layout = GetParam();
    std::string path = FilesDir() + "/" + layout.name + ".tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    {
        test::DecodingScope off(false);
        lastTag = 0xEEEE;
        Delivery refused = Deliver(path, 0, 0);
        EXPECT_EQ(refused.headerCode, StandardRefusalOf(layout));
        EXPECT_EQ(refused.fault, "");
        EXPECT_EQ(lastTag, 0xEEEE);
    }
    test::DecodingScope on(true);
    Expected expected;
    ASSERT_EQ(ExpectedImage(path, 0, &expected), "");
    Totals().images++;
    ExpectBandsEqual(path, expected, layout.name);
}

INSTANTIATE_TEST_SUITE_P(Matrix, ExtendedAccepted, ::testing::ValuesIn(TwoDimensionalFaxLayouts(true)),
                         [](const ::testing::TestParamInfo<Layout>& tested) { return TestName(tested.param.name); });

// A one-dimensional T.4 page whose row 32 meets the next row's EOL before
// its last pixel, as some fax writers end rows: the standard set refuses it
// at that row; extended decoding delivers the row white from there on and
// goes on, as libtiff does.
struct CodeBits {
    bool lsbFirst;
    std::vector<uint8_t> bytes;
    uint32_t used = 0;
    void Put(const char* code) {
        for (; *code; ++code) {
            if (used == 0) bytes.push_back(0);
            if (*code == '1') bytes.back() |= static_cast<uint8_t>(lsbFirst ? 1u << used : 0x80u >> used);
            used = (used + 1) & 7;
        }
    }
};

std::string WriteRowCutShort(const std::string& path, uint16_t fillOrder) {
    const uint32_t width = 1728, length = 40;
    CodeBits bits{fillOrder == 2, {}};
    auto run = [&](bool white, uint32_t n) {
        const RunCodeWord* terminating = white ? kWhiteTerminatingCodes : kBlackTerminatingCodes;
        const RunCodeWord* makeUp = white ? kWhiteMakeUpCodes : kBlackMakeUpCodes;
        if (n >= 64) bits.Put(makeUp[n / 64 - 1].bits);
        bits.Put(terminating[n % 64].bits);
    };
    for (uint32_t y = 0; y < length; ++y) {
        bits.Put(kEolCode);
        // White and black runs of 1..100 pixels that change from row to row.
        uint32_t x = 0;
        bool white = true;
        for (uint32_t i = 0; x < width; ++i, white = !white) {
            uint32_t n = std::min(width - x, 1 + (i * 37 + y * 11) % 100);
            if (y == 32 && x + n > width / 2) break;  // the rest of row 32 is missing
            run(white, n);
            x += n;
        }
    }
    for (int i = 0; i < 6; ++i) bits.Put(kEolCode);
    test::TiffBuilder b;
    const uint32_t data = b.AddData(bits.bytes);
    b.Directory()
        .Short(256, width)
        .Short(257, length)
        .Short(258, 1)
        .Short(259, 3)
        .Short(262, 0)
        .Short(266, fillOrder)
        .Long(273, data)
        .Short(278, length)
        .Long(279, static_cast<uint32_t>(bits.bytes.size()))
        .Long(292, 0);
    const std::vector<uint8_t> file = b.Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "cannot create " + path;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return "";
}

TEST(Repairs, AT4RowCutShortByAnEolIsWhiteFilledWithExtendedDecoding) {
    for (uint16_t fillOrder : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "FillOrder " << fillOrder);
        const std::string path = FilesDir() + "/repair-t4-row-cut-short-" + std::to_string(fillOrder) + ".tif";
        ASSERT_EQ(WriteRowCutShort(path, fillOrder), "");
        {
            test::DecodingScope off(false);
            Delivery refused = Deliver(path, 0, 8);
            EXPECT_EQ(refused.headerCode, 0);
            EXPECT_EQ(refused.bandCode, RE_BAD_CCITT_CODE);
            EXPECT_EQ(refused.failedBandRow, 32u);
        }
        test::DecodingScope on(true);
        Expected expected;
        ASSERT_EQ(ExpectedImage(path, 0, &expected), "");
        const Delivery first = ExpectBandsEqual(path, expected, "FillOrder " + std::to_string(fillOrder));
        ASSERT_EQ(first.headerCode, 0);
        // Row 32 is white after its first half.
        const uint32_t rowBytes = first.record.rowBytes;
        for (uint32_t b = 1728 / 16 + 13; b < 1728 / 8; ++b) ASSERT_EQ(first.rows[32 * rowBytes + b], 0xFF) << b;
    }
}

// What libtiff's RGBA interface gives for the image, row by row from the
// top, cut to `width` x `length` RGB; empty when it cannot read it.
std::vector<uint8_t> LibtiffRgba(const std::string& path, uint32_t* width, uint32_t* length) {
    std::vector<uint8_t> rgb;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return rgb;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, length);
    std::vector<uint32_t> raster(size_t(*width) * *length);
    if (TIFFReadRGBAImageOriented(t, *width, *length, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        for (uint32_t p : raster)
            rgb.insert(rgb.end(), {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p))});
    }
    TIFFClose(t);
    return rgb;
}

// With extended decoding on: the bands equal libtiff's decoding with its
// own colour conversions, and the RGB images its RGBA interface reads are
// what it gives. With it off, each file gives what the standard set gave.
class Extended : public ::testing::TestWithParam<Layout> {};

TEST_P(Extended, BandsEqualLibtiffWithTheSwitchOnAndAsBeforeWithItOff) {
    const Layout& layout = GetParam();
    std::string path = FilesDir() + "/extended-" + layout.name + ".tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    {
        test::DecodingScope on(true);
        Expected expected;
        ASSERT_EQ(ExpectedImage(path, 0, &expected, true), "");
        const Delivery first = ExpectBandsEqual(path, expected, layout.name);
        ASSERT_EQ(first.headerCode, 0);
        uint32_t width = 0, length = 0;
        const std::vector<uint8_t> rgba = LibtiffRgba(path, &width, &length);
        const bool libtiffColour = layout.photometric == 8 || layout.referenceBlackWhite;
        if (libtiffColour && !rgba.empty()) {
            Totals().rgbaImages++;
            for (uint32_t y = 0; y < length; ++y)
                ASSERT_TRUE(std::equal(rgba.begin() + size_t(y) * width * 3, rgba.begin() + size_t(y + 1) * width * 3,
                                       first.rows.begin() + size_t(y) * first.record.rowBytes))
                    << layout.name << ": row " << y << " differs from libtiff's RGBA interface";
        }
    }
    test::DecodingScope off(false);
    Delivery standard = Deliver(path, 0, 0);
    if (layout.width < 3 || layout.length < 3) {
        EXPECT_EQ(standard.headerCode, RE_BAD_TAG);
        EXPECT_EQ(lastTag, layout.width < 3 ? 256 : 257);
    } else if (layout.photometric == 8) {
        EXPECT_EQ(standard.headerCode, 0);
        EXPECT_EQ(standard.bandCode, RE_LAB);
        EXPECT_EQ(standard.bands, 0u);
    } else if (layout.fullTableLzw) {
        EXPECT_EQ(standard.headerCode, 0);
        EXPECT_EQ(standard.bandCode, RE_BAD_LZW_CODE);
    } else {
        Expected expected;
        ASSERT_EQ(ExpectedImage(path, 0, &expected), "");
        EXPECT_EQ(Compare(expected, standard), "") << layout.name << " with the switch off";
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, Extended, ::testing::ValuesIn(ExtendedLayouts()),
                         [](const ::testing::TestParamInfo<Layout>& tested) { return TestName(tested.param.name); });

// The sample depths only extended decoding reads (16- and 2-bit): with the
// switch on, libtiff's decoding mapped to the delivered depth; with it off,
// refused as the standard set always refused them.
class Depths : public ::testing::TestWithParam<Layout> {};

TEST_P(Depths, BandsEqualLibtiffDecodingWhenOn) {
    const Layout& layout = GetParam();
    test::DecodingScope on(true);
    std::string path = FilesDir() + "/" + layout.name + ".tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    Expected expected;
    ASSERT_EQ(ExpectedImage(path, 0, &expected, true), "");
    Totals().images++;
    ExpectBandsEqual(path, expected, layout.name);
}

TEST_P(Depths, RefusedAsTheStandardSetWhenOff) {
    const Layout& layout = GetParam();
    test::DecodingScope off(false);
    std::string path = FilesDir() + "/" + layout.name + ".tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    lastTag = 0xEEEE;
    lastValue = 0xDDDD;
    Delivery got = Deliver(path, 0, 0);
    EXPECT_EQ(got.fault, "");
    EXPECT_EQ(got.headerCode, RE_BAD_TAG_VALUE);
    EXPECT_EQ(lastTag, 258);
    EXPECT_EQ(lastValue, layout.bits);
    Totals().refusals++;
}

INSTANTIATE_TEST_SUITE_P(Matrix, Depths, ::testing::ValuesIn(DepthLayouts()),
                         [](const ::testing::TestParamInfo<Layout>& tested) { return TestName(tested.param.name); });

// JPEG, read with extended decoding on: libtiff's decoding (libjpeg-turbo,
// the same IDCT and upsampling) gives the very same pixels. With it off the
// files are refused as they always were: Compression 7 is a value the
// standard set does not know.
class ExtendedJpeg : public ::testing::TestWithParam<Layout> {};

TEST_P(ExtendedJpeg, BandsEqualLibtiffDecoding) {
    const Layout& layout = GetParam();
    std::string path = FilesDir() + "/" + layout.name + ".tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    Expected expected;
    // L*a*b* components, as libjpeg decodes them, converted as extended
    // decoding converts uncompressed L*a*b*.
    ASSERT_EQ(ExpectedImage(path, 0, &expected, layout.photometric == PHOTOMETRIC_CIELAB), "");
    test::DecodingScope on(true);
    Totals().images++;
    ExpectBandsEqual(path, expected, layout.name);
}

TEST_P(ExtendedJpeg, RefusedAsBeforeWithTheSwitchOff) {
    const Layout& layout = GetParam();
    std::string path = FilesDir() + "/" + layout.name + "-off.tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    test::DecodingScope off(false);
    lastTag = 0xEEEE;
    lastValue = 0xDDDD;
    Delivery got = Deliver(path, 0, 0);
    EXPECT_EQ(got.headerCode, RE_BAD_TAG_VALUE);
    EXPECT_EQ(lastTag, 259);
    EXPECT_EQ(lastValue, 7);
    char text[512];
    int32_t length = ConvGetErrorString(got.headerCode, "A.TIF", 0, text);
    EXPECT_EQ(std::string(text, length > 0 ? length : 0), "Unsupported Compression value 7 (0007h)\rA.TIF");
}

// libtiff's own JPEG sample (YCbCr 2x2 tiles with JPEGTables), and its
// old-style samples, which keep code 31: their JPEGInterchangeFormat holds
// no whole image.
TEST(ExtendedJpegSamples, LibtiffSamplesAsLibtiffDecodesThem) {
    const std::string dir = VT_TESTDATA_DIR;
    test::DecodingScope on(true);
    Expected expected;
    ASSERT_EQ(ExpectedImage(dir + "/quad-tile.jpg.tiff", 0, &expected), "");
    for (uint32_t height : {0u, 1u, 5u}) {
        Delivery got = Deliver(dir + "/quad-tile.jpg.tiff", 0, height);
        ASSERT_EQ(got.headerCode, 0);
        EXPECT_EQ(Compare(expected, got), "") << "bands of " << height;
    }
    for (const char* name : {"ojpeg_chewey_subsamp21_multi_strip.tiff", "ojpeg_single_strip_no_rowsperstrip.tiff",
                             "ojpeg_zackthecat_subsamp22_single_strip.tiff"})
        EXPECT_EQ(Deliver(dir + "/" + name, 0, 0).headerCode, RE_JPEG) << name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, ExtendedJpeg, ::testing::ValuesIn(JpegLayouts()),
                         [](const ::testing::TestParamInfo<Layout>& tested) { return TestName(tested.param.name); });

// Deflate, which only extended decoding reads: with it on, libtiff's
// decoding as above, chunks decoded whole and every chunk by zlib; with it
// off, the standard set's refusal of an unknown compression, as before.
class Deflate : public ::testing::TestWithParam<Layout> {};

TEST_P(Deflate, BandsEqualLibtiffDecodingOnlyWhenSwitchedOn) {
    const Layout& layout = GetParam();
    std::string path = FilesDir() + "/" + layout.name + ".tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    Expected expected;
    ASSERT_EQ(ExpectedImage(path, 0, &expected), "");
    Totals().files++;
    Totals().images++;
    for (uint32_t whole : {1u, 0u}) {
        test::DecodingScope on(true);
        Kernels forms = LoadedKernels();
        forms.deflateWholeChunks = whole;
        KernelsScope scope(forms);
        Delivery first = Deliver(path, 0, 0);
        ASSERT_EQ(first.headerCode, 0);
        for (uint32_t height : BandHeights(first.record.bandRows)) {
            Delivery got = height == 0 ? first : Deliver(path, 0, height);
            EXPECT_EQ(Compare(expected, got), "") << layout.name << (whole ? "" : ", by zlib") << ", bands of "
                                                  << (height ? height : got.record.bandRows) << " rows";
            Totals().conversions++;
            Totals().pixels += uint64_t(expected.width) * expected.height;
        }
    }
    test::DecodingScope off(false);
    lastTag = 0xEEEE;
    lastValue = 0xDDDD;
    Delivery refused = Deliver(path, 0, 0);
    EXPECT_EQ(refused.fault, "");
    EXPECT_EQ(refused.headerCode, RE_BAD_TAG_VALUE);
    EXPECT_EQ(lastTag, 259);
    EXPECT_EQ(lastValue, layout.compression);
    char text[512];
    const int32_t length = ConvGetErrorString(RE_BAD_TAG_VALUE, "A.TIF", 0, text);
    char want[80];
    std::snprintf(want, sizeof want, "Unsupported Compression value %u (%04Xh)\rA.TIF", unsigned{layout.compression},
                  unsigned{layout.compression});
    EXPECT_EQ(std::string(text, length > 0 ? length : 0), want);
    Totals().refusals++;
}

INSTANTIATE_TEST_SUITE_P(Matrix, Deflate, ::testing::ValuesIn(DeflateLayouts()),
                         [](const ::testing::TestParamInfo<Layout>& tested) { return TestName(tested.param.name); });

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, CodeTagValueAndMessage) {
    const Refusal& r = GetParam();
    std::string path = FilesDir() + "/refused-" + r.name + ".tif";
    ASSERT_EQ(WriteRefusal(r.name, path), "");
    // Values no refusal records, to show what each one wrote.
    lastTag = 0xEEEE;
    lastValue = 0xDDDD;
    Delivery got = Deliver(path, 0, 0);
    EXPECT_EQ(got.fault, "");
    if (r.atFirstBand) {
        EXPECT_EQ(got.headerCode, 0);
        EXPECT_EQ(got.setupCode, 0);
        EXPECT_EQ(got.bandCode, r.code);
        EXPECT_EQ(got.failedBandRow, 0u);
        EXPECT_EQ(got.bands, 0u);
    } else {
        EXPECT_EQ(got.headerCode, r.code);
    }
    uint16_t wantTag = r.code == RE_BAD_TAG || r.code == RE_BAD_TAG_VALUE ? r.tag : 0xEEEE;
    uint16_t wantValue = r.code == RE_BAD_TAG_VALUE ? r.value : 0xDDDD;
    EXPECT_EQ(lastTag, wantTag);
    EXPECT_EQ(lastValue, wantValue);

    char text[512];
    int32_t length = ConvGetErrorString(r.code, "A.TIF", 0, text);
    EXPECT_EQ(std::string(text, length > 0 ? length : 0), r.message + "\rA.TIF");
    Totals().refusals++;
}

INSTANTIATE_TEST_SUITE_P(Matrix, Refused, ::testing::ValuesIn(Refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& tested) { return TestName(tested.param.name); });

// Every layout again as a BigTIFF file: with extended decoding, the bands
// equal libtiff's decoding of it and the bands of the classic twin, and the
// header fields are the twin's; without it, the file is not TIFF.
class BigTiff : public ::testing::TestWithParam<Layout> {};

TEST_P(BigTiff, BandsEqualTheClassicTwinsAndLibtiff) {
    const Layout& layout = GetParam();
    Layout classic = layout;
    classic.bigTiff = false;
    classic.name = layout.name.substr(0, layout.name.size() - 4);
    const std::string path = FilesDir() + "/" + layout.name + ".tif";
    const std::string twin = FilesDir() + "/" + classic.name + "-twin.tif";
    ASSERT_EQ(WriteLayout(layout, path), "");
    ASSERT_EQ(WriteLayout(classic, twin), "");
    {
        test::DecodingScope off(false);
        EXPECT_EQ(Deliver(path, 0, 0).headerCode, RE_NOT_TIFF);
    }
    test::DecodingScope on(true);
    // libtiff does not decode T.4 without EOLs, nor a RowsPerStrip that
    // disagrees with the offsets (see above): such a file is compared with
    // its classic twin only, which that test compares. The rest are mapped
    // as extended decoding delivers them (ReferenceBlackWhite).
    const bool libtiffReads = !(layout.compression == 3 && !layout.eols) && layout.storedRowsPerStrip == 0;
    Expected expected;
    if (libtiffReads) {
        ASSERT_EQ(ExpectedImage(path, 0, &expected, true), "");
    }
    Delivery first = Deliver(path, 0, 0);
    ASSERT_EQ(first.headerCode, 0);
    Totals().files++;
    for (uint32_t height : BandHeights(first.record.bandRows)) {
        Delivery got = height == 0 ? first : Deliver(path, 0, height);
        Delivery classicGot = Deliver(twin, 0, height);
        if (libtiffReads) {
            EXPECT_EQ(Compare(expected, got), "") << layout.name << ", bands of " << height;
        }
        ASSERT_EQ(classicGot.headerCode, 0);
        EXPECT_EQ(got.rows, classicGot.rows) << layout.name << ", bands of " << height;
        EXPECT_EQ(got.palette, classicGot.palette) << layout.name;
        EXPECT_EQ(got.record.bandRows, classicGot.record.bandRows) << layout.name;
        EXPECT_EQ(got.record.rowBytes, classicGot.record.rowBytes) << layout.name;
        Totals().conversions++;
        Totals().pixels += uint64_t(got.record.width) * got.record.height;
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, BigTiff, ::testing::ValuesIn(BigTiffLayouts(AcceptedLayouts(true))),
                         [](const ::testing::TestParamInfo<Layout>& tested) { return TestName(tested.param.name); });

// Every refusal as a BigTIFF file: with extended decoding the same code,
// tag, value and bands as the classic file with extended decoding (which
// reads some of them); without it, not TIFF.
TEST_P(Refused, TheSameAsBigTiff) {
    const Refusal& r = GetParam();
    std::string path = FilesDir() + "/refused-" + r.name + "-big.tif";
    std::string classic = FilesDir() + "/refused-" + r.name + "-classic.tif";
    ASSERT_EQ(WriteRefusal(r.name, path, true), "");
    ASSERT_EQ(WriteRefusal(r.name, classic), "");
    {
        test::DecodingScope off(false);
        EXPECT_EQ(Deliver(path, 0, 0).headerCode, RE_NOT_TIFF);
    }
    test::DecodingScope on(true);
    lastTag = 0xEEEE;
    lastValue = 0xDDDD;
    const Delivery want = Deliver(classic, 0, 0);
    const uint16_t wantTag = lastTag, wantValue = lastValue;
    lastTag = 0xEEEE;
    lastValue = 0xDDDD;
    Delivery got = Deliver(path, 0, 0);
    EXPECT_EQ(got.fault, "");
    EXPECT_EQ(got.headerCode, want.headerCode);
    EXPECT_EQ(got.bandCode, want.bandCode);
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(lastTag, wantTag);
    EXPECT_EQ(lastValue, wantValue);
    Totals().refusals++;
}

// The summary of what was compared, for the record of a run.
class Summary : public ::testing::Environment {
public:
    void TearDown() override {
        const Tally& t = Totals();
        std::printf(
            "interop: %u files, %u conversions, %llu pixels compared, %u refusals checked, %u images "
            "checked against libtiff's RGBA interface\n",
            t.files, t.conversions, static_cast<unsigned long long>(t.pixels), t.refusals, t.rgbaImages);
    }
};

}  // namespace
}  // namespace vt::interop

int main(int argc, char** argv) {
    // The messages are checked in English.
    setenv("LC_ALL", "C", 1);
    setenv("LANG", "C", 1);
    setenv("LC_MESSAGES", "C", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new vt::interop::Summary);
    return RUN_ALL_TESTS();
}
