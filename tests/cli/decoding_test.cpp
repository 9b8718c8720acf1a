// The tool's side of extended decoding: on unless --strict asks for the
// filter's standard set, and info naming the images only extended decoding
// reads. Which images those are is the filter's business; the tests make
// the standard set refuse every image by preloading a wrapper of the
// filter's RDReadHeader (standard_refusal.c), so that the tool's choice of
// mode and its two looks at each image show.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>

#include "cli_support.h"
#include "tiff_builder.h"

namespace cli_test {
namespace {

using nlohmann::json;

const std::string kSample = VT_SAMPLE_TIF;

std::map<std::string, std::string> RefusingStandardSet() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", VT_STANDARD_REFUSAL_PATH},
            {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
}

TEST(ToolDecoding, InfoNamesTheImagesOnlyExtendedDecodingReads) {
    const RunResult plain = Vantorel({"info", kSample});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("extended"), std::string::npos) << plain.out;  // the filter reads them either way

    const auto env = RefusingStandardSet();
    const RunResult r = Vantorel({"info", kSample}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kSample +
                         ": TIFF, 3 images\n"
                         "  image 0: 96 x 64, RGB, 24 colour bits, 72 x 72 per inch, TIFF, PackBits; only extended "
                         "decoding reads it\n"
                         "  image 1: 64 x 48, palette, 4 colour bits, 40 x 40 per centimetre, TIFF, uncompressed; only "
                         "extended decoding reads it\n"
                         "  image 2: 64 x 48, bilevel, 1 colour bit, 200 x 200 per inch, TIFF, PackBits; only extended "
                         "decoding reads it\n");
    // --strict reads as the standard set: its refusal, and the same note.
    const RunResult strict = Vantorel({"info", "--strict", kSample}, env);
    EXPECT_EQ(strict.status, 0) << strict.err;
    EXPECT_NE(strict.out.find("  image 1: 64 x 48, palette, 4 colour bits, 40 x 40 per centimetre, TIFF, "
                              "uncompressed; the filter does not read it: Unexpected EOF reading TIFF file; only "
                              "extended decoding reads it\n"),
              std::string::npos)
        << strict.out;

    const json object = json::parse(Vantorel({"info", kSample, "--json"}, env).out);
    EXPECT_EQ(object["images"][0]["extendedOnly"], true);
    EXPECT_FALSE(object["images"][0].contains("readError"));
    const json strictObject = json::parse(Vantorel({"info", kSample, "--json", "--strict"}, env).out);
    EXPECT_EQ(strictObject["images"][2]["extendedOnly"], true);
    EXPECT_EQ(strictObject["images"][2]["readError"]["code"], 17);
    EXPECT_FALSE(json::parse(Vantorel({"info", kSample, "--json"}).out)["images"][0].contains("extendedOnly"));

    // In Russian too.
    EXPECT_NE(Vantorel({"info", kSample}, {{"LD_PRELOAD", VT_STANDARD_REFUSAL_PATH},
                                           {"ASAN_OPTIONS", env.at("ASAN_OPTIONS")},
                                           {"LANG", "ru_RU.UTF-8"}})
                  .out.find("; читается только расширенным декодированием\n"),
              std::string::npos);
}

TEST(ToolDecoding, ConvertReadsWithExtendedDecodingUnlessStrict) {
    TempDir dir;
    const auto env = RefusingStandardSet();
    const RunResult on = Vantorel({"convert", kSample, "-o", dir / "on.png"}, env);
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_TRUE(ReadPng(dir / "on.png").ok);
    const RunResult strict = Vantorel({"convert", kSample, "--strict", "-o", dir / "strict.png"}, env);
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "vantorel: " + kSample + ": Unexpected EOF reading TIFF file\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"on.png"});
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
