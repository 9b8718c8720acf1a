// libtiff's sample images: for every image of every file, what the filter
// must do, derived from the file's fields (tiffinfo) and the acceptance
// rules: deliver the pixels libtiff decodes, or refuse with its code.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <dirent.h>
#include <set>

#include "base/failure.h"
#include "harness.h"
#include "host_scope.h"
#include "raised.h"

namespace vt::interop {
namespace {

// Both special codes share the field that otherwise holds a failure code, so the tests compare
// against them before they treat the code as a refusal.
constexpr int32_t kPixels = 0;
// libtiff does not decode this one-dimensional T.4 file without EOLs; the
// filter's rows are checked by encoding them again with libtiff.
constexpr int32_t kPixelsByReencoding = -1;

// A row names only the fields its code needs: {RE_BAD_TAG_VALUE, 259, 8} fills code, tag and
// value, while {RE_JPEG} leaves tag and value at 0. Those zeros are not expected results. For a
// code without a tag the tests require lastTag and lastValue to stay as they were preset.
struct Outcome {
    int32_t code;        // kPixels, kPixelsByReencoding or the failure code
    uint16_t tag = 0;    // lastTag for codes 26 and 27
    uint16_t value = 0;  // lastValue for code 27
    // When true, the header must be read with code 0 and the failure must come from the band that
    // starts at row 0; when false, the header itself must return the code.
    bool atFirstBand = false;
};

struct SampleFile {
    const char* name;
    // The position in the vector is the image index passed to the filter, and the size is the
    // image count the filter must report. The inner braces make one Outcome, the outer ones the
    // vector.
    std::vector<Outcome> images;  // one per directory of the chain
    const char* why;
};

// Tag 256 is ImageWidth. RE_BAD_TAG reports no value, so value keeps its default.
const Outcome kWidth1{RE_BAD_TAG, 256};

// Test names are made from the file names with punctuation replaced, so two rows must differ in
// more than punctuation. The order of the rows carries no meaning.
const SampleFile kSamples[] = {
    {"32bpp-None-jpeg.tiff", {{kPixels}}, "RGB, PackBits (the name notwithstanding), strips of 16 rows"},
    {"32bpp-None.tiff", {{kPixels}}, "RGB with associated alpha, uncompressed: alpha dropped"},
    {"custom_dir_EXIF_GPS.tiff", {kWidth1}, "1 x 1: ImageWidth below 3"},
    {"deflate-last-strip-extra-data.tiff", {{RE_BAD_TAG_VALUE, 259, 8}}, "Deflate"},
    {"logluv-3c-16b.tiff", {kWidth1}, "1 x 1, checked before its SGILog compression"},
    {"lzw-single-strip.tiff", {{kPixels}}, "bilevel WhiteIsZero 7795 x 3122, LZW, one strip"},
    {"minisblack-1c-16b.tiff", {{RE_BAD_TAG_VALUE, 258, 16}}, "16-bit samples"},
    {"minisblack-1c-8b.tiff", {{kPixels}}, "8-bit grey, uncompressed"},
    {"minisblack-2c-8b-alpha.tiff", {{kPixels}}, "grey and alpha in separate planes, PackBits: the grey plane"},
    {"miniswhite-1c-1b.tiff", {{kPixels}}, "bilevel WhiteIsZero, uncompressed: inverted"},
    {"ojpeg_chewey_subsamp21_multi_strip.tiff", {{RE_JPEG}}, "old-style JPEG"},
    {"ojpeg_single_strip_no_rowsperstrip.tiff", {{RE_JPEG}}, "old-style JPEG"},
    {"ojpeg_zackthecat_subsamp22_single_strip.tiff", {{RE_JPEG}}, "old-style JPEG in tiles"},
    {"palette-1c-1b.tiff", {{kPixels}}, "1-bit palette"},
    {"palette-1c-4b.tiff", {{kPixels}}, "4-bit palette"},
    {"palette-1c-8b.tiff", {{kPixels}}, "8-bit palette"},
    {"quad-lzw-compat.tiff", {{kPixels}}, "RGB in old-style LZW (least significant bit first), strips of 5 rows"},
    {"quad-tile.jpg.tiff", {{RE_BAD_TAG_VALUE, 259, 7}}, "JPEG (Compression 7) in tiles"},
    {"rgb-3c-16b.tiff", {{RE_BAD_TAG_VALUE, 258, 16}}, "16-bit RGB"},
    {"rgb-3c-8b.tiff", {{kPixels}}, "8-bit RGB, uncompressed"},
    {"test_float64_predictor2_be_lzw.tif", {{RE_BAD_TAG_VALUE, 258, 64}}, "64-bit floating point"},
    {"test_float64_predictor2_le_lzw.tif", {{RE_BAD_TAG_VALUE, 258, 64}}, "64-bit floating point"},
    {"test_ifd_loop_subifd.tif",
     {kWidth1, kWidth1, kWidth1, kWidth1, kWidth1},
     "five distinct directories, the last links back to the third; all 1 x 1"},
    {"test_ifd_loop_to_first.tif", {kWidth1, kWidth1}, "two directories, the second links to the first; 1 x 1"},
    {"test_ifd_loop_to_self.tif", {{kPixels}}, "one 20 x 20 grey directory linking to itself"},
    {"test_two_ifds.tif", {kWidth1, kWidth1}, "two 1 x 1 directories"},
    {"testfax3_bug54_1dnoEOL.tif", {{kPixelsByReencoding}}, "one-dimensional T.4 without EOLs, WhiteIsZero"},
    {"testfax3_bug_513.tiff", {{RE_BAD_TAG, 257}}, "T.4, 32 x 2: ImageLength below 3"},
    {"testfax4.tiff", {{RE_CCITT_2D}}, "CCITT T.6"},
    {"tiff_with_subifd_chain.tif", {{kPixels}, {kPixels}}, "two 1024 x 512 LZW grey images in 128 x 128 tiles"},
    {"webp_lossless_rgba_alpha_fully_opaque.tif", {{RE_BAD_TAG_VALUE, 259, 50001}}, "WebP"},
};

// Names the parameter in test output by its file.
void PrintTo(const SampleFile& s, std::ostream* os) {
    *os << s.name;
}

class Corpus : public ::testing::TestWithParam<SampleFile> {};

std::string Path(const char* name) {
    return test::SampleImagesDir() + "/" + name;
}

// Encodes the delivered rows again, strip by strip, as one-dimensional T.4
// without EOLs and RTC (black as 1, as libtiff wants it), and requires the
// bits to be those of the file: each row's code words are determined by
// its runs, so equal bits mean equal rows.
std::string CheckByReencoding(const std::string& path, const Delivery& got) {
    // The result is an empty string on success and a description of the first problem otherwise,
    // which lets the caller compare it with "".
    TIFF* in = TIFFOpen(path.c_str(), "r");
    if (!in) return "libtiff cannot open the file";
    uint32_t width = got.record.width, length = got.record.height, rps = 0;
    // The new file takes over the original's RowsPerStrip, so that strip s covers the same rows in
    // both files and can be compared on its own.
    TIFFGetField(in, TIFFTAG_ROWSPERSTRIP, &rps);
    // mkstemp creates the file and writes the chosen name over the X's, so this must be a writable
    // array. libtiff opens the file by name, hence the descriptor is closed at once.
    char scratch[] = "/tmp/vantorel-reencode-XXXXXX";
    int fd = mkstemp(scratch);
    close(fd);
    TIFF* out = TIFFOpen(scratch, "w");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    // Compression has to be set before Group3Options and the fax mode: libtiff knows those two
    // fields only once the CCITT codec has been selected.
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rps);
    // No option bits means one-dimensional coding and no fill bits before EOLs.
    TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, 0);
    // The fax mode is a libtiff pseudo-tag that steers the encoder and is not stored in the file.
    // Without it the T.4 encoder would add EOL codes, and no strip would match.
    TIFFSetField(out, TIFFTAG_FAXMODE, FAXMODE_NOEOL | FAXMODE_NORTC);
    std::string problem;
    uint32_t rowBytes = got.record.rowBytes;
    // The last strip may be short. With 100 rows and 30 rows per strip, the strips start at 0, 30,
    // 60 and 90, and the last one gets min(30, 10) = 10 rows.
    for (uint32_t s = 0; s * rps < length && problem.empty(); ++s) {
        uint32_t rows = std::min(rps, length - s * rps);
        // Rows lie one after another, rowBytes apart. libtiff reads the strip as rows of (width +
        // 7) / 8 bytes, so rowBytes must equal that. Widening to size_t before multiplying by
        // rowBytes keeps the byte offset from wrapping at 32 bits.
        std::vector<uint8_t> strip(got.rows.begin() + size_t(s) * rps * rowBytes,
                                   got.rows.begin() + size_t(s * rps + rows) * rowBytes);
        // Delivered rows have white as 1, while the file is declared MINISWHITE, so 0xF0 becomes
        // 0x0F. The strip is a copy, and got.rows stays as delivered for the caller.
        for (uint8_t& b : strip) b = static_cast<uint8_t>(~b);
        if (TIFFWriteEncodedStrip(out, s, strip.data(), static_cast<tmsize_t>(strip.size())) < 0)
            problem = "libtiff cannot encode strip " + std::to_string(s);
    }
    // Closing writes out the directory with the strip offsets and sizes; the file can't be read
    // back before that.
    TIFFClose(out);
    TIFF* again = TIFFOpen(scratch, "r");
    for (uint32_t s = 0; problem.empty() && s * rps < length; ++s) {
        // Raw reads return the code words undecoded. The original strip may be longer than the new
        // one, but not shorter: with 42 and 40 bytes, bytes 0 to 38 are compared, and byte 39 is
        // left out for its padding.
        std::vector<uint8_t> a(TIFFRawStripSize(in, s)), b(TIFFRawStripSize(again, s));
        TIFFReadRawStrip(in, s, a.data(), static_cast<tmsize_t>(a.size()));
        TIFFReadRawStrip(again, s, b.data(), static_cast<tmsize_t>(b.size()));
        // The last byte of the new strip is padded with 0 bits.
        if (b.empty() || b.size() > a.size() || !std::equal(b.begin(), b.end() - 1, a.begin()))
            problem = "strip " + std::to_string(s) + " encodes differently";
    }
    if (again) TIFFClose(again);
    TIFFClose(in);
    // Nothing returns between mkstemp and here, so the scratch file is removed after a failure
    // too.
    unlink(scratch);
    return problem;
}

TEST_P(Corpus, EveryImageAsItsFieldsSay) {
    const SampleFile& sample = GetParam();
    std::string path = Path(sample.name);
    ASSERT_EQ(access(path.c_str(), R_OK), 0) << "no " << path;

    // The count is taken through a descriptor, so the stream has to stay open until
    // RDGetImageCount has returned.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint16_t count = 0, second = 0xBEEF;
    ASSERT_EQ(RDGetImageCount(static_cast<uint32_t>(fileno(f)), 0, &count, &second), 0);
    std::fclose(f);
    // This must stop the test, since the loop below indexes images up to count.
    ASSERT_EQ(count, sample.images.size()) << sample.why;

    for (uint16_t index = 0; index < count; ++index) {
        const Outcome& want = sample.images[index];
        SCOPED_TRACE("image " + std::to_string(index) + ": " + sample.why);
        if (want.code == kPixels) {
            Expected expected;
            // A non-empty result says why there is no reference picture, and comparing bands
            // without one would be pointless.
            ASSERT_EQ(ExpectedImage(path, index, &expected), "");
            ASSERT_EQ(ExpectBandsEqual(path, expected, sample.name, index).headerCode, 0);
            continue;
        }
        if (want.code == kPixelsByReencoding) {
            // This delivery is the reference for the other band heights. Height 0 in the list
            // reuses it instead of delivering the image again.
            Delivery first = Deliver(path, index, 0);
            ASSERT_EQ(first.headerCode, 0);
            for (uint32_t height : BandHeights(first.record.bandRows)) {
                Delivery got = height == 0 ? first : Deliver(path, index, height);
                EXPECT_EQ(got.bandCode, 0);
                EXPECT_EQ(got.fault, "");
                EXPECT_EQ(got.rows, first.rows) << "bands of " << height;
            }
            // Equal rows at each height show only that the deliveries agree. Checking the first
            // against the file's own code words extends the proof to the others.
            EXPECT_EQ(CheckByReencoding(path, first), "");
            continue;
        }
        // These globals outlive a delivery, so they are preset before each refusal. RE_BAD_TAG
        // must change only lastTag, leaving 0xDDDD in lastValue; RE_CCITT_2D must leave both
        // presets alone.
        lastTag = 0xEEEE;
        lastValue = 0xDDDD;
        Delivery got = Deliver(path, index, 0);
        EXPECT_EQ(got.fault, "");
        if (want.atFirstBand) {
            EXPECT_EQ(got.headerCode, 0);
            EXPECT_EQ(got.bandCode, want.code);
            EXPECT_EQ(got.failedBandRow, 0u);
        } else {
            EXPECT_EQ(got.headerCode, want.code);
        }
        EXPECT_EQ(lastTag, want.code == RE_BAD_TAG || want.code == RE_BAD_TAG_VALUE ? want.tag : 0xEEEE);
        EXPECT_EQ(lastValue, want.code == RE_BAD_TAG_VALUE ? want.value : 0xDDDD);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, Corpus, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<SampleFile>& tested) {
                             // googletest accepts only letters, digits and underscores here, and
                             // names must be unique: quad-tile.jpg.tiff becomes
                             // quad_tile_jpg_tiff. The cast is needed because isalnum is undefined
                             // for negative char values.
                             std::string name = tested.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The 16-bit samples the standard set refuses (above), read with extended
// decoding: libtiff's decoding, high bytes.
TEST(CorpusExtended, SixteenBitSamplesEqualLibtiffsHighBytes) {
    test::DecodingScope on(true);
    // kSamples expects these two files to be refused for BitsPerSample 16, so the pair of tests
    // pins down both settings.
    for (const char* name : {"minisblack-1c-16b.tiff", "rgb-3c-16b.tiff"}) {
        SCOPED_TRACE(name);
        const std::string path = Path(name);
        Expected expected;
        ASSERT_EQ(ExpectedImage(path, 0, &expected), "");
        ExpectBandsEqual(path, expected, name);
    }
}

// The files only extended decoding reads give libtiff's picture with it on.
// testfax4.tiff, a Group 4 page from ImageGear, codes rows against changes
// that runs of no pixels make in the row above.
TEST(CorpusExtended, GroupFourPageAsLibtiffDecodesIt) {
    // The same page must fail with RE_CCITT_2D in kSamples, where no scope turns extended decoding
    // on.
    test::DecodingScope on(true);
    const std::string path = Path("testfax4.tiff");
    Expected expected;
    ASSERT_EQ(ExpectedImage(path, 0, &expected), "");
    ExpectBandsEqual(path, expected, "testfax4.tiff");
}

// Files written by the general tools of a Debian system (tests/data/writers,
// where the README gives each one's program, version and command): one
// image each, its outcome with extended decoding off and on.
struct WriterFile {
    const char* name;
    // One Outcome per setting is enough, as ExpectOutcome insists on exactly one image in files
    // that can be counted.
    Outcome off, on;
    const char* why;
};

// In each row the off outcome is a refusal and the on outcome is the picture. Tags 258 and 259 are
// BitsPerSample and Compression.
const WriterFile kWriterFiles[] = {
    {"gdal-bigtiff-deflate-tiles.tif", {RE_NOT_TIFF}, {kPixels}, "BigTIFF, Deflate in 32 x 32 tiles"},
    {"gdal-blackiszero-g4.tif",
     {RE_CCITT_2D},
     {kPixels},
     "Group 4 marked BlackIsZero: black as 0 from the codes, as every CCITT image"},
    {"gdal-grey16-lzw-tiles.tif",
     {RE_BAD_TAG_VALUE, 258, 16},
     {kPixels},
     "16-bit grey in LZW tiles, 70 wide: the last tile column is 6 of 16 pixels (libtiff's RGBA "
     "interface misplaces its rows; its tile decoding is the reference)"},
    {"gdal-grey2.tif", {RE_BAD_TAG_VALUE, 258, 2}, {kPixels}, "2-bit grey, uncompressed"},
    {"gdal-ycbcr-jpeg-tiles.tif",
     {RE_BAD_TAG_VALUE, 259, 7},
     {kPixels},
     "YCbCr JPEG with JPEGTables in 16 x 16 tiles, ReferenceBlackWhite"},
    {"gs-tiffg32d.tif", {RE_CCITT_2D}, {kPixels}, "two-dimensional T.4 with fill bits before each EOL"},
    {"magick-cmyk-jpeg.tif", {RE_BAD_TAG_VALUE, 259, 7}, {kPixels}, "CMYK JPEG, Adobe-inverted"},
    {"magick-lab-jpeg.tif", {RE_BAD_TAG_VALUE, 259, 7}, {kPixels}, "CIE L*a*b* coded as JPEG components"},
    {"pamtotiff-g3-2d.tif",
     {RE_CCITT_2D},
     {kPixels},
     "two-dimensional T.4 without fill bits, RowsPerStrip beyond the image"},
};

// googletest finds this overload by the argument's namespace; without it a failing parameter would
// be printed as raw bytes.
void PrintTo(const WriterFile& s, std::ostream* os) {
    *os << s.name;
}

class WriterCorpus : public ::testing::TestWithParam<WriterFile> {};

// A refusal as `want` says, or, for kPixels, libtiff's decoding at every
// band height.
void ExpectOutcome(const std::string& path, const Outcome& want, bool extended) {
    FILE* f = std::fopen(path.c_str(), "rb");
    // A failed ASSERT leaves only this function, not the calling test, so a failure with decoding
    // off does not keep the other setting from being checked.
    ASSERT_NE(f, nullptr);
    uint16_t count = 0, second = 0xBEEF;
    const int32_t counted = RDGetImageCount(static_cast<uint32_t>(fileno(f)), 0, &count, &second);
    std::fclose(f);
    // This refusal already comes from counting the images, so there is no image to deliver and no
    // tag to compare.
    if (want.code == RE_NOT_TIFF) {
        EXPECT_EQ(counted, RE_NOT_TIFF);
        return;
    }
    ASSERT_EQ(counted, 0);
    ASSERT_EQ(count, 1);
    if (want.code == kPixels) {
        Expected expected;
        // The flag goes to the reference side only. The filter's setting comes from the caller's
        // DecodingScope, and the two must agree.
        ASSERT_EQ(ExpectedImage(path, 0, &expected, extended), "");
        EXPECT_EQ(ExpectBandsEqual(path, expected, path).headerCode, 0);
        return;
    }
    // Preset as in the Corpus test, so that a stale or unwanted tag or value shows up.
    lastTag = 0xEEEE;
    lastValue = 0xDDDD;
    Delivery got = Deliver(path, 0, 0);
    EXPECT_EQ(got.fault, "");
    EXPECT_EQ(got.headerCode, want.code);
    EXPECT_EQ(lastTag, want.code == RE_BAD_TAG || want.code == RE_BAD_TAG_VALUE ? want.tag : 0xEEEE);
    EXPECT_EQ(lastValue, want.code == RE_BAD_TAG_VALUE ? want.value : 0xDDDD);
}

TEST_P(WriterCorpus, OutcomeWithExtendedDecodingOffAndOn) {
    const WriterFile& sample = GetParam();
    const std::string path = std::string(VT_WRITERS_DIR) + "/" + sample.name;
    ASSERT_EQ(access(path.c_str(), R_OK), 0) << "no " << path;
    SCOPED_TRACE(sample.why);
    {
        // The inner block ends both the trace and the off scope before the on scope begins, so the
        // two settings never nest.
        SCOPED_TRACE("extended decoding off");
        test::DecodingScope off(false);
        ExpectOutcome(path, sample.off, false);
    }
    SCOPED_TRACE("extended decoding on");
    test::DecodingScope on(true);
    ExpectOutcome(path, sample.on, true);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterCorpus, ::testing::ValuesIn(kWriterFiles),
                         [](const ::testing::TestParamInfo<WriterFile>& tested) {
                             // Same naming rule as for the sample files: gs-tiffg32d.tif becomes
                             // gs_tiffg32d_tif.
                             std::string name = tested.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The table covers the folder: a new sample file needs its outcome.
void ExpectEveryFileListed(const std::string& dir, const std::set<std::string>& listed) {
    // Only files without a row are found here. The opposite case, a row without a file, fails at
    // the access check of the parameterized tests.
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    while (dirent* e = readdir(d)) {
        // Copied because the next readdir call may overwrite the entry.
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        EXPECT_TRUE(listed.count(name)) << name << " has no expected outcome";
    }
    closedir(d);
}

TEST(CorpusTable, NamesEveryFileOfTheFolder) {
    // Each folder is checked against its own table, so a file listed in the wrong table is still
    // reported.
    std::set<std::string> listed;
    for (const SampleFile& s : kSamples) listed.insert(s.name);
    ExpectEveryFileListed(test::SampleImagesDir(), listed);
    std::set<std::string> writers;
    for (const WriterFile& s : kWriterFiles) writers.insert(s.name);
    ExpectEveryFileListed(VT_WRITERS_DIR, writers);
}

}  // namespace
}  // namespace vt::interop
