// The tool at the edges of what it is given: inputs that never end or are
// no TIFF at all, memory that runs out, outputs that fail or would land on
// the input, files without images.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_support.h"
#include "image_writer.h"
#include "tiff_builder.h"

namespace cli_test {
namespace {

using vt::test::ImageLayout;
using vt::test::TiffBuilder;

const std::string kSample = VT_SAMPLE_TIF;

// Writes `total` bytes, `head` first and zeros after, as long as the pipe
// takes them; `written` counts what it took.
std::function<void(int)> Feed(const std::string& head, uint64_t total, uint64_t* written) {
    return [head, total, written](int fd) {
        const std::string zeros(65536, '\0');
        *written = 0;
        while (*written < total) {
            const std::string& piece = *written < head.size() ? head : zeros;
            const size_t from = *written < head.size() ? static_cast<size_t>(*written) : 0;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(total - *written, piece.size() - from));
            const ssize_t n = write(fd, piece.data() + from, want);
            if (n <= 0) return;
            *written += static_cast<uint64_t>(n);
        }
    };
}

// ---- Pipes ------------------------------------------------------------------------------

TEST(ToolPipes, OnlyATiffHeaderIsCopiedOnAndOnlyUpToTheLimit) {
    TempDir tmp;
    const std::map<std::string, std::string> env = {{"TMPDIR", tmp.path()}};
    // 64 MiB of zeros: named after their first eight bytes, the rest never read.
    const uint64_t zeros = uint64_t{64} << 20;
    uint64_t written = 0;
    RunSetup notTiff;
    notTiff.env = env;
    notTiff.feed = Feed(std::string(), zeros, &written);
    const RunResult refused = RunProgramWith(VT_CLI_PATH, {"tags", "-"}, notTiff);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "vantorel: standard input: not a TIFF file\n");
    EXPECT_LT(written, zeros);

    // A BigTIFF header, and the kinds of a few bytes, are named as from a file.
    for (const auto& [bytes, message] : std::vector<std::pair<std::string, std::string>>{
             {std::string("II+\0\x10\0\0\0", 8), "a BigTIFF file (version 43), which the filter does not read"},
             {std::string("II*\0\x08", 5), "truncated TIFF header: 5 bytes of 8"},
             {"MZ", "not a TIFF file"},
             {"", "empty file"}}) {
        RunSetup few;
        few.env = env;
        few.pipeInput = true;
        few.input = bytes;
        EXPECT_EQ(RunProgramWith(VT_CLI_PATH, {"convert", "-", "--json"}, few).err,
                  "vantorel: standard input: " + message + "\n");
    }

    // A TIFF header followed by more than the limit: the copy stops there.
    // (This tool's limit is 1 MiB; the real one is 4 GiB.)
    const uint64_t endless = uint64_t{16} << 20;
    RunSetup tooLong;
    tooLong.env = env;
    tooLong.feed = Feed(std::string("II*\0\x08\0\0\0", 8), endless, &written);
    const RunResult stopped = RunProgramWith(VT_CLI_SMALL_INPUT_PATH, {"info", "-"}, tooLong);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.err, "vantorel: standard input: longer than 4 GiB, more than a TIFF file can address\n");
    EXPECT_LT(written, endless);
    EXPECT_EQ(stopped.out, "");
    // Exactly the limit is still read.
    ImageLayout small;
    small.width = 4;
    small.length = 2;
    std::vector<uint8_t> full = vt::test::WriteImage(small, vt::test::MakePixels(small, 3));
    full.resize(1 << 20);
    RunSetup limit;
    limit.env = env;
    limit.pipeInput = true;
    limit.input.assign(full.begin(), full.end());
    const RunResult read = RunProgramWith(VT_CLI_SMALL_INPUT_PATH, {"info", "-"}, limit);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{});
}

// ---- Memory -------------------------------------------------------------------------------

TEST(ToolMemory, RunningOutOfMemoryIsAFailureWithAMessage) {
    if (VT_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
    // 32752 x 4 pixels in tiles of 1 x 2: the filter's plan for 65504 tiles
    // needs more than the limit leaves.
    TempDir dir;
    TiffBuilder b;
    const uint32_t tiles = 32752 * 2;
    const uint32_t data = b.AddData(std::vector<uint8_t>(2 * tiles, 0x80));
    std::vector<uint32_t> offsets(tiles), counts(tiles, 2);
    for (uint32_t i = 0; i < tiles; ++i) offsets[i] = data + 2 * i;
    b.Directory().Short(256, 32752).Short(257, 4).Short(258, 8).Short(259, 1).Short(262, 1).Short(277, 1);
    b.Short(322, 1).Short(323, 2).Entry(324, 4, offsets).Entry(325, 4, counts);
    WriteFile(dir / "tiles.tif", b.Build());
    RunSetup setup;
    setup.addressSpaceLimit = 30000L * 1024;
    const RunResult r = RunProgramWith(VT_CLI_PATH, {"convert", dir / "tiles.tif", "-o", dir / "t.png"}, setup);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(setup.signal, 0);
    EXPECT_NE(r.err.find("vantorel: "), std::string::npos);
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"tiles.tif"});
}

// ---- Outputs ----------------------------------------------------------------------------------

TEST(ToolOutput, StandardOutputOnTheInputIsRefused) {
    TempDir dir;
    const std::string original = ReadFile(kSample);
    WriteFile(dir / "in.tif", original);
    // "1<>" opens standard output on the file without emptying it.
    for (const std::string& command :
         {std::string("convert in.tif -o -"), std::string("convert in.tif --json"), std::string("info in.tif"),
          std::string("tags in.tif --json"), std::string("convert - -o - <in.tif")}) {
        SCOPED_TRACE(command);
        RunSetup setup;
        const RunResult r = RunProgramWith(
            "/bin/sh", {"-c", "cd '" + dir.path() + "' && " + VT_CLI_PATH + " " + command + " 1<>in.tif"}, setup);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vantorel: standard output: is the input file; writing it would destroy the input\n");
        EXPECT_EQ(ReadFile(dir / "in.tif"), original);
    }
    // Standard output on another file is written as before.
    RunSetup other;
    const RunResult fine = RunProgramWith(
        "/bin/sh", {"-c", "cd '" + dir.path() + "' && " + VT_CLI_PATH + " convert in.tif -o - >out.png"}, other);
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_TRUE(ReadPng(dir / "out.png").ok);
}

TEST(ToolOutput, AFailedPngWriteGivesTheSystemsReason) {
    // /dev/full is written in place; libpng's write fails inside its own
    // frames, and the message is made after its long jump (under the
    // sanitizers, anything it jumped over would show as a leak).
    // Noise, so that the PNG is larger than the stream's buffer and the
    // write fails inside libpng rather than at the final flush.
    TempDir dir;
    std::vector<uint8_t> noise(256 * 256);
    uint32_t state = 12345;
    for (uint8_t& v : noise) v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    TiffBuilder b;
    const uint32_t pixels = b.AddData(noise);
    b.Directory().Short(256, 256).Short(257, 256).Short(258, 8).Short(259, 1).Short(262, 1);
    b.Long(273, pixels).Short(277, 1).Short(278, 256).Long(279, 256 * 256);
    WriteFile(dir / "noise.tif", b.Build());
    const RunResult r = Vantorel({"convert", dir / "noise.tif", "-o", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantorel: /dev/full: No space left on device\n");
}

// ---- What info adds to the filter's summary ------------------------------------------------

TEST(ToolInfo, SaysWhatTheSummaryLeavesOut) {
    TempDir dir;
    // 36-bit RGB, which no decoding reads: the summary's "24 colour bits",
    // and the refusal.
    TiffBuilder rgb;
    const uint32_t pixels = rgb.AddData(std::vector<uint8_t>(8 * 4 * 6, 0x11));
    rgb.Directory().Short(256, 8).Short(257, 4).Entry(258, 3, {12, 12, 12}).Short(259, 1).Short(262, 2);
    rgb.Long(273, pixels).Short(277, 3).Short(278, 4).Long(279, 8 * 4 * 6);
    rgb.Rational(282, 300, 1).Rational(283, 75, 1).Short(296, 2);
    WriteFile(dir / "rgb36.tif", rgb.Build());
    // An unknown compression TIFF has a name for, and one it has none for.
    TiffBuilder b;
    const uint32_t data = b.AddData(std::vector<uint8_t>(64, 0));
    for (uint32_t compression : {50000u, 40000u}) {
        b.Directory().Short(256, 8).Short(257, 8).Short(258, 8).Short(259, compression).Short(262, 1);
        b.Long(273, data).Short(277, 1).Short(278, 8).Long(279, 64);
    }
    WriteFile(dir / "odd.tif", b.Build());

    const RunResult r = Vantorel({"info", dir / "rgb36.tif", dir / "odd.tif"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "rgb36.tif" +
                         ": TIFF, 1 image\n"
                         "  image 0: 8 x 4, RGB, 24 colour bits (stored as 3 x 12 bits), 300 x 75 per inch, TIFF, "
                         "uncompressed; the filter does not read it: Unsupported BitsPerSample value 12 (000Ch)\n" +
                         dir / "odd.tif" +
                         ": TIFF, 2 images\n"
                         "  image 0: 8 x 8, grey, 8 colour bits, no resolution, TIFF, UNKNOWN (50000, Zstandard); the "
                         "filter does not read it: Unsupported Compression value 50000 (C350h)\n"
                         "  image 1: 8 x 8, grey, 8 colour bits, no resolution, TIFF, UNKNOWN (40000); the filter does "
                         "not read it: Unsupported Compression value 40000 (9C40h)\n");
    const nlohmann::json rgbJson = nlohmann::json::parse(Vantorel({"info", dir / "rgb36.tif", "--json"}).out);
    const nlohmann::json& image = rgbJson["images"][0];
    EXPECT_EQ(image["samplesPerPixel"], 3);
    EXPECT_EQ(image["bitsPerSample"], nlohmann::json::parse("[12, 12, 12]"));
    EXPECT_EQ(image["readError"]["message"], "Unsupported BitsPerSample value 12 (000Ch)");
    const nlohmann::json oddJson = nlohmann::json::parse(Vantorel({"info", dir / "odd.tif", "--json"}).out);
    EXPECT_EQ(oddJson["images"][0]["compressionScheme"], "Zstandard");
    EXPECT_FALSE(oddJson["images"][1].contains("compressionScheme"));
}

TEST(ToolConvert, AFailureSaysWhereTheConversionStopped) {
    TempDir dir;
    // Twelve rows in strips of four, the last strip beyond the end; and the
    // same rows in tiles of 16 x 4.
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiles" : "strips");
        TiffBuilder b;
        const uint32_t data = b.AddData(std::vector<uint8_t>(64, 0x40));
        b.Directory().Short(256, 16).Short(257, 12).Short(258, 8).Short(259, 1).Short(262, 1).Short(277, 1);
        if (tiled) b.Short(322, 16).Short(323, 4).Entry(324, 4, {data, data, 1000000}).Entry(325, 4, {64, 64, 64});
        else b.Short(278, 4).Entry(273, 4, {data, data, 1000000}).Entry(279, 4, {64, 64, 64});
        const std::string tif = dir / "cut.tif";
        WriteFile(tif, b.Build());
        const uint32_t bandRows = nlohmann::json::parse(Vantorel({"convert", tif, "--json"}).out)["bandRows"];
        ASSERT_GT(bandRows, 0u);
        // The band that holds row 8, the first of the missing strip or tile row.
        const uint32_t first = 8 / bandRows * bandRows, last = std::min(first + bandRows, 12u) - 1;
        const std::string chunks = first / 4 == last / 4
                                       ? std::to_string(first / 4)
                                       : std::to_string(first / 4) + " to " + std::to_string(last / 4);
        const std::string where = tiled ? (first / 4 == last / 4 ? "tile row " : "tile rows ") + chunks
                                        : (first / 4 == last / 4 ? "strip " : "strips ") + chunks;
        const RunResult r = Vantorel({"convert", tif, "-o", dir / "out.png"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vantorel: " + tif + ": image 0, rows " + std::to_string(first) + " to " +
                             std::to_string(last) + ", " + where + ": Unexpected EOF reading TIFF file\n");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"cut.tif"});
    }
}

// ---- Files without images -----------------------------------------------------------------------

TEST(ToolConvert, AllOnAFileWithoutImagesFails) {
    TempDir dir;
    WriteFile(dir / "none.tif", std::string("II*\0\0\0\0\0", 8));  // the first directory's offset is 0
    EXPECT_EQ(Vantorel({"info", dir / "none.tif"}).out, dir / "none.tif" + ": TIFF, 0 images\n");
    const RunResult r = Vantorel({"convert", dir / "none.tif", "--all", "-o", dir / "i%d.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantorel: " + dir / "none.tif" + ": the file holds no image\n");
    const RunResult json = Vantorel({"convert", dir / "none.tif", "--all", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"none.tif"});
}

}  // namespace
}  // namespace cli_test
