// BigTIFF files in the tool: libtiff writes the same images in both forms
// (tiffcp and tiffcp -8), and each command gives for the BigTIFF twin what
// it gives for the classic one; tags --json lists exactly the entries of the
// filter's report of a BigTIFF file, its 8-byte types and its positions
// beyond the reach of the host's file handles included.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>

#include "cli_support.h"
#include "tiff_builder.h"

namespace cli_test {
namespace {

using nlohmann::json;
using vt::test::TiffBuilder;

const std::string kSample = VT_SAMPLE_TIF;

// `from` rewritten by libtiff, in BigTIFF when `big`, in the byte order of
// `order` ("-L" or "-B").
void Tiffcp(const std::string& from, const std::string& to, bool big, const std::string& order) {
    std::vector<std::string> args = {order, from, to};
    if (big) args.insert(args.begin(), "-8");
    const RunResult r = RunProgram(VT_TIFFCP_PATH, args);
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string Png(const char* prefix, int i) {
    return std::string(prefix) + std::to_string(i) + ".png";
}

std::string DirectoryLine(size_t index, unsigned long long offset) {
    char text[64];
    std::snprintf(text, sizeof text, "Image Directory #%zu at %016llX\n", index, offset);
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The labels of the report's entry lines (the label's colon at column 27).
std::vector<std::string> ReportLabels(const std::string& report) {
    std::vector<std::string> labels;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.size() >= 28 && line.compare(26, 2, ": ") == 0) labels.push_back(line.substr(0, 26));
    return labels;
}

size_t JsonEntries(const json& report) {
    size_t n = 0;
    for (const json& d : report["directories"]) n += d["entries"].size();
    return n;
}

class ToolBigTiffTwins : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        Tiffcp(kSample, classic_, false, GetParam());
        Tiffcp(kSample, big_, true, GetParam());
    }
    TempDir dir_;
    const std::string classic_ = dir_ / "classic.tif";
    const std::string big_ = dir_ / "big.tif";
};

TEST_P(ToolBigTiffTwins, InfoAsForTheClassicTwin) {
    const RunResult classic = Vantorel({"info", classic_});
    const RunResult big = Vantorel({"info", big_});
    ASSERT_EQ(big.status, 0) << big.err;
    // The same lines; the standard set reads no BigTIFF, which info notes.
    EXPECT_EQ(Replace(Replace(big.out, big_, classic_), "; only extended decoding reads it", ""), classic.out);
    EXPECT_NE(big.out.find("PackBits; only extended decoding reads it\n"), std::string::npos) << big.out;

    const json classicJson = json::parse(Vantorel({"info", "--json", classic_}).out);
    json bigJson = json::parse(Vantorel({"info", "--json", big_}).out);
    ASSERT_EQ(bigJson["images"].size(), 3u);
    for (json& image : bigJson["images"]) {
        EXPECT_EQ(image["extendedOnly"], true);
        image.erase("extendedOnly");
    }
    EXPECT_EQ(bigJson["images"], classicJson["images"]);
    EXPECT_EQ(bigJson["images"][0]["compression"], 32773);
    EXPECT_EQ(bigJson["images"][1]["photometric"], 3);
}

TEST_P(ToolBigTiffTwins, TagsAsForTheClassicTwin) {
    const RunResult report = Vantorel({"tags", big_});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("\nVersion: 43\n"), std::string::npos);
    const RunResult r = Vantorel({"tags", "--json", big_});
    ASSERT_EQ(r.status, 0) << r.err;
    const json big = json::parse(r.out);
    const json classic = json::parse(Vantorel({"tags", "--json", classic_}).out);
    EXPECT_EQ(big["version"], 43);
    // --strict: the standard set refuses the file.
    const RunResult strict = Vantorel({"tags", "--strict", big_});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "vantorel: " + big_ + ": a BigTIFF file (version 43), which the filter does not read\n");
    EXPECT_EQ(json::parse(Vantorel({"tags", "--strict", "--json", big_}).out)["error"]["message"],
              "a BigTIFF file (version 43), which the filter does not read");
    EXPECT_EQ(big["byteOrder"], classic["byteOrder"]);
    EXPECT_FALSE(big.contains("error")) << r.out;
    EXPECT_EQ(JsonEntries(big), ReportLabels(report.out).size());
    ASSERT_EQ(big["directories"].size(), 3u);
    size_t wide = 0;
    for (size_t d = 0; d < 3; ++d) {
        const json& bigDir = big["directories"][d];
        const json& classicDir = classic["directories"][d];
        // The offset as the report's 16 digits give it.
        EXPECT_NE(report.out.find(DirectoryLine(d + 1, bigDir["offset"].get<unsigned long long>())), std::string::npos);
        ASSERT_EQ(bigDir["entries"].size(), classicDir["entries"].size());
        for (size_t k = 0; k < bigDir["entries"].size(); ++k) {
            const json& b = bigDir["entries"][k];
            const json& c = classicDir["entries"][k];
            EXPECT_EQ(b["tag"], c["tag"]);
            EXPECT_EQ(b["name"], c["name"]);
            EXPECT_EQ(b["count"], c["count"]);
            EXPECT_EQ(b.value("valueName", ""), c.value("valueName", ""));
            // libtiff writes the strip offsets of a BigTIFF file as LONG8,
            // the byte counts as LONG8 where the classic twin has LONG; the
            // offsets point elsewhere, the byte counts are the same.
            if (b["tag"] == 273 || b["tag"] == 279) {
                EXPECT_TRUE(b["typeName"] == "LONG8" || (b["tag"] == 279 && b["typeName"] == c["typeName"])) << b;
                if (b["typeName"] == "LONG8") ++wide;
                if (b["tag"] == 273) EXPECT_EQ(b["values"].size(), c["values"].size());
                else EXPECT_EQ(b["values"], c["values"]);
            } else {
                EXPECT_EQ(b["typeName"], c["typeName"]);
                EXPECT_EQ(b["values"], c["values"]) << b;
            }
        }
    }
    EXPECT_GE(wide, 3u);
}

TEST_P(ToolBigTiffTwins, ConvertGivesTheClassicTwinsPngs) {
    ASSERT_EQ(Vantorel({"convert", "--all", classic_, "-o", dir_ / "c%d.png"}).status, 0);
    const RunResult r = Vantorel({"convert", "--all", big_, "-o", dir_ / "b%d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 3; ++i) {
        const std::string png = ReadFile(dir_ / Png("b", i));
        EXPECT_FALSE(png.empty());
        EXPECT_EQ(png, ReadFile(dir_ / Png("c", i))) << i;
    }
    // --strict: the standard set's refusal, nothing written.
    const RunResult strict = Vantorel({"convert", "--strict", big_, "-o", dir_ / "s.png"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "vantorel: " + big_ + ": a BigTIFF file (version 43), which the filter does not read\n");
    EXPECT_FALSE(Exists(dir_ / "s.png"));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ToolBigTiffTwins, testing::Values("-L", "-B"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param) == "-L" ? "Intel" : "Motorola";
                         });

TEST(ToolBigTiffTags, ListsExactlyTheReportsEntries) {
    TempDir dir;
    TiffBuilder b(false, true);
    const uint32_t longs = b.AddData(std::vector<uint8_t>(48, 7));
    b.Directory().Short(256, 16).Short(257, 16);
    // The 8-byte types, inline and in an array; eight bytes inline.
    b.Entry64(700, 16, {0x123456789ull});
    b.Entry64(701, 17, {static_cast<uint64_t>(-5)});
    b.Entry64(702, 18, {8, 16});
    b.Raw(703, 1, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    b.AtOffset(704, 16, 6, longs);
    // An array beyond the reach of the handles: shown by its offset, the
    // report goes on.
    b.AtOffset(705, 4, 6, 0x80000000ull);
    b.Ascii(706, "end");
    const std::string tif = dir / "wide.tif";
    WriteFile(tif, b.Build());

    const RunResult report = Vantorel({"tags", tif});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("Private Tag #02BCh (700  ): LONG8 4886718345\n"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("Private Tag #02C1h (705  ): LONG Array of 6, Offset 0000000080000000h\n"),
              std::string::npos)
        << report.out;
    const RunResult r = Vantorel({"tags", tif, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json object = json::parse(r.out);
    EXPECT_EQ(object["version"], 43);
    EXPECT_FALSE(object.contains("error"));
    const json& entries = object["directories"][0]["entries"];
    ASSERT_EQ(entries.size(), ReportLabels(report.out).size());
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[2]["typeName"], "LONG8");
    EXPECT_EQ(entries[2]["values"], json::parse("[4886718345]"));
    EXPECT_FALSE(entries[2].contains("offset"));
    EXPECT_EQ(entries[3]["typeName"], "SLONG8");
    EXPECT_EQ(entries[3]["values"], json::parse("[-5]"));
    EXPECT_EQ(entries[4]["typeName"], "IFD8");
    EXPECT_EQ(entries[4]["values"], json::parse("[8, 16]"));
    EXPECT_TRUE(entries[4].contains("offset"));
    EXPECT_EQ(entries[5]["values"], json::parse("[1, 2, 3, 4, 5, 6, 7, 8]"));
    EXPECT_FALSE(entries[5].contains("offset"));
    EXPECT_EQ(entries[6]["values"], json::parse("[506381209866536711, 506381209866536711, 506381209866536711, "
                                                "506381209866536711, 506381209866536711, 506381209866536711]"));
    EXPECT_EQ(entries[7]["offset"], 0x80000000ull);
    EXPECT_FALSE(entries[7].contains("values"));
    EXPECT_EQ(entries[8]["values"], "end");
}

TEST(ToolBigTiffTags, BreaksOffWhereTheReportDoes) {
    TempDir dir;
    // A named value beyond the reach of the handles: the report shows the
    // entry's label and breaks off.
    TiffBuilder named(false, true);
    named.Directory().Short(256, 16).AtOffset(262, 16, 2, 0x90000000ull).Short(257, 16);
    WriteFile(dir / "named.tif", named.Build());
    const RunResult report = Vantorel({"tags", dir / "named.tif"});
    EXPECT_EQ(report.status, 1);
    const RunResult r = Vantorel({"tags", dir / "named.tif", "--json"});
    EXPECT_EQ(r.status, 1);
    const json object = json::parse(r.out);
    const json& entries = object["directories"][0]["entries"];
    ASSERT_EQ(entries.size(), ReportLabels(report.out).size()) << report.out;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["name"], "PhotometricInterpretation");
    EXPECT_EQ(entries[1]["offset"], 0x90000000ull);
    EXPECT_FALSE(entries[1].contains("values"));
    EXPECT_EQ(object["error"]["message"], "Invalid Pointer in TIFF Header");

    // A link beyond the reach: the report names the directory, then breaks off.
    TiffBuilder far(false, true);
    far.Directory().Short(256, 16);
    far.Link(0, 0x100000000ull);
    WriteFile(dir / "far.tif", far.Build());
    const RunResult farReport = Vantorel({"tags", dir / "far.tif"});
    EXPECT_NE(farReport.out.find("Image Directory #2 at 0000000100000000\n"), std::string::npos) << farReport.out;
    const json farObject = json::parse(Vantorel({"tags", dir / "far.tif", "--json"}).out);
    ASSERT_EQ(farObject["directories"].size(), 2u);
    EXPECT_EQ(farObject["directories"][1]["offset"], 0x100000000ull);
    EXPECT_EQ(farObject["directories"][1]["entries"].size(), 0u);
    EXPECT_EQ(farObject["error"]["message"], "Invalid Pointer in TIFF Header");

    // An entry count of 2^40: the entries as far as the file goes.
    TiffBuilder many(true, true);
    many.Directory().Short(256, 16).Short(257, 16).Ascii(305, "x");
    many.EntryCount(0, uint64_t{1} << 40);
    WriteFile(dir / "many.tif", many.Build());
    const RunResult manyReport = Vantorel({"tags", dir / "many.tif"});
    EXPECT_EQ(manyReport.status, 1);
    const json manyObject = json::parse(Vantorel({"tags", dir / "many.tif", "--json"}).out);
    EXPECT_EQ(manyObject["byteOrder"], "Motorola");
    EXPECT_GE(JsonEntries(manyObject), 3u);
    EXPECT_EQ(JsonEntries(manyObject), ReportLabels(manyReport.out).size()) << manyReport.out;
    EXPECT_EQ(manyObject["error"]["message"], "Invalid Pointer in TIFF Header");
}

}  // namespace
}  // namespace cli_test
