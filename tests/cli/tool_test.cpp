// The tool as users expect it beside other command-line tools: the input
// never overwritten, pipes, named kinds of files, resolution, write errors,
// structured output checked against docs/json.md, every image of a file,
// languages and character sets, the library's symbols, nothing left behind
// by any way the tool can end, and files of many images.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cli_support.h"
#include "image_writer.h"
#include "tiff_builder.h"

namespace cli_test {
namespace {

using nlohmann::json;
using vt::test::ImageLayout;
using vt::test::TiffBuilder;

// Holds three images, and many expectations below are tied to them: image 0 is RGB with PackBits,
// image 1 has a palette and 4 colour bits without compression, image 2 is bilevel with PackBits.
// Another sample would need new counts, sizes and Russian lines throughout.
const std::string kSample = VT_SAMPLE_TIF;

// Gives one byte per pixel, so the amount of pixel data is simply width times length: 700 x 300
// makes 210000 bytes. Fields not set here keep the defaults of ImageLayout.
ImageLayout Grey(uint16_t width, uint16_t length) {
    ImageLayout l;
    l.width = width;
    l.length = length;
    l.photometric = 1;
    l.bitsPerSample = 8;
    l.samplesPerPixel = 1;
    return l;
}

// Returns the full path it wrote, so that a test can hand it straight to the tool as an argument.
std::string WriteImageFile(const TempDir& dir, const std::string& name, const ImageLayout& layout) {
    WriteFile(dir / name, vt::test::WriteImage(layout, vt::test::MakePixels(layout, 5)));
    return dir / name;
}

// One small image per directory, `count` directories.
std::vector<uint8_t> ManyImages(uint32_t count) {
    TiffBuilder b;
    // Every directory points at these same 16 bytes, which is exactly one image of 4 x 4 pixels at
    // 8 bits. More images therefore add only directories, not pixel data.
    const uint32_t data = b.AddData(std::vector<uint8_t>(16, 0x80));
    for (uint32_t i = 0; i < count; ++i) {
        b.Directory().Short(256, 4).Short(257, 4).Short(258, 8).Short(259, 1).Short(262, 1);
        b.Long(273, data).Short(277, 1).Short(278, 4).Long(279, 16);
    }
    return b.Build();
}

// Turns text into another character set, so that expected output can be kept in UTF-8 in the
// source. It throws when the conversion is unknown or iconv fails, which ends the test instead of
// comparing against half a text.
std::string Convert(const std::string& bytes, const std::string& from, const std::string& to) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    // iconv_open reports failure as the value -1 cast to its handle type, not as a null pointer.
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no conversion to " + to);
    // Four bytes of output for each byte of input, and 16 more so that even short or empty input
    // has room. The Cyrillic texts shrink here, from two bytes a letter in UTF-8 to one.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = out.size();
    char* o = out.data();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
    iconv_close(cd);
    // iconv has lowered outLeft by what it wrote, so the difference is the length of the result.
    // Without the cut the string would keep its zero bytes at the end and match nothing.
    out.resize(out.size() - outLeft);
    return out;
}

// ---- The input is never destroyed -------------------------------------------------

TEST(ToolOutput, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
    TempDir dir;
    const std::string original = ReadFile(kSample);
    WriteFile(dir / "scan", original);
    ASSERT_EQ(link((dir / "scan").c_str(), (dir / "hard").c_str()), 0);
    // The link's target is relative and resolves inside the temporary folder, so it names the same
    // file as `scan`.
    ASSERT_EQ(symlink("scan", (dir / "soft").c_str()), 0);
    // Four routes to one file: its own path, a second hard link, a symbolic link and another
    // spelling of the path. Comparing the names as text would find only the first.
    for (const std::string& target : {dir / "scan", dir / "hard", dir / "soft", dir.path() + "/./scan"}) {
        SCOPED_TRACE(target);
        const RunResult r = Vantorel({"convert", dir / "scan", "-o", target});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vantorel: " + target + ": is the input file; writing it would destroy the input\n");
        EXPECT_EQ(ReadFile(dir / "scan"), original);
    }
    // Also when the input comes in on standard input as that very file.
    RunSetup setup;
    // The shell opens the input, so the tool gets a descriptor and no name for it. The refusal
    // then has to come from the identity of the open file, as there is no input path to compare.
    const RunResult viaStdin = RunProgramWith(
        "/bin/sh", {"-c", std::string(VT_CLI_PATH) + " convert - -o '" + dir / "soft" + "' < '" + dir / "scan" + "'"},
        setup);
    EXPECT_EQ(viaStdin.status, 1);
    EXPECT_EQ(viaStdin.err, "vantorel: " + dir / "soft" + ": is the input file; writing it would destroy the input\n");
    EXPECT_EQ(ReadFile(dir / "scan"), original);
    // The listing also shows that a refused run leaves no temporary file beside the input, and
    // that neither link was replaced.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"hard", "scan", "soft"}));
}

TEST(ToolOutput, NamesOfOtherFormatsAreAUsageError) {
    TempDir dir;
    const std::string original = ReadFile(kSample);
    WriteFile(dir / "s.tif", original);
    // `x.TIFF` and `f.Tif` pin down that the case of an extension does not matter. `s.tif` is the
    // input itself, yet status 2 is expected and not the 1 of the test above: the name is judged
    // before the files are compared.
    for (const char* name : {"s.tif", "x.TIFF", "a.jpg", "b.jpeg", "c.bmp", "d.gif", "e.webp", "f.Tif"}) {
        SCOPED_TRACE(name);
        const RunResult r = Vantorel({"convert", dir / "s.tif", "-o", dir / name});
        EXPECT_EQ(r.status, 2);
        // The expected text stops before the name of the format, so that one check fits all the
        // extensions.
        EXPECT_NE(r.err.find(dir / name + ": convert writes PNG, not a "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(ReadFile(dir / "s.tif"), original);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"s.tif"});
    // A name without an extension, or .png, is the user's choice.
    EXPECT_EQ(Vantorel({"convert", dir / "s.tif", "-o", dir / "picture"}).status, 0);
    EXPECT_TRUE(ReadPng(dir / "picture").ok);
}

// ---- Pipes and standard input ------------------------------------------------------

TEST(ToolInput, APipeOrFifoReadsAsTheFileDoes) {
    TempDir dir;
    // Larger than a pipe holds, with several bands.
    const std::string tif = WriteImageFile(dir, "big.tif", Grey(700, 300));
    ASSERT_EQ(Vantorel({"convert", tif, "-o", dir / "file.png"}).status, 0);
    // The result of reading the file by its name is the yardstick: every other way of input must
    // give the same PNG byte for byte.
    const std::string expected = ReadFile(dir / "file.png");

    for (const std::pair<const char*, const char*>& input : {std::pair{"-", "pipe.png"}, {"/dev/stdin", "dev.png"}}) {
        SCOPED_TRACE(input.first);
        RunSetup setup;
        setup.pipeInput = true;
        setup.input = ReadFile(tif);
        const RunResult piped = RunProgramWith(VT_CLI_PATH, {"convert", input.first, "-o", dir / input.second}, setup);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(ReadFile(dir / input.second), expected);
    }

    // A FIFO, fed by a writer of its own.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until the other end is opened too. The writer therefore runs in its
    // own thread, while the tool started below opens the reading end.
    std::thread writer([&] { WriteFile(fifo, ReadFile(tif)); });
    const RunResult fromFifo = Vantorel({"convert", fifo, "-o", dir / "fifo.png"});
    // A std::thread that is still joinable when destroyed ends the whole program, so the join
    // comes before the checks.
    writer.join();
    EXPECT_EQ(fromFifo.status, 0) << fromFifo.err;
    EXPECT_EQ(ReadFile(dir / "fifo.png"), expected);

    RunSetup info;
    info.pipeInput = true;
    info.input = ReadFile(kSample);
    const RunResult described = RunProgramWith(VT_CLI_PATH, {"info", "-"}, info);
    EXPECT_EQ(described.status, 0);
    // The line begins with the file's name as given. Replacing just that many characters by
    // "standard input" yields what the piped run must print, with everything after the name
    // unchanged.
    EXPECT_EQ(described.out, Vantorel({"info", kSample}).out.replace(0, kSample.size(), "standard input"));

    RunSetup text;
    text.pipeInput = true;
    text.input = "not an image at all";
    const RunResult notTiff = RunProgramWith(VT_CLI_PATH, {"tags", "-"}, text);
    EXPECT_EQ(notTiff.status, 1);
    EXPECT_EQ(notTiff.err, "vantorel: standard input: not a TIFF file\n");
    EXPECT_EQ(dir.Names(),
              (std::vector<std::string>{"big.tif", "dev.png", "fifo", "fifo.png", "file.png", "pipe.png"}));
}

// ---- What a file is -------------------------------------------------------------------

TEST(ToolInput, FilesThatAreNoReadableTiffAreNamedAsSuch) {
    TempDir dir;
    mkdir((dir / "folder").c_str(), 0755);
    // Headers with zero bytes are built with an explicit length, because a plain literal would end
    // at the first zero: "MM\0" would become the two bytes "MM" and test the 2-byte message
    // instead of the 3-byte one.
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty", "", "empty file"},
        // BigTIFF headers the filter refuses even with extended decoding:
        // offsets of 16 bytes, or of 8 with a reserved word that is not 0.
        {"big-intel", std::string("II+\0\x10\0\0\0", 8), "a BigTIFF file (version 43), which the filter does not read"},
        {"big-motorola", std::string("MM\0+\0\x08\0\x01", 8),
         "a BigTIFF file (version 43), which the filter does not read"},
        {"cut-2", "II", "truncated TIFF header: 2 bytes of 8"},
        {"cut-3", std::string("MM\0", 3), "truncated TIFF header: 3 bytes of 8"},
        {"cut-5", std::string("II*\0\x08", 5), "truncated TIFF header: 5 bytes of 8"},
    };
    for (const auto& c : cases) WriteFile(dir / c.name, c.bytes);
    // The folder joins the list here and not in the table, since the loop above writes each row of
    // the table as a regular file.
    std::vector<std::pair<std::string, std::string>> all = {{dir / "folder", "Is a directory"}};
    for (const auto& c : cases) all.push_back({dir / c.name, c.message});
    for (const auto& [path, message] : all) {
        SCOPED_TRACE(path);
        const RunResult info = Vantorel({"info", path});
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.out, "");
        EXPECT_EQ(info.err, "vantorel: " + path + ": " + message + "\n");
        const RunResult convert = Vantorel({"convert", path, "-o", dir / "out.png"});
        EXPECT_EQ(convert.status, 1);
        EXPECT_EQ(convert.err, "vantorel: " + path + ": " + message + "\n");
        if (path != dir / "cut-5") {  // the report of a cut header is the filter's own
            const RunResult tags = Vantorel({"tags", path});
            EXPECT_EQ(tags.status, 1);
            EXPECT_EQ(tags.err, "vantorel: " + path + ": " + message + "\n");
        }
    }
    // All the conversions above were given this one output name, so a single check at the end
    // shows that none of them created it.
    EXPECT_FALSE(Exists(dir / "out.png"));
}

// ---- Resolution --------------------------------------------------------------------------

TEST(ToolConvert, PhysFollowsTheResolutionInfoShows) {
    TempDir dir;
    struct Case {
        int unit;  // -1: no ResolutionUnit entry
        const char* info;
        bool phys;
        int physUnit;
        uint32_t x, y;
    };
    // 72 and 36 per inch are 2835 and 1417 per metre; 40 and 20 per
    // centimetre 4000 and 2000; no absolute unit keeps the numbers as a
    // ratio.
    const Case cases[] = {
        {-1, "72 x 36 per inch", true, PNG_RESOLUTION_METER, 2835, 1417},
        {1, "72 x 36 (no absolute unit)", true, PNG_RESOLUTION_UNKNOWN, 72, 36},
        {2, "72 x 36 per inch", true, PNG_RESOLUTION_METER, 2835, 1417},
        {3, "40 x 20 per centimetre", true, PNG_RESOLUTION_METER, 4000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        TiffBuilder b;
        // 16 x 4 pixels at 8 bits make 64 bytes, the same number that StripByteCounts (279) gets
        // below.
        const uint32_t data = b.AddData(std::vector<uint8_t>(16 * 4, 0x55));
        // The vertical resolution is half the horizontal one, so that swapped axes would show. An
        // inch is 0.0254 m: 72 / 0.0254 = 2834.6 rounds up to 2835, 36 / 0.0254 = 1417.3 rounds
        // down to 1417. Per centimetre the factor is 100, so 40 gives 4000.
        const uint32_t x = c.unit == 3 ? 40 : 72;
        b.Directory().Short(256, 16).Short(257, 4).Short(258, 8).Short(259, 1).Short(262, 1);
        b.Long(273, data).Short(277, 1).Short(278, 4).Long(279, 64);
        b.Rational(282, x, 1).Rational(283, x / 2, 1);
        // With -1 the entry is left out altogether, which must read as inches, the default of
        // TIFF. The first and the third case therefore expect the same numbers.
        if (c.unit >= 0) b.Short(296, static_cast<uint32_t>(c.unit));
        const std::string tif = dir / "res.tif";
        WriteFile(tif, b.Build());
        EXPECT_NE(Vantorel({"info", tif}).out.find(c.info), std::string::npos);
        ASSERT_EQ(Vantorel({"convert", tif, "-o", dir / "res.png"}).status, 0);
        const PngImage png = ReadPng(dir / "res.png");
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.hasPhys, c.phys);
        EXPECT_EQ(png.physUnit, c.physUnit);
        EXPECT_EQ(png.physX, c.x);
        EXPECT_EQ(png.physY, c.y);
    }
}

// ---- Write errors ----------------------------------------------------------------------------

TEST(ToolOutput, AStandardOutputThatCannotBeWrittenFails) {
    const std::vector<std::vector<std::string>> commands = {
        {"info", kSample},
        {"info", kSample, "--json"},
        {"tags", kSample},
        {"tags", kSample, "--json"},
        {"convert", kSample, "--json"},
        {"convert", kSample, "-o", "-"},
        {"--help"},
        {"--version"},
    };
    for (const auto& args : commands) {
        // Labels a failure with the command, and with its last argument when there are more than
        // two: `convert -` for the run that writes the image to standard output, plain `info` for
        // the one with only a file.
        SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args.back() : ""));
        RunSetup setup;
        // Linux lets /dev/full be opened like any file but fails each write with ENOSPC. A program
        // that buffers its output may learn of it only on the last flush, so success must not be
        // reported before that.
        setup.stdoutPath = "/dev/full";
        const RunResult r = RunProgramWith(VT_CLI_PATH, args, setup);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vantorel: standard output: No space left on device\n");
    }
}

// ---- Structured output, checked against docs/json.md --------------------------------------

// The documented fields of every object: name -> field -> (type, always).
struct Field {
    // The wording of the table's second column, which must be one of the phrases HasType knows.
    std::string type;
    // True just when the third column reads exactly "always"; with any other wording the field may
    // be absent.
    bool always;
};
using Schema = std::map<std::string, std::map<std::string, Field>>;

// The text between the backticks that open `text`, or "" when it has none.
std::string Quoted(const std::string& text) {
    if (text.empty() || text[0] != '`') return std::string();
    // The search starts at 1 to pass over the opening backtick. From "`tag` and more" the closing
    // one is found at 4, and the 3 characters between them, "tag", are returned.
    const size_t end = text.find('`', 1);
    return end == std::string::npos ? std::string() : text.substr(1, end - 1);
}

// The cells of a table row "| a | b | c |", trimmed.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    // Starts behind the first bar. In "| a | b |" the first " |" stands at 3, so the cell is the
    // two characters from 1, " a", and the next search starts at 5. Whatever follows the last bar
    // is dropped.
    size_t start = 1;
    for (size_t bar; (bar = line.find(" |", start)) != std::string::npos; start = bar + 2) {
        std::string cell = line.substr(start, bar - start);
        while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
        cells.push_back(cell);
    }
    return cells;
}

// Makes the documentation page itself the test's specification. A heading "## Object `name`" opens
// an object, and the table rows after it fill in its fields until the next such heading.
Schema ReadSchema() {
    Schema schema;
    std::istringstream doc(ReadFile(VT_JSON_DOC));
    const std::string heading = "## Object ";
    std::string line, current;
    while (std::getline(doc, line)) {
        if (line.compare(0, heading.size(), heading) == 0) {
            // A heading without a quoted name sets this to the empty string, and rows are then
            // passed over until an object is named again.
            current = Quoted(line.substr(heading.size()));
        } else if (!current.empty() && line.compare(0, 3, "| `") == 0) {
            const std::vector<std::string> cells = Cells(line);
            // Only rows whose first cell opens with a backtick get here, so a table's header and
            // separator lines do not become fields. A row of fewer than three cells is left out,
            // and its field would then be reported as undocumented.
            if (cells.size() >= 3) schema[current][Quoted(cells[0])] = Field{cells[1], cells[2] == "always"};
        }
    }
    return schema;
}

// The rows of the page that stand outside a table: a table row that neither
// follows another row nor heads a table (a header line with its separator
// below), as a blank line inside a table leaves its later rows.
std::vector<std::string> RowsOutsideTables(const std::string& page) {
    std::vector<std::string> lines, stray;
    std::istringstream doc(page);
    for (std::string line; std::getline(doc, line);) lines.push_back(line);
    // The bound is checked here so that the look at line i + 1 below also works on the last line
    // of the page.
    const auto row = [&](size_t i) { return i < lines.size() && lines[i].compare(0, 1, "|") == 0; };
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line directly below another row belongs to that row's table. Only the first line of
        // each block goes on to the check for a separator.
        if (!row(i) || (i > 0 && row(i - 1))) continue;
        if (!row(i + 1) || lines[i + 1].compare(0, 4, "|---") != 0) stray.push_back(lines[i]);
    }
    return stray;
}

// Matches a value against the wording of the documentation. A phrase not listed here gives false,
// so a new or misspelt type in the page fails the test instead of passing unchecked.
bool HasType(const json& value, const std::string& type) {
    if (type == "integer") return value.is_number_integer();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "array") return value.is_array();
    if (type == "object") return value.is_object();
    if (type == "integer or null") return value.is_number_integer() || value.is_null();
    if (type == "string or null") return value.is_string() || value.is_null();
    if (type == "array or string") return value.is_array() || value.is_string();
    return false;
}

// Checks an object and the objects inside it against their tables.
void Validate(const Schema& schema, const json& object, const std::string& name) {
    // The traces of nested calls add up, so a failure deep inside shows the path to it: the file's
    // object, then the directory, then the entry.
    SCOPED_TRACE(name + " " + object.dump());
    ASSERT_TRUE(object.is_object());
    // Has to stop the call here, as schema.at below would throw for a name without a table.
    ASSERT_TRUE(schema.count(name)) << "no table for " << name;
    const auto& fields = schema.at(name);
    for (const auto& [key, value] : object.items()) {
        ASSERT_TRUE(fields.count(key)) << "undocumented field " << key;
        EXPECT_TRUE(HasType(value, fields.at(key).type)) << key << " is not " << fields.at(key).type;
    }
    // An object with an error may carry only what leads to it.
    if (!object.contains("error")) {
        for (const auto& [key, field] : fields) {
            if (field.always) {
                EXPECT_TRUE(object.contains(key)) << "missing " << key;
            }
        }
    }
    if (object.contains("error")) {
        Validate(schema, object["error"], "error");
        // An object that broke off must still say what it belongs to: an info-image by its index,
        // an object for a whole file by its schema number.
        EXPECT_TRUE(object.contains(name == "error" ? "code" : name == "info-image" ? "index" : "schema"));
    }
    // Maps each field that holds an array of objects to the table describing its items. A new
    // field of that kind needs a line here, or its items are never looked into.
    static const std::map<std::string, std::string> kInside = {
        {"images", "info-image"}, {"directories", "tags-directory"}, {"entries", "tags-entry"}};
    for (const auto& [key, inner] : kInside)
        if (object.contains(key))
            for (const json& item : object[key]) Validate(schema, item, inner);
}

// Every line of the output is one object of the named kind.
std::vector<json> Objects(const Schema& schema, const std::string& out, const std::string& name) {
    std::vector<json> objects;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        json object = json::parse(line);  // throws on anything but valid JSON in UTF-8
        // The default 0 makes a missing schema field fail just as a wrong number does.
        EXPECT_EQ(object.value("schema", 0), 1) << line;
        Validate(schema, object, name);
        objects.push_back(object);
    }
    return objects;
}

TEST(ToolJson, EveryObjectHasTheDocumentedFields) {
    // Comes before the schema is used: a row cut off from its table by a blank line is a fault of
    // the page, and ReadSchema would still accept it.
    EXPECT_EQ(RowsOutsideTables(ReadFile(VT_JSON_DOC)), std::vector<std::string>{});
    const Schema schema = ReadSchema();
    ASSERT_EQ(schema.size(),
              7u);  // error, info-file, info-image, tags-file, tags-directory, tags-entry, convert-header
    TempDir dir;
    // Names a JSON writer must escape or repair: quotes, backslashes,
    // control characters, bytes that are no UTF-8.
    const std::string odd = dir / std::string("a\"b\\c\n\t\x01\xff\xc3(.tif");
    // A copy of the sample under the odd name, so that everything but the name must come out as
    // for the sample itself.
    WriteFile(odd, ReadFile(kSample));
    WriteFile(dir / "text", std::string("hello"));
    WriteFile(dir / "empty", std::string());
    TiffBuilder bad;
    bad.Directory().Short(256, 16).Short(257, 16).Short(258, 8).Short(259, 7).Short(262, 1);
    bad.Long(273, 8).Short(277, 1).Short(278, 16).Long(279, 256);
    bad.AtOffset(258, 3, 3, 0x7FFFFF00);  // values far beyond the end
    WriteFile(dir / "bad.tif", bad.Build());

    // The checks below use the positions in this list: 0 is the sample, 1 its copy with the odd
    // name, 2 the text, 3 the empty file, 4 the missing one and 5 the damaged TIFF.
    const std::vector<std::string> files = {kSample,        odd, dir / "text", dir / "empty", dir / "missing",
                                            dir / "bad.tif"};
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    // The exit status is not looked at, since several of these files must fail. What counts is
    // that each still yields an object of its own, in the order given.
    const std::vector<json> info = Objects(schema, Vantorel(args).out, "info-file");
    ASSERT_EQ(info.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (i != 1) {
            EXPECT_EQ(info[i]["file"], files[i]);
        }
    }
    // The odd name comes back with its invalid bytes as U+FFFD.
    EXPECT_EQ(info[1]["file"].get<std::string>(), dir.path() + "/a\"b\\c\n\t\x01\xEF\xBF\xBD\xEF\xBF\xBD(.tif");
    EXPECT_EQ(info[1]["images"].size(), 3u);
    EXPECT_EQ(info[0]["images"][1]["compressionName"], "uncompressed");
    EXPECT_EQ(info[0]["images"][0]["compression"], 32773);
    EXPECT_EQ(info[0]["images"][0]["photometric"], 2);
    EXPECT_EQ(info[2]["tiff"], false);
    EXPECT_EQ(info[3]["error"], json({{"code", nullptr}, {"message", "empty file"}}));
    EXPECT_EQ(info[4]["error"], json({{"code", nullptr}, {"message", "No such file or directory"}}));

    // The same files go through the other command: only the first argument changes, so the
    // positions keep their meaning.
    args[0] = "tags";
    const std::vector<json> tags = Objects(schema, Vantorel(args).out, "tags-file");
    ASSERT_EQ(tags.size(), files.size());
    EXPECT_EQ(tags[0]["directories"].size(), 3u);
    EXPECT_EQ(tags[1]["directories"], tags[0]["directories"]);
    EXPECT_EQ(tags[2]["error"]["message"], "not a TIFF file");
    EXPECT_EQ(tags[5]["error"]["message"], "Invalid Pointer in TIFF Header");

    const std::vector<json> headers = Objects(schema, Vantorel({"convert", kSample, "--all", "--json"}).out,
                                              "convert-header");
    ASSERT_EQ(headers.size(), 3u);
    // 4 colour bits give 2 to the power of 4, or 16, palette entries.
    EXPECT_EQ(headers[1]["palette"].size(), 16u);
    const std::vector<json> refused = Objects(schema, Vantorel({"convert", dir / "bad.tif", "--json"}).out,
                                              "convert-header");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]["error"]["code"], 17);  // its BitsPerSample lies beyond the end
}

TEST(ToolJson, TagsGiveTheReportAsData) {
    TempDir dir;
    TiffBuilder b;  // Intel order; the directory lands at offset 8
    b.Directory().Short(256, 640).Entry(258, 3, {8, 8, 8}).Short(259, 5).Short(262, 2);
    // "two\nlines" has 9 characters, and ASCII values in TIFF count their closing zero byte: hence
    // the count of 10 below, while the value is shown without it.
    b.AtOffset(273, 4, 60, 500).Rational(282, 72, 1).Ascii(305, "two\nlines");
    // The type of 701 is SSHORT, so the 16 bits of 65535 must be read as signed and come out as
    // -1.
    b.Entry(338, 3, {1, 2}).AtOffset(700, 7, 512, 1024).Entry(701, 8, {65535});
    const std::string tif = dir / "A.TIF";
    WriteFile(tif, b.Build());
    const RunResult r = Vantorel({"tags", tif, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json report = json::parse(r.out);
    EXPECT_EQ(report["byteOrder"], "Intel");
    ASSERT_EQ(report["directories"].size(), 1u);
    const json& d = report["directories"][0];
    EXPECT_EQ(d["index"], 1);
    EXPECT_EQ(d["offset"], 8);
    const json expected = json::parse(R"json([
      {"tag": 256, "name": "ImageWidth", "type": 3, "typeName": "SHORT", "count": 1, "values": [640]},
      {"tag": 258, "name": "BitsPerSample", "type": 3, "typeName": "SHORT", "count": 3, "values": [8, 8, 8]},
      {"tag": 259, "name": "Compression", "type": 3, "typeName": "SHORT", "count": 1, "values": [5], "valueName": "LZW"},
      {"tag": 262, "name": "PhotometricInterpretation", "type": 3, "typeName": "SHORT", "count": 1, "values": [2], "valueName": "RGB"},
      {"tag": 273, "name": "StripOffsets", "type": 4, "typeName": "LONG", "count": 60, "offset": 500},
      {"tag": 282, "name": "XResolution", "type": 5, "typeName": "RATIONAL", "count": 1, "values": [[72, 1]]},
      {"tag": 305, "name": "Software", "type": 2, "typeName": "ASCII", "count": 10, "values": "two\nlines"},
      {"tag": 338, "name": "ExtraSamples", "type": 3, "typeName": "SHORT", "count": 2, "values": [1], "valueName": "Assotiated Alpha"},
      {"tag": 700, "name": "Private Tag #02BCh (700)", "type": 7, "typeName": "UNDEFINED", "count": 512, "offset": 1024},
      {"tag": 701, "name": "Private Tag #02BDh (701)", "type": 8, "typeName": "SSHORT", "count": 1, "values": [-1]}
    ])json");
    // Must hold before the loop, which uses one index for both arrays.
    ASSERT_EQ(d["entries"].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        json entry = d["entries"][i];
        // Values of more than 4 bytes, such as three SHORTs, do not fit into the entry and lie
        // wherever the builder put them. That offset is no part of the expectation, so it is
        // removed; for 273 and 700, where the offset stands in place of the values, it is
        // compared.
        if (entry.contains("offset") && expected[i].contains("values")) entry.erase("offset");
        EXPECT_EQ(entry, expected[i]) << i;
    }
    EXPECT_FALSE(report.contains("error"));
}

// ---- Every image of a file ---------------------------------------------------------------------

TEST(ToolConvert, AllWritesEveryImageIntoThePattern) {
    TempDir dir;
    const RunResult r = Vantorel({"convert", kSample, "--all", "-o", dir / "page-%d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"page-0.png", "page-1.png", "page-2.png"}));
    for (uint16_t i = 0; i < 3; ++i) {
        const PngImage png = ReadPng(dir / ("page-" + std::to_string(i) + ".png"));
        ASSERT_TRUE(png.ok);
        // Reads the same image on a second way, so that a page written under the wrong number
        // shows up by its size.
        const Delivered d = Deliver(kSample, i);
        EXPECT_EQ(png.width, d.record.width);
        EXPECT_EQ(png.rows.size(), d.rows.size());
    }
    // `%03d` pads the number to three digits and `%%` stands for one percent sign, so image 2
    // becomes `p002-100%.png`.
    ASSERT_EQ(Vantorel({"convert", kSample, "--all", "-o", dir / "p%03d-100%%.png"}).status, 0);
    EXPECT_TRUE(Exists(dir / "p002-100%.png"));

    // Each of these cannot take several images: no place for the number, two places, a place that
    // is not a number, and standard output.
    for (const std::string& pattern : {dir / "page.png", dir / "%d-%d.png", dir / "%s.png", std::string("-")}) {
        const RunResult bad = Vantorel({"convert", kSample, "--all", "-o", pattern});
        EXPECT_EQ(bad.status, 2) << pattern;
    }
    EXPECT_EQ(Vantorel({"convert", kSample, "--all", "--image", "1", "-o", dir / "x%d.png"}).status, 2);

    // The first failure stops the run and names its image.
    TiffBuilder b;
    const uint32_t data = b.AddData(std::vector<uint8_t>(64, 0x80));
    // The image in the middle has a compression that is refused, between two that convert. This
    // tells a run that stops at the failure from one that skips it and goes on.
    for (uint32_t compression : {1u, 34712u, 1u}) {
        b.Directory().Short(256, 16).Short(257, 4).Short(258, 8).Short(259, compression).Short(262, 1);
        b.Long(273, data).Short(277, 1).Short(278, 4).Long(279, 64);
    }
    // A folder of its own, because the first one already holds the pages written above and the
    // listing below must show only this run.
    TempDir out;
    const std::string tif = dir / "three.tif";
    WriteFile(tif, b.Build());
    const RunResult failed = Vantorel({"convert", tif, "--all", "-o", out / "i%d.png"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "vantorel: " + tif + ": image 1: Unsupported Compression value 34712 (8798h)\n");
    // Image 0 was finished before the failure and is kept. There is no `i2.png`, although that
    // image could have been converted.
    EXPECT_EQ(out.Names(), std::vector<std::string>{"i0.png"});
}

// ---- Languages ------------------------------------------------------------------------------------

const char kRussianSample[] =
    ": TIFF, 3 изображения\n"
    "  изображение 0: 96 x 64, RGB, 24 бита цвета, 72 x 72 на дюйм, TIFF, PackBits\n"
    "  изображение 1: 64 x 48, палитра, 4 бита цвета, 40 x 40 на сантиметр, TIFF, без сжатия\n"
    "  изображение 2: 64 x 48, двухуровневое, 1 бит цвета, 200 x 200 на дюйм, TIFF, PackBits\n";

TEST(ToolLanguage, RussianTextsInTheLocalesCharacterSet) {
    const RunResult utf8 = Vantorel({"info", kSample}, {{"LANG", "ru_RU.UTF-8"}});
    EXPECT_EQ(utf8.out, kSample + kRussianSample);
    for (const char* charset : {"CP1251", "KOI8-R"}) {
        SCOPED_TRACE(charset);
        const RunResult r = Vantorel({"info", kSample}, {{"LC_ALL", std::string("ru_RU.") + charset}});
        // Only the tool's words are converted. The file's name in front is compared as it was
        // given, since names are bytes and not text to translate.
        EXPECT_EQ(r.out, kSample + Convert(kRussianSample, "UTF-8", charset));
        // The filter's own message too, and the tool's around it.
        TempDir dir;
        WriteFile(dir / "e", std::string());
        const RunResult empty = Vantorel({"convert", dir / "e", "-o", dir / "x.png"},
                                         {{"LANG", std::string("ru_RU.") + charset}});
        EXPECT_EQ(empty.err, "vantorel: " + dir / "e" + ": " + Convert("пустой файл", "UTF-8", charset) + "\n");
    }
    const RunResult usage = Vantorel({"info"}, {{"LANG", "ru_RU.UTF-8"}});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("info требует хотя бы один файл\nиспользование: vantorel info ФАЙЛ..."), std::string::npos)
        << usage.err;
    // Under another language everything stays English.
    EXPECT_EQ(Vantorel({"info", kSample}, {{"LANG", "de_DE.UTF-8"}}).out, Vantorel({"info", kSample}).out);
}

TEST(ToolLanguage, TheIniBesideTheToolChoosesForTheToolsTextsToo) {
    TempDir dir;
    const std::string tool = dir / "vantorel";
    // The copy gets a folder to itself, so that an INI file and a catalog can stand beside it
    // without touching the tool the other tests run.
    WriteFile(tool, ReadFile(VT_CLI_PATH));
    // The copy is written as an ordinary file and could not be started without the execute
    // permission.
    chmod(tool.c_str(), 0755);
    // The catalog beside the tool, where the build tree keeps it.
    const std::string catalog = VT_CLI_CATALOG;
    // This run is given no locale by the test, so Russian output can be put down to the INI file;
    // the run with LANGUAGE=9 further down must be English although its LANG is Russian.
    WriteFile(dir / "NORVALEX.INI", std::string("[FORCELANGUAGE]\nLANGUAGE=25\n"));
    mkdir((dir / "locale").c_str(), 0755);
    mkdir((dir / "locale/ru").c_str(), 0755);
    mkdir((dir / "locale/ru/LC_MESSAGES").c_str(), 0755);
    WriteFile(dir / "locale/ru/LC_MESSAGES/vantorel.mo", ReadFile(catalog));
    const RunResult r = RunProgram(tool, {"info", kSample});
    EXPECT_EQ(r.out, kSample + kRussianSample);  // no English label beside "Неизвестно" or "PackBits"
    // rmdir takes only empty folders, so the tree goes from the innermost outwards. The second run
    // then has no catalog beside the tool.
    unlink((dir / "locale/ru/LC_MESSAGES/vantorel.mo").c_str());
    rmdir((dir / "locale/ru/LC_MESSAGES").c_str());
    rmdir((dir / "locale/ru").c_str());
    rmdir((dir / "locale").c_str());
    // English forced under a Russian locale: no Russian text at all.
    WriteFile(dir / "NORVALEX.INI", std::string("[FORCELANGUAGE]\nLANGUAGE=9\n"));
    EXPECT_EQ(RunProgram(tool, {"info", kSample}, {{"LANG", "ru_RU.UTF-8"}}).out, Vantorel({"info", kSample}).out);
}

TEST(ToolLanguage, EveryTextOfTheToolHasItsRussianForm) {
    TempDir dir;
    // Collects the texts from the sources as a translator's template: the first argument of Tr,
    // and the first two of TrN as singular and plural. A text passed through any other function
    // would not be found, so this test would not miss its translation.
    std::vector<std::string> args = {"--keyword=Tr", "--keyword=TrN:1,2", "--from-code=UTF-8", "-C",
                                     "-o",           dir / "vantorel.pot"};
    DIR* d = opendir(VT_CLI_SOURCE_DIR);
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0)
            args.push_back(std::string(VT_CLI_SOURCE_DIR) + "/" + name);
    }
    closedir(d);
    const RunResult pot = RunProgram("/usr/bin/xgettext", args);
    ASSERT_EQ(pot.status, 0) << pot.err;
    // msgcmp fails when the template has a message that ru.po does not translate. A new text in
    // the tool therefore needs its Russian form before this test passes.
    const RunResult cmp = RunProgram("/usr/bin/msgcmp",
                                     {std::string(VT_CLI_SOURCE_DIR) + "/po/ru.po", dir / "vantorel.pot"});
    EXPECT_EQ(cmp.status, 0) << cmp.err;
}

// ---- The library's symbols ----------------------------------------------------------------------------

TEST(ToolLibrary, ExportsTheFiltersFunctionsAndNothingElse) {
    const RunResult nm = RunProgram("/usr/bin/nm", {"-D", "--defined-only", "--format=posix", VT_LIBRARY_PATH});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::set<std::string> names;
    std::istringstream lines(nm.out);
    std::string name, kind;
    // In the posix format each line begins with the name and the symbol's type. The value and size
    // after them are read away with the rest of the line, as undefined fields would otherwise
    // shift the pairs.
    while (lines >> name >> kind) {
        std::string rest;
        std::getline(lines, rest);
        names.insert(name);
    }
    // Comparing whole sets catches both a function that is no longer exported and a helper that
    // has become visible by accident. A new public function has to be added here.
    EXPECT_EQ(names, (std::set<std::string>{"ConvAbout", "ConvGetDllInfo", "ConvGetErrorString", "ConvGetVersion",
                                            "DetailsDlgProc", "RDCheckFile", "RDCleanUp", "RDGetImageCount",
                                            "RDGetImageInfo", "RDReadBand", "RDReadHeader", "RDSetupReading",
                                            "RDShowDetails", "VtSetExtendedDecoding", "VtSetPresenter"}));
}

// ---- Nothing left behind ---------------------------------------------------------------------------------

// Whether the process holds a file open in `folder` whose name begins with
// `prefix` (an unnamed file shows as "#1234 (deleted)").
bool WritesInto(pid_t pid, const std::string& folder, const std::string& prefix = std::string()) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    // The folder is gone once the process has been reaped, which counts as holding nothing open.
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[4096];
        // readlink does not end its result with a zero byte, so the string below is built from the
        // returned length. For "." and ".." it fails, and the test for n > 0 passes over them.
        const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
        // The slash is part of the comparison, so that a folder `/tmp/a` does not match files in
        // `/tmp/ab`. With an empty prefix any open file in the folder counts.
        if (n > 0 && std::string(target, static_cast<size_t>(n))
                             .compare(0, folder.size() + 1 + prefix.size(), folder + "/" + prefix) == 0)
            found = true;
    }
    closedir(d);
    return found;
}

// Converts over an earlier file and sends each signal once the output is
// open; the earlier file must stay and nothing else may appear.
void SignalEachConversion(const std::string& tif, const std::vector<int>& signals, RunSetup base,
                          const std::string& temporaryPrefix) {
    TempDir out;
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        // Written anew for each signal, so that one round's damage cannot carry over into the
        // next.
        WriteFile(out / "old.png", std::string("an earlier picture"));
        RunSetup setup = base;
        bool caught = false;
        setup.whileRunning = [&](pid_t pid) {
            // Stopped once the output is open, then signalled: the
            // conversion is surely under way.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!WritesInto(pid, out.path(), temporaryPrefix) && std::chrono::steady_clock::now() < until) {
                // Signal 0 sends nothing and only asks whether the process exists. Returning here
                // leaves `caught` false, and the assertion after the run then fails instead of
                // passing a conversion that was never interrupted.
                if (kill(pid, 0) != 0) return;
            }
            kill(pid, SIGSTOP);
            caught = true;
            // Sent while the process is stopped, a signal that can be caught stays pending until
            // SIGCONT. The tool thus meets it before it can finish the conversion.
            kill(pid, sig);
            kill(pid, SIGCONT);
        };
        const RunResult r = RunProgramWith(VT_CLI_PATH, {"convert", tif, "-o", out / "old.png"}, setup);
        ASSERT_TRUE(caught) << r.err;
        // Under the sanitizers a fault may end in their report and exit status.
        const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
        // The tool must end by the signal itself and not by an exit status, so that its parent
        // sees the true cause.
        EXPECT_TRUE(setup.signal == sig || (fault && VT_SANITIZED && r.status > 0)) << setup.signal << " " << r.status;
        EXPECT_EQ(out.Names(), std::vector<std::string>{"old.png"});
        EXPECT_EQ(ReadFile(out / "old.png"), "an earlier picture");
    }
}

// The signals a process can handle, so SIGKILL is not among them: the test without unnamed files
// uses this list as it stands, and the one with them adds SIGKILL.
const std::vector<int> kCaughtSignals = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP, SIGSYS, SIGABRT,
                                         SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGTERM, SIGINT, SIGHUP};

TEST(ToolOutput, NoWayOfEndingLeavesAFileBehind) {
    TempDir in, out;
    // 2000 x 1500 pixels are 3000000 bytes, which keeps the conversion running long enough to be
    // stopped halfway.
    const std::string tif = WriteImageFile(in, "big.tif", Grey(2000, 1500));
    std::vector<int> signals = kCaughtSignals;
    // SIGKILL gives the tool no chance to clean up. It can be tried here because the system itself
    // frees an unnamed file when its last descriptor closes.
    signals.insert(signals.begin(), SIGKILL);
    SignalEachConversion(tif, signals, RunSetup(), std::string());
    // Past the file size limit the write fails with the system's reason.
    RunSetup limited;
    // A write past this limit also raises SIGXFSZ, which by default kills the process. The
    // expected status 1 and message mean that the tool must survive the signal and report the
    // failed write.
    limited.fileSizeLimit = 100000;
    const RunResult r = RunProgramWith(VT_CLI_PATH, {"convert", tif, "-o", out / "new.png"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantorel: " + out / "new.png" + ": File too large\n");
    EXPECT_EQ(out.Names(), std::vector<std::string>{});
}

// Where the file system has no unnamed files, the hidden file that stands
// in is removed on every signal a process can catch, the faults included.
// (SIGKILL cannot be caught; README says what it leaves.)
TEST(ToolOutput, WithoutUnnamedFilesNoCaughtSignalLeavesAFileBehind) {
    TempDir in;
    const std::string tif = WriteImageFile(in, "big.tif", Grey(2000, 1500));
    RunSetup setup;
    const char* asan = std::getenv("ASAN_OPTIONS");
    setup.env["LD_PRELOAD"] = VT_NO_TMPFILE_PATH;
    // The sanitizer's runtime insists on being loaded first and would stop the program because of
    // the preloaded library, so that check is switched off. Options already set are kept in front,
    // separated by a colon.
    setup.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    // With the prefix, the wait ends only when the hidden file is open. This also proves that the
    // preloaded library took effect and the fall-back is what gets tested.
    SignalEachConversion(tif, kCaughtSignals, setup, ".vantorel-");
    // And a conversion that ends well leaves only its image.
    TempDir out;
    const RunResult r = RunProgramWith(VT_CLI_PATH, {"convert", tif, "-o", out / "new.png"}, setup);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(out.Names(), std::vector<std::string>{"new.png"});
}

TEST(ToolOutput, EveryLegalNameWorks) {
    TempDir dir;
    const std::string tif = WriteImageFile(dir, "in.tif", Grey(5, 3));
    // 255 bytes is the longest file name Linux file systems commonly allow. A temporary name made
    // by adding anything to the output's own name would be too long here.
    for (size_t length : {248u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        const RunResult r = Vantorel({"convert", tif, "-o", dir / name});
        EXPECT_EQ(r.status, 0) << length << ": " << r.err;
        EXPECT_TRUE(ReadPng(dir / name).ok) << length;
        // And over an existing file of that name.
        EXPECT_EQ(Vantorel({"convert", tif, "-o", dir / name}).status, 0) << length;
    }
    // The input and the two images: writing each image a second time replaced it and left nothing
    // beside it.
    EXPECT_EQ(dir.Names().size(), 3u);
}

// ---- Many images ---------------------------------------------------------------------------------------------

TEST(ToolInfo, ALongChainIsSummarisedUpToTheLimit) {
    TempDir dir;
    const std::string tif = dir / "many.tif";
    // 300 images are 44 more than the 256 that `info` describes unless --all is given.
    WriteFile(tif, ManyImages(300));
    const RunResult r = Vantorel({"info", tif});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 1u + 256u + 1u);
    EXPECT_EQ(all[0], tif + ": TIFF, 300 images");
    EXPECT_EQ(all[256], "  image 255: 4 x 4, grey, 8 colour bits, no resolution, TIFF, uncompressed");
    EXPECT_EQ(all[257], "  ... and 44 more images; --all describes every one");

    const RunResult every = Vantorel({"info", tif, "--all"});
    // One line for the file and 300 for images; with --all there is no closing line about the
    // rest.
    EXPECT_EQ(std::count(every.out.begin(), every.out.end(), '\n'), 301);
    EXPECT_NE(every.out.find("  image 299: 4 x 4"), std::string::npos);

    const json object = json::parse(Vantorel({"info", tif, "--json"}).out);
    EXPECT_EQ(object["imageCount"], 300);
    EXPECT_EQ(object["images"].size(), 256u);
    // The JSON stops at the same 256 images but says how many it left out, so that a reader can
    // tell a shortened list from a complete one.
    EXPECT_EQ(object["imagesNotListed"], 44);
}

}  // namespace
}  // namespace cli_test
