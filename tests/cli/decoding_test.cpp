// The tool's side of extended decoding: on unless --strict asks for the
// filter's standard set, and info naming the images only extended decoding
// reads: a small BigTIFF file, which the standard set refuses as a file,
// and a JPEG image, which it refuses in a file it opens.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "cli_support.h"
#include "tiff_builder.h"

namespace cli_test {
namespace {

using nlohmann::json;
using vt::test::TiffBuilder;

const std::string kSample = VT_SAMPLE_TIF;
const std::string kBigTiffRefusal = "a BigTIFF file (version 43), which the filter does not read";

// An 8 x 3 grey image in a BigTIFF file, its strip offset a LONG8.
std::string WriteBigTiff(const TempDir& dir) {
    TiffBuilder b(false, true);
    const uint32_t pixels = b.AddData(
        {0, 32, 64, 96, 128, 160, 192, 224, 255, 224, 192, 160, 128, 96, 64, 32, 1, 2, 3, 4, 5, 6, 7, 8});
    b.Directory().Short(256, 8).Short(257, 3).Short(258, 8).Short(259, 1).Short(262, 1);
    b.Entry64(273, 16, {pixels}).Short(277, 1).Short(278, 3).Long(279, 24);
    const std::string path = dir / "big.tif";
    WriteFile(path, b.Build());
    return path;
}

TEST(ToolDecoding, InfoNamesTheImagesOnlyExtendedDecodingReads) {
    const RunResult plain = Vantorel({"info", kSample});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("extended"), std::string::npos) << plain.out;  // the filter reads them either way

    TempDir dir;
    const std::string big = WriteBigTiff(dir);
    const RunResult r = Vantorel({"info", big});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, big +
                         ": TIFF, 1 image\n"
                         "  image 0: 8 x 3, grey, 8 colour bits, no resolution, TIFF, uncompressed; only extended "
                         "decoding reads it\n");
    const json object = json::parse(Vantorel({"info", big, "--json"}).out);
    EXPECT_EQ(object["images"][0]["extendedOnly"], true);
    EXPECT_FALSE(object["images"][0].contains("readError"));
    EXPECT_FALSE(json::parse(Vantorel({"info", kSample, "--json"}).out)["images"][0].contains("extendedOnly"));
    // --strict reads as the standard set, which refuses the file.
    const RunResult strict = Vantorel({"info", "--strict", big});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err, "vantorel: " + big + ": " + kBigTiffRefusal + "\n");
    EXPECT_EQ(json::parse(Vantorel({"info", "--strict", "--json", big}).out)["error"]["message"], kBigTiffRefusal);

    // In Russian too.
    EXPECT_NE(
        Vantorel({"info", big}, {{"LANG", "ru_RU.UTF-8"}}).out.find("; читается только расширенным декодированием\n"),
        std::string::npos);
}

TEST(ToolDecoding, StrictNamesAnImageTheStandardSetRefuses) {
    // A JPEG image, written by libtiff: the standard set opens the file and
    // refuses the image, extended decoding reads it.
    const std::string jpeg = std::string(VT_TESTDATA_DIR) + "/quad-tile.jpg.tiff";
    const RunResult strict = Vantorel({"info", "--strict", jpeg});
    EXPECT_EQ(strict.status, 0) << strict.err;
    EXPECT_EQ(strict.out,
              jpeg +
                  ": TIFF, 1 image\n"
                  "  image 0: 512 x 384, YCbCr, 24 colour bits, no resolution, TIFF, UNKNOWN (7, JPEG); the "
                  "filter does not read it: Unsupported Compression value 7 (0007h); only extended "
                  "decoding reads it\n");
    const json strictObject = json::parse(Vantorel({"info", jpeg, "--json", "--strict"}).out);
    EXPECT_EQ(strictObject["images"][0]["extendedOnly"], true);
    EXPECT_EQ(strictObject["images"][0]["readError"]["code"], 27);
    const RunResult on = Vantorel({"info", jpeg});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, jpeg +
                          ": TIFF, 1 image\n"
                          "  image 0: 512 x 384, YCbCr, 24 colour bits, no resolution, TIFF, JPEG; only extended "
                          "decoding reads it\n");
    TempDir dir;
    const RunResult convert = Vantorel({"convert", jpeg, "--strict", "-o", dir / "strict.png"});
    EXPECT_EQ(convert.status, 1);
    EXPECT_EQ(convert.err, "vantorel: " + jpeg + ": Unsupported Compression value 7 (0007h)\n");
    EXPECT_EQ(Vantorel({"convert", jpeg, "-o", dir / "on.png"}).status, 0);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"on.png"});
}

TEST(ToolDecoding, ConvertReadsWithExtendedDecodingUnlessStrict) {
    TempDir dir;
    const std::string big = WriteBigTiff(dir);
    const RunResult on = Vantorel({"convert", big, "-o", dir / "on.png"});
    EXPECT_EQ(on.status, 0) << on.err;
    const PngImage png = ReadPng(dir / "on.png");
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.rows, (std::vector<std::vector<uint8_t>>{{0, 32, 64, 96, 128, 160, 192, 224},
                                                           {255, 224, 192, 160, 128, 96, 64, 32},
                                                           {1, 2, 3, 4, 5, 6, 7, 8}}));
    const RunResult strict = Vantorel({"convert", big, "--strict", "-o", dir / "strict.png"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "vantorel: " + big + ": " + kBigTiffRefusal + "\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.tif", "on.png"}));
}

TEST(ToolDecoding, EveryCommandTakesStrict) {
    TempDir dir;
    EXPECT_EQ(Vantorel({"info", kSample, "--strict"}).out, Vantorel({"info", kSample}).out);
    EXPECT_EQ(Vantorel({"tags", "--strict", kSample}).out, Vantorel({"tags", kSample}).out);
    EXPECT_EQ(Vantorel({"convert", kSample, "--strict", "--json"}).out, Vantorel({"convert", kSample, "--json"}).out);
    EXPECT_EQ(Vantorel({"convert", kSample, "--strict", "--all", "-o", dir / "p%d.png"}).status, 0);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"p0.png", "p1.png", "p2.png"}));
    // The standard set reads no BigTIFF, and says so.
    WriteFile(dir / "big.tif", std::string("II+\0\x08\0\0\0\x10\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(Vantorel({"info", "--strict", dir / "big.tif"}).err,
              "vantorel: " + dir / "big.tif" + ": a BigTIFF file (version 43), which the filter does not read\n");
    EXPECT_NE(Vantorel({"--help"}).out.find("  --strict "), std::string::npos);
}

}  // namespace
}  // namespace cli_test
