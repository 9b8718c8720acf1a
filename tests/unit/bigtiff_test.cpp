// BigTIFF files (version 43), read with extended decoding on: the header,
// the directory walk with its 8-byte counts, offsets and types, positions
// beyond the handles' reach, the summary and the tag report. With the
// switch off they are refused exactly as before.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "band_conversion.h"
#include "host_scope.h"
#include "raised.h"
#include "tiff/directory.h"
#include "tiff/file.h"
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::DecodingScope;
using test::PresenterScope;
using test::Raised;
using test::TempFile;
using test::TiffBuilder;

// Both sit just past a limit. 2^31 is the first position above 2^31 - 1, and adding 2^32 to a
// value leaves its low 32 bits as they were, so a reader that cut k4G + 16 to 32 bits would land
// on 16, the first strip of a BigTIFF file built here.
constexpr uint64_t k2G = uint64_t{1} << 31;
constexpr uint64_t k4G = uint64_t{1} << 32;

// What to change in a grey image before it is built.
using Change = std::function<void(TiffBuilder&)>;

// A 16 x 8 grey image in three strips of up to 3 rows, in either form; its
// offsets and byte counts LONG8 in a BigTIFF file, as libtiff writes them.
// `change` may add entries; `strips` replaces the strip offsets.
TiffBuilder GreyImage(bool motorola, bool big, int directories = 1, const Change& change = nullptr) {
    TiffBuilder b(motorola, big);
    for (int d = 0; d < directories; ++d) {
        std::vector<uint32_t> offsets, counts;
        for (uint32_t s = 0; s < 3; ++s) {
            // Eight rows at three a strip give strips of 48, 48 and 32 bytes, 128 in all. The
            // first image's strips therefore start at 16, 64 and 112 in a BigTIFF file, whose
            // header takes 16 bytes; the far-strip cases below write these offsets out by hand.
            std::vector<uint8_t> rows(16 * (s < 2 ? 3 : 2));
            // The pattern depends on position, strip and directory, so swapped strips or the wrong
            // image show up in a comparison: strips 0, 1 and 2 of the first image start with 0, 40
            // and 80, those of the second with 7, 47 and 87. Larger sums wrap at 256.
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 5 + s * 40 + d * 7);
            // AddData knows the offset at once, which lets the strip offsets go into the directory
            // below without a first Build().
            offsets.push_back(b.AddData(rows));
            counts.push_back(static_cast<uint32_t>(rows.size()));
        }
        const uint16_t offsetType = big ? kTypeLong8 : kTypeLong;
        b.Directory().Short(256, 16).Short(257, 8).Short(258, 8).Short(259, 1).Short(262, 1);
        b.Entry(273, offsetType, offsets).Short(277, 1).Short(278, 3).Entry(279, offsetType, counts);
        b.Rational(282, 300, 1).Rational(283, 150, 1).Short(296, 2);
        // Runs once per directory, after its standard entries and before the next directory
        // starts, so what it adds lands in the current directory and comes behind an entry of the
        // same tag.
        if (change) change(b);
    }
    return b;
}

std::vector<uint8_t> Grey(bool motorola, bool big, int directories = 1, const Change& change = nullptr) {
    return GreyImage(motorola, big, directories, change).Build();
}

// What the recognising exports say about one file, gathered so that a classic and a BigTIFF build
// of the same image can be compared field by field.
struct Outcome {
    int32_t check, count;
    uint16_t images;
    std::vector<int32_t> infos;  // RDGetImageInfo for images 0 to 3
    std::vector<RDImageInfo> summaries;
};

// Asks about four images although the files built here hold at most three, so the codes for an
// index past the end of the chain are compared too. A failed call does not stop the later ones.
Outcome Recognise(const std::vector<uint8_t>& bytes) {
    TempFile file(bytes);
    Outcome o{};
    o.check = RDCheckFile(file.handle(), 0);
    uint16_t second = 1;
    o.count = RDGetImageCount(file.handle(), 0, &o.images, &second);
    for (uint32_t i = 0; i < 4; ++i) {
        RDImageInfo info;
        // Cleared before each call, so that fields a call leaves alone, as on a refused file,
        // compare as zeros and not as stack contents.
        std::memset(&info, 0, sizeof info);
        o.infos.push_back(RDGetImageInfo(file.handle(), i, 0, &info));
        o.summaries.push_back(info);
    }
    return o;
}

// Returns the text of the details dialog. The export is expected to return 0 even for a refused
// file or a broken chain, so callers tell a refusal by the "<no dialog>" text and a broken chain
// by what the dialog says.
std::string Report(const std::vector<uint8_t>& bytes) {
    TempFile file(bytes);
    PresenterScope presenter;
    EXPECT_EQ(RDShowDetails(nullptr, file.handle(), 0, "B.TIF"), 0);
    return presenter.dialogs.empty() ? "<no dialog>" : presenter.OnlyText();
}

// Lines written with "\n" as the dialog shows them, with "\r\n".
std::string Crlf(const std::string& lines) {
    std::string out;
    for (char c : lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The fields RDGetImageInfo fills, as text.
std::string Summary(const RDImageInfo& i) {
    // The names are fixed-size arrays, and strnlen stops at their end if no zero byte comes first.
    // Joining everything into one string makes a failed comparison print all the fields.
    return std::string(i.formatName, strnlen(i.formatName, sizeof i.formatName)) + "/" +
           std::string(i.compressionName, strnlen(i.compressionName, sizeof i.compressionName)) + "/" +
           std::to_string(i.width) + "/" + std::to_string(i.height) + "/" + std::to_string(i.imageKind) + "/" +
           std::to_string(i.colorBits) + "/" + std::to_string(i.resolutionUnit) + "/" + std::to_string(i.xResolution) +
           "/" + std::to_string(i.yResolution) + "/" + std::to_string(i.fixedLong);
}

// The header fields RDReadHeader fills.
std::vector<uint32_t> HeaderFields(const RDConvRecord& r) {
    return {r.width,          r.height,      r.imageType,   r.bitsPerPixel, r.rowBytes,   r.storedBitsPerPixel,
            r.resolutionUnit, r.xResolution, r.yResolution, r.bandRows,     r.fixedWordA, r.fixedLongA};
}

// The parameter is the byte order, true for Motorola, so each TEST_P below runs once per order;
// the plain TEST cases choose their own.
class BigTiff : public ::testing::TestWithParam<bool> {
protected:
    bool motorola() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, BigTiff, ::testing::Values(false, true),
                         [](const auto& tested) { return tested.param ? "Motorola" : "Intel"; });

TEST_P(BigTiff, RefusedAsNotTiffWithTheSwitchOff) {
    DecodingScope off(false);
    const std::vector<uint8_t> bytes = Grey(motorola(), true);
    Outcome o = Recognise(bytes);
    EXPECT_EQ(o.check, 0);
    EXPECT_EQ(o.count, RE_NOT_TIFF);
    for (int32_t code : o.infos) EXPECT_EQ(code, RE_NOT_TIFF);
    test::Conversion c = test::Convert(bytes, 0);
    EXPECT_EQ(c.header, RE_NOT_TIFF);
    EXPECT_EQ(Report(bytes), "<no dialog>");
}

// The classic file is the reference: both forms are built from the same pixels and tags, so any
// difference in codes, summaries, header fields or rows comes from reading the BigTIFF structure.
// Two directories make the 8-byte link count as well.
TEST_P(BigTiff, ReadAsTheSameImageInClassicTiff) {
    DecodingScope on(true);
    const std::vector<uint8_t> classic = Grey(motorola(), false, 2);
    const std::vector<uint8_t> big = Grey(motorola(), true, 2);
    Outcome a = Recognise(classic), b = Recognise(big);
    EXPECT_EQ(b.check, 1);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.images, 2);
    EXPECT_EQ(b.infos, a.infos);
    for (size_t i = 0; i < a.summaries.size(); ++i) EXPECT_EQ(Summary(b.summaries[i]), Summary(a.summaries[i])) << i;
    for (uint16_t image : {0, 1}) {
        // Bands of 1 and 2 rows do not line up with the 3-row strips: with bands of 2, the second
        // one needs row 2 from the first strip and row 3 from the second.
        for (uint32_t bands : {0u, 1u, 2u}) {
            test::Conversion x = test::Convert(classic, bands, image), y = test::Convert(big, bands, image);
            ASSERT_EQ(y.header, 0);
            EXPECT_EQ(y.band, 0);
            EXPECT_TRUE(y.guardsIntact);
            EXPECT_EQ(HeaderFields(y.record), HeaderFields(x.record));
            EXPECT_EQ(y.rows, x.rows) << "image " << image << ", bands of " << bands;
            // Without this size check, two conversions that both delivered nothing would pass as
            // equal.
            ASSERT_EQ(y.rows.size(), 16u * 8);
        }
    }
}

TEST(BigTiffHeader, NeedsOffsetSizeEightAndAZeroWord) {
    DecodingScope on(true);
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t check;
    } cases[] = {
        {{'I', 'I', 43, 0, 8, 0, 0, 0}, 1},
        {{'M', 'M', 0, 43, 0, 8, 0, 0}, 1},
        {{'I', 'I', 43, 0, 4, 0, 0, 0}, 0},  // offset size 4
        {{'I', 'I', 43, 0, 8, 0, 1, 0}, 0},  // the reserved word not 0
        {{'M', 'M', 43, 0, 0, 8, 0, 0}, 0},  // 43 in the wrong byte order
        {{'I', 'I', 43, 0, 8, 0}, 0},        // cut inside the header
        {{'I', 'I', 43, 0}, 0},
        {{'I', 'I', 44, 0, 8, 0, 0, 0}, 0},
    };
    // The accepted cases are 8 bytes long and end before the first-directory offset, so the check
    // judges the fixed part of the header alone.
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        // The int{} makes the version byte print as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(RDCheckFile(file.handle(), 0), c.check) << int{c.bytes[2]} << " " << c.bytes.size();
    }
    // The header check leaves the file on the 8-byte first offset.
    TempFile file(Grey(false, true));
    // CheckHeader reports failure by raising, and Raised turns that into a code, 0 when nothing
    // was raised. ReadDirectoryOffset below reads from the current file position, so no other read
    // may come between the two.
    ASSERT_EQ(Raised([&] { CheckHeader(file.handle()); }), 0);
    EXPECT_EQ(tiffFile.bigTiff, 1u);
    EXPECT_EQ(ReadDirectoryOffset(), 16u + 16 * 8);  // behind the header and the pixels
}

// Chains counted, selected and ended as in classic TIFF: the same codes,
// counts and summaries, whatever the chain.
TEST_P(BigTiff, ChainsBehaveAsInClassicTiff) {
    DecodingScope on(true);
    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> shape;  // on a built three-directory image
    } cases[] = {
        {"plain", [](TiffBuilder&) {}},
        {"loop to the second", [](TiffBuilder& b) { b.Link(2, b.DirectoryOffset(1)); }},
        {"loop to itself", [](TiffBuilder& b) { b.Link(0, b.DirectoryOffset(0)); }},
        {"link beyond the file", [](TiffBuilder& b) { b.Link(1, 1u << 24); }},
        {"no first directory", [](TiffBuilder& b) { b.FirstOffset(0); }},
        {"first directory beyond the file", [](TiffBuilder& b) { b.FirstOffset(1u << 20); }},
        {"over 200 entries", [](TiffBuilder& b) { b.EntryCount(1, 201); }},
    };
    for (const Case& c : cases) {
        // Builds twice: directory offsets are known only after the first Build(), the shape then
        // uses them for its overrides, and the second Build() writes these in. Overriding a link
        // or count moves nothing, so the offsets still hold. They differ between the two forms, so
        // each shape takes them from its own builder.
        auto build = [&](bool big) {
            TiffBuilder b = GreyImage(motorola(), big, 3);
            b.Build();
            c.shape(b);
            return b.Build();
        };
        // The broken offsets used above, 2^20 and 2^24, lie past the end of the file but well
        // below 2^31, so they must give the classic codes and not RE_FAR_POSITION.
        Outcome a = Recognise(build(false)), b = Recognise(build(true));
        EXPECT_EQ(b.count, a.count) << c.name;
        EXPECT_EQ(b.images, a.images) << c.name;
        EXPECT_EQ(b.infos, a.infos) << c.name;
    }
}

TEST_P(BigTiff, ValuesLieInlineUpToEightBytes) {
    DecodingScope on(true);
    TiffBuilder b(motorola(), true);
    b.Directory()
        .Entry(700, kTypeShort, {1, 2, 3, 4})
        .Entry(701, kTypeShort, {1, 2, 3, 4, 5})
        .Rational(702, 7, 3)
        .Double(703, {2.5})
        .Entry64(704, kTypeLong8, {k4G + 1})
        .Entry64(705, kTypeLong8, {1, 2})
        .Ascii(706, "seven..")
        .Entry(707, 16 + 3, {1, 2, 3, 4, 5, 6, 7, 8});  // an unknown type: one byte a value
    TempFile file(b.Build());
    const uint64_t dir = b.DirectoryOffset(0);
    // True where count times value size is at most 8: four SHORTs (8 bytes), one RATIONAL, DOUBLE
    // or LONG8, seven characters with their zero byte, and eight one-byte values. Five SHORTs (10
    // bytes) and two LONG8s (16 bytes) go out of line.
    const bool inlined[] = {true, false, true, true, true, false, true, true};
    ASSERT_EQ(Raised([&] {
                  CheckHeader(file.handle());
                  SelectDirectory(0);
              }),
              0);
    EXPECT_EQ(dirCursor.entryCount, 8u);
    for (uint64_t e = 0; e < 8; ++e) {
        ASSERT_TRUE(NextEntry());
        // The entries start behind the 8-byte count and take 20 bytes each; the value field
        // follows 2 bytes of tag, 2 of type and 8 of count. For entry 1 that is dir + 8 + 20 + 12
        // = dir + 40.
        const uint64_t field = dir + 8 + 20 * e + 12;
        if (inlined[e]) {
            EXPECT_EQ(dirCursor.valuePos, field) << e;
        } else {
            // Behind the last entry comes the directory's link, so an out-of-line value must lie
            // strictly beyond the end of the entries.
            EXPECT_GT(dirCursor.valuePos, dir + 8 + 20 * 8) << e;
        }
    }
    EXPECT_FALSE(NextEntry());
    EXPECT_EQ(ReadDirectoryOffset(), 0u);  // NextEntry left the file on the 8-byte link
}

TEST_P(BigTiff, WideValuesNeverPassForTheirLowBits) {
    DecodingScope on(true);
    struct Case {
        uint16_t type;
        uint64_t value;
        // A value that does not fit is clamped: above 32 bits to 0xFFFFFFFF, below the signed
        // range to 0x80000000. The short result is the low half of that clamped long, so 70000
        // gives 4464 and -2^40 gives 0.
        uint32_t asLong;
        uint16_t asShort;
    } cases[] = {
        {kTypeLong8, 70000, 70000, 70000 & 0xFFFF},
        {kTypeLong8, k4G + 5, 0xFFFFFFFFu, 0xFFFF},
        {kTypeIfd8, k4G - 1, 0xFFFFFFFFu, 0xFFFF},
        {kTypeIfd8, 16, 16, 16},
        {kTypeSLong8, static_cast<uint64_t>(-2), 0xFFFFFFFEu, 0xFFFE},
        {kTypeSLong8, static_cast<uint64_t>(-(int64_t{1} << 40)), 0x80000000u, 0},
        {kTypeSLong8, uint64_t{1} << 40, 0xFFFFFFFFu, 0xFFFF},
    };
    for (const Case& c : cases) {
        TiffBuilder b(motorola(), true);
        // Stored three times, once for each read below, so all three find the same number even if
        // a read moves on to the next value. At 24 bytes the values also lie out of line.
        b.Directory().Entry64(700, c.type, {c.value, c.value, c.value});
        TempFile file(b.Build());
        uint32_t asLong = 0, bulk = 0;
        uint16_t asShort = 0;
        ASSERT_EQ(Raised([&] {
                      CheckHeader(file.handle());
                      SelectDirectory(0);
                      NextEntry();
                      asLong = ReadLongValue();
                      asShort = ReadShortValue();
                      // The bulk reader is given the type by its caller and must clamp just as the
                      // single-value reader does.
                      ReadLongValues(&bulk, 1, c.type);
                  }),
                  0);
        EXPECT_EQ(asLong, c.asLong) << c.type << " " << c.value;
        EXPECT_EQ(asShort, c.asShort) << c.type << " " << c.value;
        EXPECT_EQ(bulk, c.asLong) << c.type << " " << c.value;
    }
    // An image side of 2^32 + 37 is refused as too wide, not read as 37.
    test::Conversion wide = test::Convert(
        Grey(motorola(), true, 1, [](TiffBuilder& b) { b.Entry64(256, kTypeLong8, {k4G + 16}); }), 0);
    // The low 32 bits of this width are 16, the image's real width, so a reader that dropped the
    // high half would convert the file without complaint. lastTag shows that the refusal came from
    // the width entry.
    EXPECT_EQ(wide.header, RE_BAD_TAG);
    EXPECT_EQ(lastTag, 256);
}

TEST(BigTiffTypes, AreUnknownInAClassicFile) {
    DecodingScope on(true);
    TiffBuilder b;
    b.Directory().Raw(700, kTypeLong8, 2, {9, 0});
    TempFile file(b.Build());
    // Starts at 1 so that the 0 expected below proves the read took place. The stored 9 must not
    // come back, since the type is unknown in this form.
    uint32_t value = 1;
    ASSERT_EQ(Raised([&] {
                  CheckHeader(file.handle());
                  SelectDirectory(0);
                  NextEntry();
                  value = ReadLongValue();
              }),
              0);
    // A classic entry puts its value field 8 bytes in (tag 2, type 2, count 4), behind the
    // directory's 2-byte count. Two values of an unknown type count as two bytes and fit the
    // 4-byte field; as real LONG8s they would take 16.
    EXPECT_EQ(dirCursor.valuePos, b.DirectoryOffset(0) + 2 + 8u);  // two bytes: inline
    EXPECT_EQ(value, 0u);
}

// Positions beyond 2^31 - 1 are refused with RE_FAR_POSITION by the call
// that needs them, never read at their low 32 bits (which here always
// name a real directory or strip of the file).
TEST_P(BigTiff, FarPositionsAreRefusedWhereTheyAreNeeded) {
    DecodingScope on(true);
    struct Case {
        const char* name;
        std::function<void(TiffBuilder&)> change;  // on a built two-directory image
        // Counting walks the whole chain, while image 0 needs only its own directory. A far link
        // to the second directory therefore fails the count and image 1 but leaves image 0
        // converting in full; a far first directory fails everything.
        int32_t count, info0, info1, header0, band0;
        size_t rows0;  // rows of image 0 delivered before its band failed
    } cases[] = {
        {"first directory at 2^31", [](TiffBuilder& b) { b.FirstOffset(k2G); }, RE_FAR_POSITION, RE_FAR_POSITION,
         RE_FAR_POSITION, RE_FAR_POSITION, 0, 0},
        {"first directory at 2^32 + its offset", [](TiffBuilder& b) { b.FirstOffset(k4G + b.DirectoryOffset(0)); },
         RE_FAR_POSITION, RE_FAR_POSITION, RE_FAR_POSITION, RE_FAR_POSITION, 0, 0},
        {"first directory at 2^64 - 8", [](TiffBuilder& b) { b.FirstOffset(~uint64_t{0} - 7); }, RE_FAR_POSITION,
         RE_FAR_POSITION, RE_FAR_POSITION, RE_FAR_POSITION, 0, 0},
        {"link at 2^32 + the second", [](TiffBuilder& b) { b.Link(0, k4G + b.DirectoryOffset(1)); }, RE_FAR_POSITION, 0,
         RE_FAR_POSITION, 0, 0, 8},
        {"entry count whose link wraps to a directory",
         // 8 + 20 × count wraps to 12 past the directory's start.
         [](TiffBuilder& b) { b.EntryCount(0, (~uint64_t{0} - 7) / 20 + 1); }, RE_FAR_POSITION, RE_BAD_DIRECTORY,
         RE_BAD_DIRECTORY, RE_BAD_DIRECTORY, 0, 0},
        {"entry count of 2^62", [](TiffBuilder& b) { b.EntryCount(1, uint64_t{1} << 62); }, RE_FAR_POSITION, 0,
         RE_BAD_DIRECTORY, 0, 0, 8},
    };
    for (const Case& c : cases) {
        TiffBuilder b = GreyImage(motorola(), true, 2);
        // The changes call DirectoryOffset(), which is valid only after a Build(); the second
        // Build() below writes their overrides.
        b.Build();
        c.change(b);
        const std::vector<uint8_t> bytes = b.Build();
        Outcome o = Recognise(bytes);
        EXPECT_EQ(o.count, c.count) << c.name;
        EXPECT_EQ(o.infos[0], c.info0) << c.name;
        EXPECT_EQ(o.infos[1], c.info1) << c.name;
        // Bands of one row, so the number of rows delivered shows exactly how far a conversion
        // got.
        test::Conversion conversion = test::Convert(bytes, 1);
        EXPECT_EQ(conversion.header, c.header0) << c.name;
        EXPECT_EQ(conversion.band, c.band0) << c.name;
        EXPECT_EQ(conversion.rows.size(), 16 * c.rows0) << c.name;
    }
}

TEST_P(BigTiff, FarValuesAndChunksAreRefusedByWhatReadsThem) {
    DecodingScope on(true);
    const std::vector<uint8_t> classic = Grey(motorola(), false);
    // Far offsets are used only with values too large for the 8-byte field, since smaller ones
    // would be taken as inline. That is why the resolution case has a count of 2: two RATIONALs
    // take 16 bytes, where one would fit the field.
    struct Case {
        const char* name;
        Change change;
        int32_t header, band;
        size_t rows;  // rows delivered before the band failed
    } cases[] = {
        {"the offsets array at 2^32 + 16", [](TiffBuilder& b) { b.AtOffset(273, kTypeLong8, 3, k4G + 16); },
         RE_FAR_POSITION, 0, 0},
        {"the second strip at 2^32 + 16",
         [](TiffBuilder& b) {
             // The low 32 bits of the second offset are 16, so a truncating reader would deliver
             // the first strip again. The header succeeds because the strip positions are judged
             // when their band is read.
             b.Entry64(273, kTypeLong8, {16, k4G + 16, 70});
         },
         0, RE_FAR_POSITION, 3},
        {"the third strip at 2^31",
         [](TiffBuilder& b) {
             b.Entry64(273, kTypeLong8, {16, 64, k2G});
         },
         0, RE_FAR_POSITION, 6},
        {"one strip at 2^32 + 16",
         [](TiffBuilder& b) { b.Short(278, 8).Entry64(273, kTypeLong8, {k4G + 16}).Entry64(279, kTypeLong8, {128}); },
         0, RE_FAR_POSITION, 0},
        {"the first strip at 2^31 - 1",
         [](TiffBuilder& b) {
             // 2^31 - 1 is the last position within reach, so it passes the position check and the
             // read fails with RE_EOF, the file being far shorter.
             b.Entry64(273, kTypeLong8, {k2G - 1, 64, 112});
         },
         0, RE_EOF, 0},
        {"a text no one reads at 2^40", [](TiffBuilder& b) { b.AtOffset(270, kTypeAscii, 100, uint64_t{1} << 40); }, 0,
         0, 8},
        {"a resolution at 2^32", [](TiffBuilder& b) { b.AtOffset(282, kTypeRational, 2, k4G); }, RE_FAR_POSITION, 0, 0},
    };
    // Bands of 3 rows match the strips, so the rows delivered count the strips read before the bad
    // one: 3 when the second is out of reach, 6 when the third is.
    for (const Case& c : cases) {
        // Entries added later replace the earlier ones of the same tag.
        test::Conversion got = test::Convert(Grey(motorola(), true, 1, c.change), 3);
        EXPECT_EQ(got.header, c.header) << c.name;
        EXPECT_EQ(got.band, c.band) << c.name;
        EXPECT_EQ(got.rows.size(), 16 * c.rows) << c.name;
        // Meets the case of the far text that is not read: the conversion must succeed with the
        // same pixels as the classic file.
        if (c.band == 0 && c.header == 0) {
            EXPECT_EQ(got.rows, test::Convert(classic, 3).rows) << c.name;
        }
    }
    // A palette image whose ColorMap lies out of reach.
    test::Conversion palette = test::Convert(
        Grey(motorola(), true, 1, [](TiffBuilder& b) { b.Short(262, 3).AtOffset(320, kTypeShort, 768, k4G + 16); }), 0);
    // The map of an 8-bit palette image has 3 × 256 = 768 SHORTs, too many for the value field, so
    // it has to be fetched from its offset, and the header call fails there.
    EXPECT_EQ(palette.header, RE_FAR_POSITION);
}

TEST(BigTiffMessage, NamesThePositionInBothLanguages) {
    for (bool russian : {false, true}) {
        test::LanguageScope language(russian ? test::kRussianIni : test::kEnglishIni);
        char text[256];
        int32_t length = ConvGetErrorString(RE_FAR_POSITION, "B.TIF", 0, text);
        // A negative length would turn into a huge size in the string constructor; it is taken as
        // an empty text, and the comparison fails cleanly.
        EXPECT_EQ(std::string(text, length > 0 ? length : 0),
                  std::string(russian ? "Данные BigTIFF за пределами 2 ГБ не поддерживаются"
                                      : "BigTIFF data beyond 2 GB unsupported") +
                      "\rB.TIF");
    }
}

TEST(BigTiffReport, ShowsTheVersionTypesAndEightByteOffsets) {
    DecodingScope on(true);
    TiffBuilder b(false, true);
    // Eight bytes of data move the first directory from 16 to 24, the 18h in the report. It takes
    // 8 + 8 × 20 + 8 = 176 bytes, so its out-of-line values start at 200 (C8h): 48 bytes for tag
    // 273 and 16 for tag 700. The second directory follows at 264 (108h).
    b.AddData(std::vector<uint8_t>(8, 0));
    b.Directory()
        .Short(256, 640)
        .Entry64(273, kTypeLong8, {16, 2000, 3000, 4000, 5000, 6000})
        .Entry64(279, kTypeLong8, {k4G + 7})
        .Entry64(700, kTypeSLong8, {static_cast<uint64_t>(-5), uint64_t{1} << 63})
        .Entry64(703, kTypeIfd8, {0x1234})
        .AtOffset(701, kTypeUndefined, k4G * 3, uint64_t{0x0123456789ABCDEF})
        .Raw(702, kTypeShort, 4, {1, 0, 2, 0, 3, 0, 4, 0})
        .Rational(282, 72, 1);
    b.Directory().Short(257, 2);
    std::vector<uint8_t> bytes = b.Build();
    // The expected text holds absolute offsets, so the test stops here if the builder's layout
    // changes.
    ASSERT_EQ(b.DirectoryOffset(0), 24u);
    // Entries appear in file order, 703 before 701. Six values are shown as a count and an offset,
    // two or four in braces, a single one on the tag's line. The values are printed at full width,
    // with 2^63 as SLONG8 coming out negative.
    const std::string expected = Crlf(
        "File: B.TIF\n"
        "ByteOrder: Intel\n"
        "Version: 43\n"
        "Image Directory #1 at 0000000000000018\n"
        "ImageWidth                : SHORT 640\n"
        "StripOffsets              : LONG8 Array of 6, Offset 00000000000000C8h\n"
        "StripByteCounts           : LONG8 4294967303\n"
        "Private Tag #02BCh (700  ): SLONG8 \n"
        "{ -5, -9223372036854775808 }\n"
        "Private Tag #02BFh (703  ): IFD8 4660\n"
        "Private Tag #02BDh (701  ): UNDEFINED Array of 12884901888, Offset 0123456789ABCDEFh\n"
        "Private Tag #02BEh (702  ): SHORT \n"
        "{ 1, 2, 3, 4 }\n"
        "XResolution               : RATIONAL 72/1\n"
        "End of Image Directory\n"
        "Image Directory #2 at 0000000000000108\n"
        "ImageLength               : SHORT 2\n"
        "End of Image Directory\n"
        "---- End of TIFF Header ----\n");
    EXPECT_EQ(Report(bytes), expected);
    {
        // The report's texts are the same in Russian.
        test::LanguageScope russian(test::kRussianIni);
        EXPECT_EQ(Report(bytes), expected);
    }
    // A directory out of reach: its line, then the failure line.
    b.Link(0, k4G + b.DirectoryOffset(1));
    // The link becomes 2^32 + 264, printed in full as 0000000100000108. Cut to 32 bits it would
    // name the real second directory, and the report would go on as if nothing were wrong.
    std::string text = Report(b.Build());
    EXPECT_NE(text.find(Crlf("End of Image Directory\nImage Directory #2 at 0000000100000108\n\nInvalid Pointer in "
                             "TIFF Header\n")),
              std::string::npos)
        << text;
}

TEST(BigTiffReport, ClassicReportIsTheSameWithTheSwitchOn) {
    const std::vector<uint8_t> bytes = Grey(true, false, 2);
    // Has to be taken before the scope below turns extended decoding on.
    std::string off = Report(bytes);
    DecodingScope on(true);
    EXPECT_EQ(Report(bytes), off);
    // Shows that a real report was compared; two "<no dialog>" results would be equal as well.
    EXPECT_NE(off.find("Version: 42"), std::string::npos);
}

}  // namespace
}  // namespace vt
