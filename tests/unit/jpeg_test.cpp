// The JPEG decoder on the forms libtiff does not write (complete streams per
// strip, Adobe CMYK, progressive and restart-marked streams, the old style's
// JPEGInterchangeFormat), checked against libjpeg's own decoding; the
// refusals with the switch on and off; malformed streams, each ending in a
// code with nothing printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "band_conversion.h"
#include "host_scope.h"
#include "jpeg_files.h"
#include "tiff_builder.h"
#include "vantorel.h"

extern "C" {
#include <jpeglib.h>
}

namespace vt {
namespace {

using test::JpegImage;

JpegImage Image(uint32_t width, uint32_t height, int components, int inSpace, int streamSpace, int h = 1, int v = 1) {
    return test::PatternImage(width, height, components, inSpace, streamSpace, h, v, width + height);
}

// The filter's CMYK conversion, as its documentation gives it.
void CmykToRgb(const uint8_t* cmyk, uint8_t* rgb) {
    // The product reaches at most 255 * 255 = 65025, so it fits an int, and the division drops the
    // fraction: with cmyk[3] = 51 and cmyk[k] = 51 the result is 204 * 204 / 255 = 163. Rounding
    // instead would differ from the bytes the tests compare exactly.
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>((255 - cmyk[3]) * (255 - cmyk[k]) / 255);
}

// What libjpeg decodes from each strip's stream, as the filter must
// deliver it: RGB for YCbCr, plain CMYK from Adobe's inverted samples
// turned into RGB, grey as it is.
std::vector<uint8_t> ExpectedStrips(const JpegImage& image, uint32_t rowsPerStrip, bool adobe) {
    std::vector<uint8_t> out;
    // Each strip is encoded and decoded by itself, because JPEG is lossy and a single stream for
    // the whole image could give other pixels near the strip borders. The last strip takes the
    // rows that are left: 45 rows at 16 per strip make strips of 16, 16 and 13.
    for (uint32_t y = 0; y < image.height; y += rowsPerStrip) {
        const std::vector<uint8_t> stream = test::EncodeJpeg(
            test::JpegRows(image, y, std::min(rowsPerStrip, image.height - y)));
        if (adobe) {
            // CMYK output is asked of libjpeg for YCCK streams as well, so both Adobe cases reach
            // the loop below as four inverted samples per pixel.
            std::vector<uint8_t> cmyk = test::DecodeJpeg(stream, image.streamSpace, JCS_CMYK);
            for (size_t i = 0; i < cmyk.size(); i += 4) {
                // The ~ operator works on an int, so each complement must be cut back to 8 bits: a
                // stored 0x00 becomes 0xFF, full ink. CmykToRgb expects samples in this plain
                // sense.
                uint8_t plain[4] = {uint8_t(~cmyk[i]), uint8_t(~cmyk[i + 1]), uint8_t(~cmyk[i + 2]),
                                    uint8_t(~cmyk[i + 3])};
                uint8_t rgb[3];
                CmykToRgb(plain, rgb);
                out.insert(out.end(), rgb, rgb + 3);
            }
        } else {
            // The same unknown space on both sides makes libjpeg hand the samples over
            // unconverted. The RGB case needs this, since libjpeg could otherwise take three
            // components for YCbCr and convert them.
            const int outSpace = image.streamSpace == JCS_YCbCr ? JCS_RGB
                                 : image.components == 1        ? JCS_GRAYSCALE
                                                                : JCS_UNKNOWN;
            const int streamSpace = image.streamSpace == JCS_YCbCr || image.components == 1 ? image.streamSpace
                                                                                            : JCS_UNKNOWN;
            const std::vector<uint8_t> rows = test::DecodeJpeg(stream, streamSpace, outSpace);
            out.insert(out.end(), rows.begin(), rows.end());
        }
    }
    return out;
}

// One row of the table in the next test. photometric and rowsPerStrip go into the TIFF file, and
// adobe picks the branch of ExpectedStrips, so it must be true for the four-component images.
struct StripCase {
    const char* name;
    JpegImage image;
    uint16_t photometric;
    uint32_t rowsPerStrip;
    bool adobe;
};

TEST(Jpeg, CompleteStreamsPerStripEqualLibjpeg) {
    // Progressive coding and restart markers are set on the finished image, as Image() takes no
    // arguments for them. The fields must be set before the table below copies the images.
    JpegImage progressive = Image(77, 41, 3, JCS_RGB, JCS_YCbCr, 2, 2);
    progressive.progressive = true;
    JpegImage restarts = Image(90, 50, 3, JCS_RGB, JCS_YCbCr, 2, 1);
    restarts.restartRows = 1;
    const StripCase cases[] = {
        {"ycbcr 2x2", Image(101, 45, 3, JCS_RGB, JCS_YCbCr, 2, 2), 6, 16, false},
        {"ycbcr 1x2, one strip", Image(33, 27, 3, JCS_RGB, JCS_YCbCr, 1, 2), 6, 27, false},
        {"ycbcr progressive", progressive, 6, 32, false},
        {"ycbcr restart markers", restarts, 6, 24, false},
        {"grey", Image(50, 30, 1, JCS_GRAYSCALE, JCS_GRAYSCALE), 1, 8, false},
        {"rgb unconverted", Image(40, 20, 3, JCS_RGB, JCS_RGB), 2, 8, false},
        {"adobe cmyk", Image(45, 22, 4, JCS_CMYK, JCS_CMYK), 5, 16, true},
        {"adobe ycck", Image(45, 22, 4, JCS_CMYK, JCS_YCCK), 5, 16, true},
    };
    test::DecodingScope on(true);
    for (const StripCase& c : cases) {
        // The byte order concerns the TIFF structure; a JPEG stream has its own fixed order, so
        // the expected pixels are the same for both.
        for (bool motorola : {false, true}) {
            const std::vector<uint8_t> file = test::JpegStripsFile(c.image, c.photometric, c.rowsPerStrip, motorola);
            const std::vector<uint8_t> expected = ExpectedStrips(c.image, c.rowsPerStrip, c.adobe);
            // Without this check, an empty expectation would equal an empty result and the case
            // would pass without testing a pixel.
            ASSERT_FALSE(expected.empty()) << c.name;
            // Bands of 7 rows do not divide the strips evenly, so the decoder has to stop inside a
            // strip and go on in the next call: a strip of 16 rows is delivered as 7, 7 and 2.
            for (uint32_t bands : {0u, 1u, 7u}) {
                test::Conversion got = test::Convert(file, bands);
                ASSERT_EQ(got.header, 0) << c.name;
                ASSERT_EQ(got.setup, 0) << c.name;
                ASSERT_EQ(got.band, 0) << c.name << ", bands of " << bands;
                EXPECT_TRUE(got.guardsIntact) << c.name;
                // The vectors are compared inside the macro's argument so that a failure prints
                // true or false and not thousands of bytes; the 101 x 45 image alone has 13635.
                EXPECT_EQ(got.rows == expected, true) << c.name << ", bands of " << bands;
            }
        }
    }
}

TEST(Jpeg, OldStyleInterchangeFormatEqualsLibjpeg) {
    const JpegImage images[] = {
        Image(101, 45, 3, JCS_RGB, JCS_YCbCr, 2, 2),
        Image(64, 30, 3, JCS_RGB, JCS_YCbCr, 2, 1),
        Image(35, 19, 1, JCS_GRAYSCALE, JCS_GRAYSCALE),
    };
    test::DecodingScope on(true);
    for (const JpegImage& image : images) {
        const std::vector<uint8_t> stream = test::EncodeJpeg(image);
        const bool grey = image.components == 1;
        // Here one stream holds the whole image, so a single decode gives the expected rows and
        // ExpectedStrips, which encodes every strip anew, does not apply.
        const std::vector<uint8_t> expected = test::DecodeJpeg(stream, image.streamSpace,
                                                               grey ? JCS_GRAYSCALE : JCS_RGB);
        for (bool motorola : {false, true}) {
            test::Conversion got = test::Convert(test::OldStyleJpegFile(image, 8, motorola), 5);
            ASSERT_EQ(got.header, 0);
            ASSERT_EQ(got.band, 0);
            EXPECT_EQ(got.rows == expected, true) << image.width << "x" << image.height;
        }
    }
}

TEST(Jpeg, OldStyleRefusedAsBeforeWithTheSwitchOff) {
    const std::vector<uint8_t> file = test::OldStyleJpegFile(Image(40, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2), 8);
    test::DecodingScope off(false);
    // The refusal must come from reading the header, before any band is asked for. The test above
    // converts files from the same builder with the switch on.
    EXPECT_EQ(test::Convert(file, 0).header, RE_JPEG);
}

// Old-style layouts other than a whole-image JPEGInterchangeFormat keep
// their refusal with the switch on.
TEST(Jpeg, OtherOldStyleLayoutsStayRefused) {
    const JpegImage image = Image(40, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2);
    const std::vector<uint8_t> stream = test::EncodeJpeg(image);
    const uint32_t whole = static_cast<uint32_t>(stream.size());
    // Builds a 40 x 16 file around one stream. stripAfter moves the strip's start into the stream
    // and shortens its byte count by as much, so the strip still ends where the stream does; it
    // must not exceed the stream's size, or the unsigned subtraction wraps.
    auto file = [&](uint16_t proc, bool interchange, uint16_t planar, uint32_t length, uint32_t stripAfter) {
        test::TiffBuilder b;
        const uint32_t at = b.AddData(stream);
        b.Directory().Short(256, 40).Short(257, 16).Entry(258, 3, {8, 8, 8}).Short(259, 6).Short(262, 6);
        b.Long(273, at + stripAfter).Short(277, 3).Short(278, 16).Long(279, whole - stripAfter);
        b.Short(284, planar).Short(512, proc);
        if (interchange) b.Long(513, at).Long(514, length);
        return b.Build();
    };
    test::DecodingScope on(true);
    // The first two calls are accepted and serve as controls. Each refused call below differs from
    // one of them in a single argument, so the refusal can be put down to that argument; the one
    // with length 300 is to be set against the second control.
    EXPECT_EQ(test::Convert(file(1, true, 1, whole, 0), 0).band, 0);
    EXPECT_EQ(test::Convert(file(1, true, 1, whole, 300), 0).band, 0);         // the strip inside the stream
    EXPECT_EQ(test::Convert(file(1, false, 1, whole, 0), 0).header, RE_JPEG);  // tables in JPEGQTables and friends
    EXPECT_EQ(test::Convert(file(1, true, 1, 300, 300), 0).header, RE_JPEG);   // the header there, the data in strips
    EXPECT_EQ(test::Convert(file(1, true, 1, 0, 0), 0).header, RE_JPEG);       // no JPEGInterchangeFormatLength
    EXPECT_EQ(test::Convert(file(14, true, 1, whole, 0), 0).header, RE_JPEG);  // lossless
    EXPECT_EQ(test::Convert(file(1, true, 2, whole, 0), 0).header, RE_JPEG);   // separate planes
}

// Strips whose stream is replaced by what `change` makes of it.
std::vector<uint8_t> ChangedStrips(const std::function<void(std::vector<uint8_t>&)>& change, uint32_t width = 48,
                                   uint32_t height = 16) {
    // The stream stays 48 x 16 whatever the arguments are: width and height reach just the TIFF
    // tags. That is how the cases with 50 columns or 20 rows make the tags and the stream
    // disagree.
    const JpegImage image = Image(48, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2);
    std::vector<uint8_t> stream = test::EncodeJpeg(image);
    // The change must come before AddData and before the byte count is taken from the stream, so
    // that the tags describe the changed bytes even if their number is different.
    change(stream);
    test::TiffBuilder b;
    const uint32_t at = b.AddData(stream);
    b.Directory().Short(256, width).Short(257, height).Entry(258, 3, {8, 8, 8}).Short(259, 7).Short(262, 6);
    b.Long(273, at).Short(277, 3).Short(278, height).Long(279, static_cast<uint32_t>(stream.size()));
    b.Entry(530, 3, {2, 2});
    return b.Build();
}

// A strip whose stream is the file's last bytes, cut in half.
std::vector<uint8_t> StreamAtTheEnd() {
    const JpegImage image = Image(48, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2);
    std::vector<uint8_t> stream = test::EncodeJpeg(image);
    // The byte count tag is written from the halved size, so the strip lies wholly within the
    // file. What is missing is the rest of the JPEG data, and the decoder meets the file's end
    // while it still needs rows.
    stream.resize(stream.size() / 2);
    auto build = [&](uint32_t at) {
        test::TiffBuilder b;
        b.Directory().Short(256, 48).Short(257, 16).Entry(258, 3, {8, 8, 8}).Short(259, 7).Short(262, 6);
        b.Long(273, at).Short(277, 3).Short(278, 16).Long(279, static_cast<uint32_t>(stream.size()));
        b.Entry(530, 3, {2, 2});
        return b.Build();
    };
    // The first build just measures the file, the second stores that size as the strip's offset.
    // This works because the offset is a LONG of four bytes whatever its value, so both builds
    // have the same length and the appended stream starts exactly there.
    std::vector<uint8_t> file = build(static_cast<uint32_t>(build(0).size()));
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// Finds the first 0xFF byte followed by the given marker byte, without walking the segments. The
// result 0 also means not found, which is unambiguous for the markers sought here, as a JPEG
// stream begins with FF D8.
size_t MarkerAt(const std::vector<uint8_t>& s, uint8_t marker) {
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == marker) return i;
    return 0;
}

// libjpeg's messages would go to the standard error stream: it is a file
// here while the conversions run, and must stay empty.
class StandardErrorToFile {
public:
    // The flush sends text already buffered to the real standard error. Replacing descriptor 2
    // itself, and not just the stderr object, also catches code that writes to the descriptor
    // directly.
    StandardErrorToFile() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    // The order matters: buffered text has to go to the temporary file before descriptor 2 is put
    // back, or it would appear on the real standard error. The saved copy is closed last of the
    // descriptors, and fclose also deletes the temporary file.
    ~StandardErrorToFile() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::fclose(file_);
    }
    // Gives the number of bytes caught so far. The flush comes first, since text still in the
    // buffer would not count towards the file's size.
    long Written() {
        std::fflush(stderr);
        return static_cast<long>(lseek(fileno(file_), 0, SEEK_END));
    }

private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

TEST(Jpeg, MalformedStreamsEndInCodesSilently) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int32_t band;  // the first band's code
    };
    const Case cases[] = {
        {"not a stream", ChangedStrips([](std::vector<uint8_t>& s) { std::fill(s.begin(), s.end(), 0x42); }),
         RE_JPEG_DATA},
        {"no quantisation tables", ChangedStrips([](std::vector<uint8_t>& s) {
             // Renaming FF DB to FF FE keeps the segment's length field, so a decoder steps over
             // the tables as a comment. Each pass removes the marker it found, so the search ends
             // with 0 and the loop stops.
             for (size_t dqt; (dqt = MarkerAt(s, 0xDB)) != 0;) s[dqt + 1] = 0xFE;  // comments now
         }),
         RE_JPEG_DATA},
        {"narrower than the image", ChangedStrips([](std::vector<uint8_t>&) {}, 50, 16), RE_JPEG_DATA},
        {"fewer rows than the strip", ChangedStrips([](std::vector<uint8_t>&) {}, 48, 20), RE_JPEG_DATA},
        {"two components", ChangedStrips([](std::vector<uint8_t>& s) { s[MarkerAt(s, 0xC0) + 9] = 2; }), RE_JPEG_DATA},
        {"12-bit samples", ChangedStrips([](std::vector<uint8_t>& s) { s[MarkerAt(s, 0xC0) + 4] = 12; }), RE_JPEG_DATA},
        {"cut by the file's end", StreamAtTheEnd(), RE_EOF},
        {"entropy data scrambled", ChangedStrips([](std::vector<uint8_t>& s) {
             // The scan header of three components takes 14 bytes with its marker, so an offset of
             // 20 lies in the entropy data. The bound spares the last two bytes, the end marker.
             // Multiplying can create new 0xFF bytes, as 73 * 7 = 511 leaves 255.
             for (size_t i = MarkerAt(s, 0xDA) + 20; i + 2 < s.size(); i += 3) s[i] = static_cast<uint8_t>(s[i] * 7);
         }),
         0},
    };
    test::DecodingScope on(true);
    // The capture starts after the table is built, so output from encoding the streams would not
    // be counted, just that of the conversions.
    StandardErrorToFile capture;
    for (const Case& c : cases) {
        test::Conversion got = test::Convert(c.file, 0);
        EXPECT_EQ(got.header, 0) << c.name;
        EXPECT_EQ(got.setup, 0) << c.name;
        // For the scrambled data, 0 in the table means that either outcome will do: damaged
        // entropy data may still decode to some pixels, or be refused.
        if (c.band == 0) EXPECT_TRUE(got.band == 0 || got.band == RE_JPEG_DATA) << c.name << ": " << got.band;
        else EXPECT_EQ(got.band, c.band) << c.name;
        EXPECT_TRUE(got.guardsIntact) << c.name;
    }
    EXPECT_EQ(capture.Written(), 0);
}

TEST(Jpeg, WholeImageBuffersBeyondTheBoundAreOutOfMemory) {
    // A progressive grey stream claiming 32752 x 32752 pixels: its coefficients
    // would take gigabytes before a row is decoded.
    JpegImage image = Image(16, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE);
    image.progressive = true;
    std::vector<uint8_t> stream = test::EncodeJpeg(image);
    // FF C2 opens the frame header of a progressive stream. The check for 0 matters, because the
    // writes below would otherwise change unrelated bytes.
    const size_t sof = MarkerAt(stream, 0xC2);
    ASSERT_GT(sof, 0u);
    // The height stands 5 bytes and the width 7 bytes after the marker's start, each with its high
    // byte first: 32752 is 0x7FF0, stored as 7F F0. At two bytes per coefficient, 32752 * 32752 of
    // them take about 2.1 GB.
    for (size_t at : {sof + 5, sof + 7}) {
        stream[at] = 32752 >> 8;
        stream[at + 1] = 32752 & 0xFF;
    }
    test::TiffBuilder b;
    const uint32_t at = b.AddData(stream);
    b.Directory().Short(256, 32752).Short(257, 32752).Short(258, 8).Short(259, 7).Short(262, 1);
    b.Long(273, at).Short(277, 1).Short(278, 32752).Long(279, static_cast<uint32_t>(stream.size()));
    test::DecodingScope on(true);
    // The filter's functions are called one by one here, in the order they need: the header, the
    // setup, then a band. Both first steps must succeed, which shows that the memory limit is met
    // when the band is read.
    RDConvRecord record{};
    test::TempFile f(b.Build());
    record.fileHandle = f.handle();
    uint8_t palette[768];
    record.palette = palette;
    ASSERT_EQ(RDReadHeader(&record, 0, 0), 0);
    ASSERT_EQ(RDSetupReading(&record), 0);
    // The buffer can be sized just after the setup, from the record's own figures. The cast widens
    // the product before it is multiplied.
    std::vector<uint8_t> band(size_t(record.bandRows) * record.rowBytes);
    record.bandFirstRow = 0;
    record.bandRowCount = record.bandRows;
    EXPECT_EQ(RDReadBand(&record, band.data()), RE_NO_MEMORY);
    RDCleanUp(&record);
}

TEST(Jpeg, SummaryNamesJpegOnlyWithTheSwitchOn) {
    const std::vector<uint8_t> file = ChangedStrips([](std::vector<uint8_t>&) {});
    test::TempFile f(file);
    RDImageInfo info{};
    {
        test::DecodingScope off(false);
        ASSERT_EQ(RDGetImageInfo(f.handle(), 0, 0, &info), 0);
        // The next call fills the same info again, so the summary made with the switch off is
        // copied first.
        RDImageInfo before = info;
        test::DecodingScope on(true);
        ASSERT_EQ(RDGetImageInfo(f.handle(), 0, 0, &info), 0);
        EXPECT_NE(std::string(before.compressionName), std::string(info.compressionName));
        EXPECT_EQ(std::string(info.compressionName), "JPEG");
    }
}

}  // namespace
}  // namespace vt
