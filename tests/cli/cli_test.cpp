// The vantorel tool run as a user runs it: exit statuses, messages in both
// languages, PNG and raw output compared with the rows the filter delivers
// when its exports are called directly, and no half-written output.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_support.h"
#include "image_writer.h"
#include "raised.h"
#include "tiff_builder.h"

namespace cli_test {
namespace {

using vt::test::ImageLayout;
using vt::test::TiffBuilder;

// The tests only read this file. The tool prints a path as it was given, so the same string also
// appears in the expected output.
const std::string kSample = VT_SAMPLE_TIF;

// A file holding one built image, in `dir`.
std::string WriteLayout(const TempDir& dir, const std::string& name, const ImageLayout& layout, uint32_t seed = 7) {
    const auto pixels = vt::test::MakePixels(layout, seed);
    const std::string path = dir / name;
    WriteFile(path, vt::test::WriteImage(layout, pixels));
    return path;
}

// A directory whose strip lies beyond the end of the file: the header is
// accepted and the first band fails with the end of the file.
std::vector<uint8_t> StripBeyondEnd(uint16_t compression) {
    // Tags 256 and 257 give 16 x 16 pixels, 258 and 277 one sample of 8 bits, and 278 puts all 16
    // rows in one strip. Its 256 bytes (tag 279) are claimed at offset 1000000 (tag 273). The
    // failure is thus in strip 0, rows 0 to 15, as the messages expected below say.
    TiffBuilder b;
    b.Directory().Short(256, 16).Short(257, 16).Short(258, 8).Short(259, compression).Short(262, 1);
    b.Long(273, 1000000).Short(277, 1).Short(278, 16).Long(279, 256);
    return b.Build();
}

// An image with Compression 34712 (JPEG 2000), which the filter refuses by
// value in every mode.
std::vector<uint8_t> UnreadCompression() {
    // Apart from tag 259 this is the same plain 16 x 16 grey image with a small strip offset, so
    // the compression value is what decides the refusal. The messages show it in hexadecimal too:
    // 34712 is 8798h.
    TiffBuilder b;
    b.Directory().Short(256, 16).Short(257, 16).Short(258, 8).Short(259, 34712).Short(262, 1);
    b.Long(273, 8).Short(277, 1).Short(278, 16).Long(279, 256);
    return b.Build();
}

// The locale of this process, whose filter gives the expected messages.
std::map<std::string, std::string> SameLocaleAsThisProcess() {
    // RunProgram sets LANG to C and drops the LC variables before it applies this map. A variable
    // unset here is passed as an empty value, which removes it in the child too; leaving LANG out
    // would let LANG=C stand and could give messages in another language than this process.
    std::map<std::string, std::string> env;
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"}) {
        const char* value = std::getenv(name);
        env[name] = value ? value : "";
    }
    return env;
}

// The PNG's rows hold the pixels of each delivered row. The bits behind the
// last pixel of a row are padding in both and are not compared.
void ExpectRowsEqual(const PngImage& png, const Delivered& d) {
    ASSERT_EQ(png.rows.size(), d.rows.size());
    // A PNG row must have exactly pixelBytes bytes, while a delivered row may be longer. For 37
    // pixels of 1 bit that is 5 bytes; 37 % 8 is 5, and 0xFF00 >> 5 cut to a byte is 0xF8, which
    // keeps the five bits in use. With 24 bits a pixel the rows end on a whole byte and the mask
    // is 0xFF.
    const size_t pixelBits = size_t{d.record.width} * d.record.bitsPerPixel;
    const size_t pixelBytes = (pixelBits + 7) / 8;
    const uint8_t lastMask = pixelBits % 8 ? static_cast<uint8_t>(0xFF00 >> (pixelBits % 8)) : 0xFF;
    for (size_t y = 0; y < d.rows.size(); ++y) {
        ASSERT_EQ(png.rows[y].size(), pixelBytes) << "row " << y;
        ASSERT_TRUE(std::equal(png.rows[y].begin(), png.rows[y].end() - 1, d.rows[y].begin())) << "row " << y;
        ASSERT_EQ(png.rows[y].back() & lastMask, d.rows[y][pixelBytes - 1] & lastMask) << "row " << y;
    }
}

// ---- The command line ---------------------------------------------------------

TEST(CliUsage, WrongCommandLinesExitTwoWithTheUsage) {
    // Covers, among others, a missing or unknown command, no file, an option of another command,
    // an option without its value, an unusable image number and a repeated -o. The last line would
    // send both the JSON and the PNG to standard output. The files need not exist: a wrong command
    // line gives 2, while a file that cannot be opened gives 1.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", "a.tif"},
        {"info"},
        {"info", "a.tif", "--bogus"},
        {"info", "a.tif", "--raw"},
        {"tags"},
        {"tags", "a.tif", "--raw"},
        {"tags", "a.tif", "--all"},
        {"tags", "a.tif", "-o", "x.png"},
        {"convert", "a.tif"},
        {"convert", "a.tif", "b.tif", "-o", "x.png"},
        {"convert", "a.tif", "-o"},
        {"convert", "a.tif", "-o", "x.png", "--image"},
        {"convert", "a.tif", "-o", "x.png", "--image", "one"},
        {"convert", "a.tif", "-o", "x.png", "--image", "65535"},
        {"convert", "a.tif", "-o", "x.png", "-o", "y.png"},
        {"convert", "a.tif", "--raw"},
        {"convert", "a.tif", "--json", "-o", "-"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += " " + a;
        SCOPED_TRACE("vantorel" + line);
        const RunResult r = Vantorel(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so this checks the prefix and not a
        // later occurrence.
        EXPECT_EQ(r.err.rfind("vantorel: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: vantorel info FILE..."), std::string::npos) << r.err;
    }
}

TEST(CliUsage, HelpAndVersion) {
    // Help that was asked for goes to standard output with status 0; the usage after a wrong
    // command line goes to standard error with status 2.
    const RunResult help = Vantorel({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_NE(help.out.find("vantorel convert FILE -o OUT.png [--image N] [--raw] [--json]"), std::string::npos);

    const RunResult version = Vantorel({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vantorel " VT_PROJECT_VERSION "\nfilter interface version 0x10300\n");
}

TEST(CliFiles, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    TempDir dir;
    const std::string missing = dir / "missing.tif";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", missing}, {"tags", missing}, {"convert", missing, "-o", dir / "out.png"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult r = Vantorel(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vantorel: " + missing + ": No such file or directory\n");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{});
    }
}

TEST(CliFiles, AFileThatIsNotTiff) {
    TempDir dir;
    const std::string path = dir / "notes.txt";
    WriteFile(path, std::string("plain text, not an image\n"));

    const RunResult info = Vantorel({"info", path});
    // For info, "not a TIFF file" is an answer: it goes to standard output and the status stays 0.
    // tags and convert cannot do their work on such a file, so below the same words come as an
    // error with status 1.
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, path + ": not a TIFF file\n");

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"tags", path}, {"convert", path, "-o", dir / "out.png"}}) {
        const RunResult r = Vantorel(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "vantorel: " + path + ": not a TIFF file\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(Exists(dir / "out.png"));
}

// ---- info ---------------------------------------------------------------------------

TEST(CliInfo, DescribesEveryImageOfTheSample) {
    const RunResult r = Vantorel({"info", kSample});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kSample +
                         ": TIFF, 3 images\n"
                         "  image 0: 96 x 64, RGB, 24 colour bits, 72 x 72 per inch, TIFF, PackBits\n"
                         "  image 1: 64 x 48, palette, 4 colour bits, 40 x 40 per centimetre, TIFF, uncompressed\n"
                         "  image 2: 64 x 48, bilevel, 1 colour bit, 200 x 200 per inch, TIFF, PackBits\n");
}

TEST(CliInfo, JsonHasOneObjectPerFile) {
    TempDir dir;
    const std::string text = dir / "text.txt", missing = dir / "missing.tif";
    WriteFile(text, std::string("no"));
    // Three files, three outcomes in one run. Each yields one line of JSON in the order of the
    // arguments, and the missing one turns the status to 1 without losing the other two. Its
    // reason appears twice: in the error object and on standard error.
    const RunResult r = Vantorel({"info", "--json", kSample, text, missing});
    EXPECT_EQ(r.status, 1);  // the missing file
    EXPECT_EQ(r.err, "vantorel: " + missing + ": No such file or directory\n");
    const std::string image1 =
        "{\"index\": 1, \"width\": 64, \"height\": 48, \"imageKind\": 2, \"kind\": \"palette\", \"colorBits\": 4, "
        "\"resolutionUnit\": 3, \"xResolution\": 40, \"yResolution\": 40, \"resolution\": \"40 x 40 per centimetre\", "
        "\"formatName\": \"TIFF\", \"compression\": 1, \"compressionName\": \"uncompressed\", \"photometric\": 3, "
        "\"samplesPerPixel\": 1, \"bitsPerSample\": [4]}";
    const std::string image2 =
        "{\"index\": 2, \"width\": 64, \"height\": 48, \"imageKind\": 0, \"kind\": \"bilevel\", \"colorBits\": 1, "
        "\"resolutionUnit\": 2, \"xResolution\": 200, \"yResolution\": 200, \"resolution\": \"200 x 200 per inch\", "
        "\"formatName\": \"TIFF\", \"compression\": 32773, \"compressionName\": \"PackBits\", \"photometric\": 0, "
        "\"samplesPerPixel\": 1, \"bitsPerSample\": [1]}";
    const std::string image0 =
        "{\"index\": 0, \"width\": 96, \"height\": 64, \"imageKind\": 3, \"kind\": \"RGB\", \"colorBits\": 24, "
        "\"resolutionUnit\": 2, \"xResolution\": 72, \"yResolution\": 72, \"resolution\": \"72 x 72 per inch\", "
        "\"formatName\": \"TIFF\", \"compression\": 32773, \"compressionName\": \"PackBits\", \"photometric\": 2, "
        "\"samplesPerPixel\": 3, \"bitsPerSample\": [8, 8, 8]}";
    EXPECT_EQ(r.out, "{\"schema\": 1, \"file\": \"" + kSample + "\", \"tiff\": true, \"imageCount\": 3, \"images\": [" +
                         image0 + ", " + image1 + ", " + image2 + "], \"imagesNotListed\": 0}\n" +
                         "{\"schema\": 1, \"file\": \"" + text + "\", \"tiff\": false}\n" +
                         "{\"schema\": 1, \"file\": \"" + missing +
                         "\", \"error\": {\"code\": null, \"message\": \"No such file or directory\"}}\n");
}

TEST(CliInfo, ABrokenChainFailsWithTheFiltersMessage) {
    TempDir dir;
    TiffBuilder b;
    b.Directory().Short(256, 8).Short(257, 8);
    b.Link(0, 0x7FFFFFF0);  // the second directory lies far beyond the end
    const std::string path = dir / "chain.tif";
    WriteFile(path, b.Build());
    // The first directory can be read, but info goes on to the next one, so the bad link fails the
    // whole file.
    const RunResult r = Vantorel({"info", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantorel: " + path + ": Unexpected EOF reading TIFF file\n");
}

// ---- convert ------------------------------------------------------------------------------

struct PngCase {
    const char* name;
    ImageLayout layout;
    int colorType;
    int bitDepth;
};

// All five parameters have the same type, so the compiler does not notice two of them swapped.
// Layout(21, 7, 1, 4, 1) is 21 wide and 7 high, photometric 1, 4 bits, 1 sample. The other fields
// keep their defaults until a caller changes them.
ImageLayout Layout(uint16_t width, uint16_t length, uint16_t photometric, uint16_t bits, uint16_t samples) {
    ImageLayout l;
    l.width = width;
    l.length = length;
    l.photometric = photometric;
    l.bitsPerSample = bits;
    l.samplesPerPixel = samples;
    return l;
}

std::vector<PngCase> PngCases() {
    // Some widths leave rows that end inside a byte: 37 pixels of 1 bit fill 4 bytes and 5 bits,
    // and 21 pixels of 4 bits fill 10 and a half bytes. That brings the mask in ExpectRowsEqual
    // into play. The fourth sample of "RGB with alpha" must not reach the PNG, which is expected
    // as plain RGB.
    std::vector<PngCase> cases = {
        {"bilevel, black is zero", Layout(37, 9, 1, 1, 1), PNG_COLOR_TYPE_GRAY, 1},
        {"bilevel, white is zero", Layout(37, 9, 0, 1, 1), PNG_COLOR_TYPE_GRAY, 1},
        {"grey 4", Layout(21, 7, 1, 4, 1), PNG_COLOR_TYPE_GRAY, 4},
        {"grey 8", Layout(19, 11, 1, 8, 1), PNG_COLOR_TYPE_GRAY, 8},
        {"palette 1", Layout(37, 5, 3, 1, 1), PNG_COLOR_TYPE_PALETTE, 1},
        {"palette 4", Layout(21, 6, 3, 4, 1), PNG_COLOR_TYPE_PALETTE, 4},
        {"palette 8", Layout(13, 8, 3, 8, 1), PNG_COLOR_TYPE_PALETTE, 8},
        {"RGB", Layout(17, 9, 2, 8, 3), PNG_COLOR_TYPE_RGB, 8},
        {"RGB with alpha", Layout(17, 9, 2, 8, 4), PNG_COLOR_TYPE_RGB, 8},
    };
    PngCase planar = {"RGB planes, PackBits, strips of 3", Layout(23, 10, 2, 8, 3), PNG_COLOR_TYPE_RGB, 8};
    planar.layout.planar = true;
    planar.layout.compression = 32773;
    // 10 rows in strips of 3 make strips of 3, 3, 3 and 1 rows, once for each of the three planes.
    planar.layout.rowsPerStrip = 3;
    cases.push_back(planar);
    PngCase tiles = {"grey 8 in tiles of 16", Layout(40, 35, 1, 8, 1), PNG_COLOR_TYPE_GRAY, 8};
    // 40 x 35 pixels need 3 x 3 tiles of 16. The right column holds only 8 picture columns (40 -
    // 32) and the bottom row only 3 picture rows (35 - 32); the rest of those tiles must not reach
    // the PNG.
    tiles.layout.tileWidth = 16;
    tiles.layout.tileLength = 16;
    cases.push_back(tiles);
    PngCase motorola = {"palette 4, Motorola, PackBits", Layout(21, 6, 3, 4, 1), PNG_COLOR_TYPE_PALETTE, 4};
    motorola.layout.motorola = true;
    motorola.layout.compression = 32773;
    cases.push_back(motorola);
    // 2000 RGB pixels make rows of 6000 bytes: bands of 5 rows, the last
    // one shorter.
    PngCase wide = {"RGB in several bands", Layout(2000, 23, 2, 8, 3), PNG_COLOR_TYPE_RGB, 8};
    cases.push_back(wide);
    return cases;
}

TEST(CliConvert, PngHoldsTheDeliveredRowsInTheirOwnForm) {
    TempDir dir;
    for (const PngCase& c : PngCases()) {
        SCOPED_TRACE(c.name);
        const std::string tif = WriteLayout(dir, "in.tif", c.layout);
        const std::string out = dir / "out.png";
        const RunResult r = Vantorel({"convert", tif, "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // standard error is no terminal: no progress bar
        EXPECT_EQ(r.out, "");

        // The same file is read again through the exports, in this process. The comparison checks
        // what the tool does with the rows, not whether the filter decoded them rightly.
        const Delivered d = Deliver(tif);
        ASSERT_EQ(d.code, 0);
        const PngImage png = ReadPng(out);
        ASSERT_TRUE(png.ok) << png.error;
        EXPECT_EQ(png.width, c.layout.width);
        EXPECT_EQ(png.height, c.layout.length);
        EXPECT_EQ(png.colorType, c.colorType);
        EXPECT_EQ(png.bitDepth, c.bitDepth);
        ExpectRowsEqual(png, d);
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
            // The colour map as the file holds it: the high byte of each entry.
            const uint32_t entries = 1u << c.layout.bitsPerSample;
            ASSERT_EQ(png.palette.size(), 3 * entries);
            for (uint32_t i = 0; i < entries; ++i)
                for (uint32_t k = 0; k < 3; ++k)
                    EXPECT_EQ(png.palette[3 * i + k], vt::test::ColorMapValue(i, k) >> 8) << i << "," << k;
        } else {
            EXPECT_TRUE(png.palette.empty());
        }
        // The writer gives every image 300/1 by 150/2 per inch: 300 and 75
        // dpi are 11811 and 2953 pixels per metre.
        EXPECT_TRUE(png.hasPhys);
        // A metre has about 39.37 inches: 300 x 39.37 is 11811, and 75 x 39.37 is 2952.75, rounded
        // to 2953.
        EXPECT_EQ(png.physUnit, PNG_RESOLUTION_METER);
        EXPECT_EQ(png.physX, 11811u);
        EXPECT_EQ(png.physY, 2953u);
        // Removed so that the next round cannot pass on an old picture, and so that the folder
        // should hold only the input.
        unlink(out.c_str());
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.tif"});  // no temporary file left
    }
}

TEST(CliConvert, GreyPixelsArriveUnchanged) {
    // The pixels themselves, not only the filter's view of them: 8-bit
    // BlackIsZero is delivered as stored, and PNG grey has black at 0 too.
    TempDir dir;
    const ImageLayout layout = Layout(19, 11, 1, 8, 1);
    const auto pixels = vt::test::MakePixels(layout, 3);
    const std::string tif = dir / "grey.tif";
    WriteFile(tif, vt::test::WriteImage(layout, pixels));
    ASSERT_EQ(Vantorel({"convert", tif, "-o", dir / "grey.png"}).status, 0);
    const PngImage png = ReadPng(dir / "grey.png");
    ASSERT_TRUE(png.ok);
    for (uint32_t y = 0; y < layout.length; ++y)
        for (uint32_t x = 0; x < layout.width; ++x) ASSERT_EQ(png.rows[y][x], pixels.at(x, y, 0)) << x << "," << y;
}

TEST(CliConvert, ChoosesTheImageAndRefusesOneThatIsNotThere) {
    TempDir dir;
    const std::string out = dir / "two.png";
    ASSERT_EQ(Vantorel({"convert", kSample, "--image", "1", "-o", out}).status, 0);
    const PngImage png = ReadPng(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    ExpectRowsEqual(png, Deliver(kSample, 1));

    // Three images are numbered 0 to 2, so 3 is the first number that is not there. This call also
    // uses the form with an equals sign.
    const RunResult r = Vantorel({"convert", kSample, "--image=3", "-o", dir / "four.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantorel: " + kSample + ": there is no image 3; the file holds 3 images, numbered from 0\n");
    EXPECT_FALSE(Exists(dir / "four.png"));
}

TEST(CliConvert, RawWritesTheDeliveredRowsAsTheyAre) {
    TempDir dir;
    for (const ImageLayout& layout : {Layout(21, 6, 3, 4, 1), Layout(17, 9, 2, 8, 4), Layout(37, 9, 0, 1, 1)}) {
        const std::string tif = WriteLayout(dir, "in.tif", layout);
        const RunResult r = Vantorel({"convert", tif, "--raw", "-o", dir / "out.raw"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Delivered d = Deliver(tif);
        ASSERT_EQ(d.code, 0);
        std::string expected;
        // Raw output is the whole rows end to end, rowBytes each, including anything behind the
        // last pixel, which ExpectRowsEqual ignores for a PNG.
        for (const auto& row : d.rows) expected.append(row.begin(), row.end());
        EXPECT_EQ(expected.size(), size_t{d.record.rowBytes} * layout.length);
        EXPECT_EQ(ReadFile(dir / "out.raw"), expected);
    }
}

TEST(CliConvert, JsonGivesTheHeaderOfTheRecord) {
    TempDir dir;
    // 37 RGB pixels: rows of 111 bytes; 5 rows fit one band of 32512 bytes.
    const std::string tif = WriteLayout(dir, "rgb.tif", Layout(37, 5, 2, 8, 3));
    // Without -o only the JSON is printed and no file is made. 37 x 3 gives the 111 bytes; a full
    // band could hold 292 such rows, so bandRows 5 is the height of the image.
    const RunResult r = Vantorel({"convert", tif, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"schema\": 1, \"file\": \"" + tif +
                         "\", \"image\": 0, \"width\": 37, \"height\": 5, \"imageType\": 3, \"bitsPerPixel\": 24, "
                         "\"rowBytes\": 111, \"storedBitsPerPixel\": 24, \"resolutionUnit\": 2, \"xResolution\": 300, "
                         "\"yResolution\": 75, \"bandRows\": 5}\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"rgb.tif"});

    // A palette image lists its colour map; with -o the image is written too.
    const std::string pal = WriteLayout(dir, "pal.tif", Layout(10, 3, 3, 1, 1));
    const RunResult p = Vantorel({"convert", pal, "--json", "-o", dir / "pal.png"});
    EXPECT_EQ(p.status, 0) << p.err;
    const std::string map = "[[" + std::to_string(vt::test::ColorMapValue(0, 0) >> 8) + ", " +
                            std::to_string(vt::test::ColorMapValue(0, 1) >> 8) + ", " +
                            std::to_string(vt::test::ColorMapValue(0, 2) >> 8) + "], [" +
                            std::to_string(vt::test::ColorMapValue(1, 0) >> 8) + ", " +
                            std::to_string(vt::test::ColorMapValue(1, 1) >> 8) + ", " +
                            std::to_string(vt::test::ColorMapValue(1, 2) >> 8) + "]]";
    // 10 pixels of 1 bit need 2 bytes. The comma behind the 2 is part of the search, so a longer
    // number such as 24 would not match.
    EXPECT_NE(p.out.find("\"imageType\": 2, \"bitsPerPixel\": 1, \"rowBytes\": 2,"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("\"palette\": " + map + "}\n"), std::string::npos) << p.out;
    EXPECT_TRUE(ReadPng(dir / "pal.png").ok);
}

TEST(CliConvert, DashWritesThePngToStandardOutput) {
    TempDir dir;
    const std::string tif = WriteLayout(dir, "in.tif", Layout(17, 9, 2, 8, 3));
    ASSERT_EQ(Vantorel({"convert", tif, "-o", dir / "file.png"}).status, 0);
    const RunResult r = Vantorel({"convert", tif, "-o", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, ReadFile(dir / "file.png"));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file.png", "in.tif"}));
}

TEST(CliConvert, TargetsThatAreNoPlainFile) {
    TempDir dir;
    const std::string tif = WriteLayout(dir, "in.tif", Layout(17, 9, 2, 8, 3));
    ASSERT_EQ(Vantorel({"convert", tif, "-o", dir / "plain.png"}).status, 0);
    const std::string expected = ReadFile(dir / "plain.png");

    // A pipe is written in place, never replaced by a file of that name.
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader must be open first, because opening a pipe for writing waits for a reader.
    // O_NONBLOCK keeps this open itself from waiting for a writer. Nothing is read until the tool
    // has ended, so the whole PNG has to fit in the pipe; the picture has just 17 x 9 x 3 = 459
    // bytes of pixels.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RunResult r = Vantorel({"convert", tif, "-o", fifo});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string got;
    char buf[4096];
    // With the tool gone no writer is left, so read returns 0 at the end and the loop stops.
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(reader);
    EXPECT_EQ(got, expected);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A symbolic link stays a link; the file it names is replaced and keeps
    // its permissions.
    WriteFile(dir / "real.png", std::string("old"));
    chmod((dir / "real.png").c_str(), 0640);
    ASSERT_EQ(symlink("real.png", (dir / "link.png").c_str()), 0);
    ASSERT_EQ(Vantorel({"convert", tif, "-o", dir / "link.png"}).status, 0);
    ASSERT_EQ(lstat((dir / "link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(dir / "real.png"), expected);
    ASSERT_EQ(stat((dir / "real.png").c_str(), &st), 0);
    // The mask strips the file type bits. A new file commonly gets 0644 under a umask of 022, so
    // 0640 points to the mode of the old file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A folder is refused.
    const RunResult folder = Vantorel({"convert", tif, "-o", dir.path()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "vantorel: " + dir.path() + ": Is a directory\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.tif", "link.png", "pipe", "plain.png", "real.png"}));
}

TEST(CliConvert, AFailureLeavesNoOutputBehind) {
    TempDir dir;
    // extra follows the usual arguments, and message is what comes behind the file's path.
    // Failures in a band name the image, rows and strip; the refusal in the header has no such
    // place to name.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<std::string> extra;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"refused in the header", UnreadCompression(), {}, "Unsupported Compression value 34712 (8798h)"},
        {"uncompressed strip beyond the end",
         StripBeyondEnd(1),
         {},
         "image 0, rows 0 to 15, strip 0: Unexpected EOF reading TIFF file"},
        {"PackBits strip beyond the end",
         StripBeyondEnd(32773),
         {},
         "image 0, rows 0 to 15, strip 0: Unexpected EOF reading TIFF file"},
        {"raw, strip beyond the end",
         StripBeyondEnd(1),
         {"--raw"},
         "image 0, rows 0 to 15, strip 0: Unexpected EOF reading TIFF file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tif = dir / "bad.tif", out = dir / "out.png";
        WriteFile(tif, c.file);
        // The old contents show whether the target was touched: a tool that opened it for writing
        // at the start would have emptied it before the failure.
        WriteFile(out, std::string("an earlier picture"));
        std::vector<std::string> args = {"convert", tif, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = Vantorel(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vantorel: " + tif + ": " + c.message + "\n");
        EXPECT_EQ(ReadFile(out), "an earlier picture");                            // the target as it was
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.tif", "out.png"}));  // no temporary file
    }
}

TEST(CliConvert, LibtiffSamplesConvertOrFailAsTheFilterSays) {
    const std::string folder = vt::test::SampleImagesDir();
    TempDir dir;
    std::vector<std::string> names;
    // Names starting with a dot are passed over, which takes out . and .. too. The test stops if
    // the list is empty, since the loops would then check nothing.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    // The tool reads with extended decoding unless told --strict: the
    // exports here in the same mode each time.
    int converted = 0, refused = 0;
    for (const bool strict : {false, true})
        for (const std::string& name : names) {
            SCOPED_TRACE(name + (strict ? " --strict" : ""));
            const std::string tif = folder + "/" + name, out = dir / "out.png";
            // This delivery decides what the tool must do: code 0 asks for a PNG with these rows,
            // another code for status 1 and the filter's message. Which samples are refused is
            // therefore not written down here, and it may differ between the two modes.
            const Delivered d = Deliver(tif, 0, !strict);
            std::vector<std::string> args = {"convert", tif, "-o", out};
            if (strict) args.push_back("--strict");
            // MessageWithoutName runs in this process and speaks its language, so the tool needs
            // the same locale for the texts to match.
            const RunResult r = Vantorel(args, SameLocaleAsThisProcess());
            if (d.code == 0) {
                ++converted;
                ASSERT_EQ(r.status, 0) << r.err;
                const PngImage png = ReadPng(out);
                ASSERT_TRUE(png.ok) << png.error;
                ExpectRowsEqual(png, d);
                unlink(out.c_str());
            } else {
                ++refused;
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "vantorel: " + tif + ": " + MessageWithoutName(d.code, tif) + "\n");
            }
            EXPECT_EQ(dir.Names(), std::vector<std::string>{});
        }
    // The folder holds images of both sorts.
    EXPECT_GT(converted, 0);
    EXPECT_GT(refused, 0);
}

// ---- Languages -------------------------------------------------------------------------------

// The tool copied into a folder of its own, with NORVALEX.INI beside it.
struct ToolWithIni {
    TempDir dir;
    std::string tool;
    // WriteFile creates a file without execute permission, so chmod is needed; otherwise execve
    // would fail and the child exit with 127. The INI lies beside the copy, so the tool in the
    // build folder is not affected. dir removes both files when the object goes.
    explicit ToolWithIni(const std::string& ini) {
        tool = dir / "vantorel";
        WriteFile(tool, ReadFile(VT_CLI_PATH));
        chmod(tool.c_str(), 0755);
        WriteFile(dir / "NORVALEX.INI", ini);
    }
};

TEST(CliLanguage, MessagesFollowTheIniBesideTheToolElseTheLocale) {
    TempDir data;
    const std::string tif = data / "unread.tif";
    WriteFile(tif, UnreadCompression());
    const std::string english = "vantorel: " + tif + ": Unsupported Compression value 34712 (8798h)\n";
    const std::string russian = "vantorel: " + tif + ": Неподдерживается Compression со значением 34712 (8798h)\n";
    const std::vector<std::string> args = {"convert", tif, "-o", data / "out.png"};

    EXPECT_EQ(Vantorel(args).err, english);
    EXPECT_EQ(Vantorel(args, {{"LANG", "ru_RU.UTF-8"}}).err, russian);

    // Language=25 brings Russian although LANG is C. This INI has mixed case and CR LF line ends,
    // the one further down capitals and bare LF, so both ways of writing it must be understood.
    ToolWithIni ru("[ForceLanguage]\r\nLanguage=25\r\n");
    const RunResult r = RunProgram(ru.tool, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, russian);
    // info names the unknown compression in the same language, with TIFF's
    // name for it and the filter's refusal.
    EXPECT_NE(RunProgram(ru.tool, {"info", tif}).out.find("TIFF, Неизвестно (34712, JPEG 2000); "), std::string::npos);
    EXPECT_NE(Vantorel({"info", tif}, {{"LANG", "ru_RU.UTF-8"}})
                  .out.find("TIFF, Неизвестно (34712, JPEG 2000); модуль его не читает: Неподдерживается Compression "
                            "со значением 34712 (8798h)\n"),
              std::string::npos);
    EXPECT_NE(Vantorel({"info", tif})
                  .out.find("TIFF, UNKNOWN (34712, JPEG 2000); the filter does not read it: Unsupported Compression "
                            "value 34712 (8798h)\n"),
              std::string::npos);

    // The INI wins over the locale.
    ToolWithIni en("[FORCELANGUAGE]\nLANGUAGE=0\nSUBLANGUAGE=0\n");
    EXPECT_EQ(RunProgram(en.tool, args, {{"LANG", "ru_RU.UTF-8"}}).err, english);
    EXPECT_EQ(data.Names(), std::vector<std::string>{"unread.tif"});
}

// ---- tags --------------------------------------------------------------------------------------

TEST(CliTags, PrintsTheReportWithTerminalLineEnds) {
    TempDir dir;
    TiffBuilder b;  // Intel order; the directory lands at offset 8
    // The second argument of Entry and AtOffset is the TIFF type: 3 is SHORT, 4 LONG, 7 UNDEFINED.
    // For AtOffset the report prints just the count and the offset: 60 values at 500, which is
    // 1F4h, and 512 at 1024, which is 400h. Tag 700, or 2BCh, is shown by number as a private tag.
    b.Directory().Short(256, 640).Short(257, 480).Entry(258, 3, {8, 8, 8}).Short(259, 5).Short(262, 2);
    b.AtOffset(273, 4, 60, 500).Short(277, 3).Rational(282, 72, 1).Ascii(305, "Demo");
    b.AtOffset(700, 7, 512, 1024);
    const std::string tif = dir / "A.TIF";
    WriteFile(tif, b.Build());
    const RunResult r = Vantorel({"tags", tif});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "File: " + tif +
                         "\n"
                         "ByteOrder: Intel\n"
                         "Version: 42\n"
                         "Image Directory #1 at 00000008\n"
                         "ImageWidth                : SHORT 640\n"
                         "ImageLength               : SHORT 480\n"
                         "BitsPerSample             : SHORT \n"
                         "{ 8, 8, 8 }\n"
                         "Compression               : LZW\n"
                         "PhotometricInterpretation : RGB\n"
                         "StripOffsets              : LONG Array of 60, Offset 000001F4h\n"
                         "SamplesPerPixel           : SHORT 3\n"
                         "XResolution               : RATIONAL 72/1\n"
                         "Software                  : ASCII Demo \n"
                         "Private Tag #02BCh (700  ): UNDEFINED Array of 512, Offset 00000400h\n"
                         "End of Image Directory\n"
                         "---- End of TIFF Header ----\n");
}

TEST(CliTags, ABrokenFileShowsTheReportUpToTheFailure) {
    TempDir dir;
    const std::string tif = dir / "short.tif";
    // The length is given because a string built from the literal alone would stop at the zero
    // byte and hold 3 bytes. II means Intel order and 42, the character *, is the version; that
    // makes 4 of the header's 8 bytes.
    WriteFile(tif, std::string("II*\0", 4));  // the header's first-directory offset is missing
    const RunResult r = Vantorel({"tags", tif});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "File: " + tif + "\nByteOrder: Intel\nVersion: 42\n\nInvalid Pointer in TIFF Header\n");
    EXPECT_EQ(r.err, "vantorel: " + tif + ": truncated TIFF header: 4 bytes of 8\n");
}

// ---- The sample that ships with the project ---------------------------------------------------

TEST(CliSample, TheCommittedSampleIsWhatItsGeneratorWrites) {
    TempDir dir;
    // The generator gets the path to write as its argument. The comparison is byte for byte, so a
    // change in what it writes fails here until the sample is written anew.
    const RunResult r = RunProgram(VT_MAKE_SAMPLE_PATH, {dir / "sample.tif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "sample.tif"), ReadFile(kSample));
}

TEST(CliSample, EveryImageOfTheSampleConverts) {
    TempDir dir;
    // The 3 is the sample's image count, as in the info test. The images are RGB, palette and
    // bilevel, so each of these forms passes through both the tool and Deliver.
    for (uint16_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string out = dir / ("sample-" + std::to_string(i) + ".png");
        ASSERT_EQ(Vantorel({"convert", kSample, "--image", std::to_string(i), "-o", out}).status, 0);
        const Delivered d = Deliver(kSample, i);
        ASSERT_EQ(d.code, 0);
        const PngImage png = ReadPng(out);
        ASSERT_TRUE(png.ok);
        ExpectRowsEqual(png, d);
    }
}

}  // namespace
}  // namespace cli_test
