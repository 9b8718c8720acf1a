// tags --json beside the filter's report: the same directories and entries,
// whatever the file points at, bounded as the report is, and the exit
// status of a report that breaks off.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "cli_support.h"
#include "tiff_builder.h"

namespace cli_test {
namespace {

using nlohmann::json;
using vt::test::TiffBuilder;

// The labels of the report's entry lines, in order: every line with the
// label's colon at column 27 (a value may not hold one there).
std::vector<std::string> ReportLabels(const std::string& report) {
    std::vector<std::string> labels;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.size() >= 28 && line.compare(26, 2, ": ") == 0) labels.push_back(line.substr(0, 26));
    return labels;
}

std::vector<std::string> JsonTags(const json& report) {
    std::vector<std::string> tags;
    for (const json& d : report["directories"])
        for (const json& e : d["entries"]) tags.push_back(std::to_string(e["tag"].get<int>()));
    return tags;
}

TEST(ToolTagsJson, ListsExactlyTheReportsEntries) {
    TempDir dir;
    TiffBuilder b;
    // An ASCII count above 65535: the report shows the count modulo 65536
    // characters, here five, and goes on.
    const uint32_t text = b.AddData({'a', 'b', '\n', 'c', 0, 'z', 'z', 'z'});
    const uint32_t longs = b.AddData({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0});
    b.Directory().Short(256, 16);
    b.AtOffset(305, 2, 0x10005, text);
    // Named tags whose value lies outside the file: one whose type the
    // report reads no number from, one that is never read.
    b.AtOffset(259, 5, 1, 0x00FFFFF0);
    b.AtOffset(262, 11, 3, 0x00FFFFF0);
    // An array the report gives by its offset, inside the file and outside.
    b.AtOffset(273, 4, 6, longs);
    b.AtOffset(279, 4, 6, 0x00FFFFF0);
    b.Ascii(306, "2026:12:31 12:00:00");
    const std::string tif = dir / "odd.tif";
    WriteFile(tif, b.Build());

    const RunResult report = Vantorel({"tags", tif});
    ASSERT_EQ(report.status, 0) << report.err;
    const RunResult r = Vantorel({"tags", tif, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json object = json::parse(r.out);
    EXPECT_FALSE(object.contains("error")) << r.out;
    ASSERT_EQ(object["directories"].size(), 1u);
    const json& entries = object["directories"][0]["entries"];
    ASSERT_EQ(entries.size(), ReportLabels(report.out).size());
    EXPECT_EQ(JsonTags(object), (std::vector<std::string>{"256", "305", "259", "262", "273", "279", "306"}));
    EXPECT_EQ(entries[1]["count"], 0x10005);
    EXPECT_EQ(entries[1]["values"], "ab\nc");  // five bytes, the last a zero
    EXPECT_EQ(entries[2]["valueName"], "0");
    EXPECT_FALSE(entries[2].contains("values"));
    EXPECT_EQ(entries[3]["valueName"], "WhiteIsZero");                   // 0, read from nothing
    EXPECT_EQ(entries[4]["values"], json::parse("[1, 2, 3, 4, 5, 6]"));  // arrays in full
    EXPECT_FALSE(entries[5].contains("values"));
    EXPECT_EQ(entries[5]["offset"], 0x00FFFFF0);
    EXPECT_EQ(entries[6]["values"], "2026:12:31 12:00:00");  // without its zero byte
}

TEST(ToolTagsJson, ANamedValueShowsNoMoreThanTheReport) {
    // A Compression of 65535 ASCII characters is one short line of the
    // report: the JSON gives the one value the report names.
    TempDir dir;
    TiffBuilder b;
    const uint32_t text = b.AddData(std::vector<uint8_t>(65535, 0));
    b.Directory().Short(256, 16).AtOffset(259, 2, 65535, text).AtOffset(338, 3, 3, text);
    const std::string tif = dir / "named.tif";
    WriteFile(tif, b.Build());
    const RunResult r = Vantorel({"tags", tif, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.out.size(), 1000u);
    const json entries = json::parse(r.out)["directories"][0]["entries"];
    EXPECT_EQ(entries[1]["values"], json::parse("[0]"));
    EXPECT_EQ(entries[1]["valueName"], "0");
    EXPECT_EQ(entries[2]["values"], json::parse("[0]"));
    EXPECT_EQ(entries[2]["valueName"], "Unspecified Data");
}

TEST(ToolTagsJson, IsBoundedAsTheReportIs) {
    // 2000 entries pointing at the same 16000 LONG values: a few lines of
    // report each, 170 KB of JSON each unbounded. The JSON stops at 16 times
    // the file plus 64 KB, with the report's cut line.
    TempDir dir;
    TiffBuilder b;
    const uint32_t values = b.AddData(std::vector<uint8_t>(64000, 0xFF));
    b.Directory();
    for (int i = 0; i < 2000; ++i) b.AtOffset(700, 4, 16000, values);
    const std::string tif = dir / "many.tif";
    const std::vector<uint8_t> bytes = b.Build();
    WriteFile(tif, bytes);
    const RunResult r = Vantorel({"tags", tif, "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantorel: " + tif + ": the report is cut: too long for a file of this size\n");
    EXPECT_LE(r.out.size(), 16 * bytes.size() + 65536 + tif.size() + 4096);
    const json object = json::parse(r.out);
    EXPECT_EQ(object["cut"], true);
    EXPECT_EQ(object["error"], json({{"code", nullptr}, {"message", "Report cut: too long for a file of this size"}}));
    const json& entries = object["directories"][0]["entries"];
    ASSERT_GT(entries.size(), 5u);
    EXPECT_EQ(entries[0]["values"].size(), 16000u);
    EXPECT_EQ(entries[0]["values"][0], 4294967295u);

    // The same for text: 65535 zero bytes, each six characters of JSON.
    TiffBuilder t;
    const uint32_t zeros = t.AddData(std::vector<uint8_t>(65535, 0));
    t.Directory();
    for (int i = 0; i < 2000; ++i) t.AtOffset(700, 2, 65535, zeros);
    const std::vector<uint8_t> text = t.Build();
    WriteFile(tif, text);
    const RunResult ascii = Vantorel({"tags", tif, "--json"});
    EXPECT_EQ(ascii.status, 1);
    EXPECT_LE(ascii.out.size(), 16 * text.size() + 65536 + tif.size() + 4096);
    EXPECT_EQ(json::parse(ascii.out)["cut"], true);
}

TEST(ToolTagsJson, AReportThatBreaksOffFails) {
    TempDir dir;
    // A header cut at 6 bytes: named as info names it.
    WriteFile(dir / "cut.tif", std::string("II*\0\x08\0", 6));
    const RunResult cut = Vantorel({"tags", dir / "cut.tif"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "vantorel: " + dir / "cut.tif" + ": truncated TIFF header: 6 bytes of 8\n");
    EXPECT_EQ(Vantorel({"info", dir / "cut.tif"}).err, cut.err);
    const RunResult cutJson = Vantorel({"tags", dir / "cut.tif", "--json"});
    EXPECT_EQ(cutJson.status, 1);
    EXPECT_EQ(json::parse(cutJson.out)["error"]["message"], "truncated TIFF header: 6 bytes of 8");
    WriteFile(dir / "cut-mm.tif", std::string("MM\0*\0\0", 6));
    EXPECT_EQ(json::parse(Vantorel({"tags", dir / "cut-mm.tif", "--json"}).out)["byteOrder"], "Motorola");

    // A directory that links back to itself.
    TiffBuilder b;
    b.Directory().Short(256, 16).Short(257, 16);
    b.Link(0, 8);
    WriteFile(dir / "loop.tif", b.Build());
    const RunResult loop = Vantorel({"tags", dir / "loop.tif"});
    EXPECT_EQ(loop.status, 1);
    EXPECT_EQ(loop.err, "vantorel: " + dir / "loop.tif" + ": the report breaks off: Invalid Pointer in TIFF Header\n");
    const RunResult loopJson = Vantorel({"tags", dir / "loop.tif", "--json"});
    EXPECT_EQ(loopJson.status, 1);
    const json object = json::parse(loopJson.out);
    EXPECT_EQ(object["directories"].size(), 1u);
    EXPECT_EQ(object["directories"][0]["entries"].size(), 2u);
    EXPECT_EQ(object["error"]["message"], "Invalid Pointer in TIFF Header");
    // Russian: the tool's words around the report's own.
    EXPECT_EQ(Vantorel({"tags", dir / "loop.tif"}, {{"LANG", "ru_RU.UTF-8"}}).err,
              "vantorel: " + dir / "loop.tif" + ": отчёт обрывается: Invalid Pointer in TIFF Header\n");
}

}  // namespace
}  // namespace cli_test
