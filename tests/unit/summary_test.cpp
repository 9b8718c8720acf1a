// The image summary for the host's file dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host_scope.h"
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::kEnglishIni;
using test::kRussianIni;
using test::LanguageScope;
using test::TempFile;
using test::TiffBuilder;

// The return code together with the record as the call left it, so a test can check both what was
// written and what was not.
struct Summary {
    int32_t rc;
    RDImageInfo info;
};

// Runs RDGetImageInfo on a temporary file of the bytes. The file lives only for this call, while
// the record is returned by value and can be examined afterwards.
Summary Describe(const std::vector<uint8_t>& bytes, uint32_t image = 0) {
    TempFile file(bytes);
    Summary s;
    // Every byte, padding included, gets a known pattern before the call. A field that still holds
    // it was not written, which zeroes could not show because many expected values are 0.
    std::memset(&s.info, 0xA5, sizeof s.info);
    s.rc = RDGetImageInfo(file.handle(), image, 0, &s.info);
    return s;
}

// True when all bytes still hold the pattern from Describe. A single changed byte is enough for
// false, and a size of 0 gives true.
bool Untouched(const char* field, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (static_cast<uint8_t>(field[i]) != 0xA5) return false;
    return true;
}

// One directory and the summary expected from it. The numbers are written as the record should
// hold them, after any cut to 16 bits, and are the same for both byte orders.
struct Case {
    const char* what;
    // Adds to the directory the test has already opened, so a case lists only its entries.
    std::function<void(TiffBuilder&)> entries;
    uint32_t width, height;
    uint16_t kind, colorBits, unit;
    uint32_t xRes, yRes;
    const char* compression;  // nullptr: left as the host set it
};

// Rows differ from "no entries" in as few tags as possible, so that row shows the defaults: kind
// 0, 1 colour bit, unit 0. Without a usable unit in tag 296, the unit becomes 2 only when both
// resolutions come out nonzero: 300 and 300 give 2, but 1/3 and 300 give 0 and 300, and the unit
// stays 0. Units 1 and 3 are kept as they are, while 0 and 5 are replaced by 2 once both
// resolutions are there.
TEST(Summary, FieldsFromTheDirectory) {
    LanguageScope scope(kEnglishIni);
    // Sizes and resolutions keep their low 16 bits: a width of 0x10005 gives 5, a height of 70000
    // gives 4464, and 0x123456 / 1 gives 0x3456. Quotients are cut to whole numbers, so 1/3 gives
    // 0, and a zero denominator leaves the numerator, 72.
    const Case cases[] = {
        {"no entries", [](TiffBuilder&) {}, 0, 0, 0, 1, 0, 0, 0, nullptr},
        {"RGB with alpha",
         [](TiffBuilder& b) {
             // Tag 338 is what turns the kind from 3 into 5. The colour bits are 24, not 32, since
             // the fourth sample is no colour.
             b.Short(262, 2).Short(277, 4).Entry(258, 3, {8, 8, 8, 8}).Short(338, 2);
         },
         0, 0, 5, 24, 0, 0, 0, nullptr},
        {"RGB with four samples, no extra samples",
         [](TiffBuilder& b) {
             // The same four samples without tag 338: the kind is plain RGB, yet the colour bits
             // are still 24.
             b.Short(262, 2).Short(277, 4).Entry(258, 3, {8, 8, 8, 8});
         },
         0, 0, 3, 24, 0, 0, 0, nullptr},
        {"CMYK", [](TiffBuilder& b) { b.Short(262, 5).Short(277, 4).Short(258, 8); }, 0, 0, 8, 24, 0, 0, 0, nullptr},
        {"grey with alpha", [](TiffBuilder& b) { b.Short(262, 1).Short(277, 2).Short(258, 8).Short(338, 1); }, 0, 0, 4,
         8, 0, 0, 0, nullptr},
        {"one sample with extra samples", [](TiffBuilder& b) { b.Short(258, 8).Short(338, 1); }, 0, 0, 4, 0, 0, 0, 0,
         nullptr},
        {"16-bit grey", [](TiffBuilder& b) { b.Short(258, 16).Short(262, 1); }, 0, 0, 0, 16, 0, 0, 0, nullptr},
        {"bilevel fax", [](TiffBuilder& b) { b.Short(256, 1728).Short(257, 2200).Short(259, 2); }, 1728, 2200, 0, 1, 0,
         0, 0, "CCITT Group 3 1D"},
        {"palette with extra samples", [](TiffBuilder& b) { b.Short(262, 3).Short(258, 4).Short(338, 0); }, 0, 0, 2, 0,
         0, 0, 0, nullptr},
        {"mask", [](TiffBuilder& b) { b.Short(262, 4); }, 0, 0, 0, 1, 0, 0, 0, nullptr},
        {"YCbCr", [](TiffBuilder& b) { b.Short(262, 6).Short(277, 3).Short(258, 8); }, 0, 0, 6, 24, 0, 0, 0, nullptr},
        {"CIE Lab", [](TiffBuilder& b) { b.Short(262, 8).Short(277, 3).Short(258, 8); }, 0, 0, 7, 24, 0, 0, 0, nullptr},
        {"photometric 7", [](TiffBuilder& b) { b.Short(262, 7); }, 0, 0, 3, 1, 0, 0, 0, nullptr},
        {"photometric 9 with extra samples", [](TiffBuilder& b) { b.Short(262, 9).Short(338, 1); }, 0, 0, 3, 0, 0, 0, 0,
         nullptr},
        {"zero samples with extra samples", [](TiffBuilder& b) { b.Short(277, 0).Short(338, 1); }, 0, 0, 4, 24, 0, 0, 0,
         nullptr},
        {"resolutions without unit", [](TiffBuilder& b) { b.Rational(282, 300, 1).Rational(283, 300, 1); }, 0, 0, 0, 1,
         2, 300, 300, nullptr},
        {"zero denominator", [](TiffBuilder& b) { b.Rational(282, 72, 0); }, 0, 0, 0, 1, 0, 72, 0, nullptr},
        {"quotient below one", [](TiffBuilder& b) { b.Rational(282, 1, 3).Rational(283, 300, 1); }, 0, 0, 0, 1, 0, 0,
         300, nullptr},
        {"quotient above 65535", [](TiffBuilder& b) { b.Rational(282, 0x123456, 1); }, 0, 0, 0, 1, 0, 0x3456, 0,
         nullptr},
        {"signed rational",
         [](TiffBuilder& b) {
             // Type 10 is the signed rational: 600 / 2 gives 300. With no vertical resolution
             // beside it the unit stays 0.
             b.Entry(282, 10, {600, 2});
         },
         0, 0, 0, 1, 0, 300, 0, nullptr},
        {"SHORT and LONG resolutions", [](TiffBuilder& b) { b.Short(282, 200).Long(283, 0x10064); }, 0, 0, 0, 1, 2, 200,
         100, nullptr},
        {"FLOAT resolution reads as 0", [](TiffBuilder& b) { b.Float(282, {300.0f}).Short(283, 300); }, 0, 0, 0, 1, 0,
         0, 300, nullptr},
        {"unit 3 without resolutions", [](TiffBuilder& b) { b.Short(296, 3); }, 0, 0, 0, 1, 3, 0, 0, nullptr},
        {"unit 1", [](TiffBuilder& b) { b.Short(296, 1).Short(282, 5).Short(283, 5); }, 0, 0, 0, 1, 1, 5, 5, nullptr},
        {"unit 5 with resolutions", [](TiffBuilder& b) { b.Short(296, 5).Rational(282, 300, 1).Rational(283, 300, 1); },
         0, 0, 0, 1, 2, 300, 300, nullptr},
        {"unit 0 with resolutions", [](TiffBuilder& b) { b.Short(296, 0).Short(282, 1).Short(283, 1); }, 0, 0, 0, 1, 2,
         1, 1, nullptr},
        {"LONG width above 65535", [](TiffBuilder& b) { b.Long(256, 0x10005).Long(257, 70000); }, 5, 70000 - 65536, 0,
         1, 0, 0, 0, nullptr},
        {"width of type 13 skipped", [](TiffBuilder& b) { b.Entry(256, 13, {100}); }, 0, 0, 0, 1, 0, 0, 0, nullptr},
        {"extra samples of type 13 skipped", [](TiffBuilder& b) { b.Entry(338, 13, {1}); }, 0, 0, 0, 1, 0, 0, 0,
         nullptr},
        {"last of two widths", [](TiffBuilder& b) { b.Short(256, 100).Short(256, 200); }, 200, 0, 0, 1, 0, 0, 0,
         nullptr},
        {"BYTE bits per sample", [](TiffBuilder& b) { b.Entry(258, 1, {4}); }, 0, 0, 0, 4, 0, 0, 0, nullptr},
        {"compression 1", [](TiffBuilder& b) { b.Short(259, 1); }, 0, 0, 0, 1, 0, 0, 0, nullptr},
        {"compression 3", [](TiffBuilder& b) { b.Short(259, 3); }, 0, 0, 0, 1, 0, 0, 0, "CCITT T.4"},
        {"compression 4", [](TiffBuilder& b) { b.Short(259, 4); }, 0, 0, 0, 1, 0, 0, 0, "CCITT T.6"},
        {"compression 5", [](TiffBuilder& b) { b.Short(259, 5); }, 0, 0, 0, 1, 0, 0, 0, "LZW"},
        {"compression 6", [](TiffBuilder& b) { b.Short(259, 6); }, 0, 0, 0, 1, 0, 0, 0, "JPEG"},
        {"compression 32773", [](TiffBuilder& b) { b.Short(259, 32773); }, 0, 0, 0, 1, 0, 0, 0, "PackBits"},
        {"compression 7", [](TiffBuilder& b) { b.Short(259, 7); }, 0, 0, 0, 1, 0, 0, 0, "UNKNOWN"},
        {"compression 0", [](TiffBuilder& b) { b.Short(259, 0); }, 0, 0, 0, 1, 0, 0, 0, "UNKNOWN"},
        {"compression 65535", [](TiffBuilder& b) { b.Short(259, 65535); }, 0, 0, 0, 1, 0, 0, 0, "UNKNOWN"},
    };
    // The same entries are written in both byte orders, so a value read without regard to the
    // order fails in one of the two passes.
    for (bool motorola : {false, true}) {
        for (const Case& c : cases) {
            TiffBuilder b(motorola);
            b.Directory();
            c.entries(b);
            Summary s = Describe(b.Build());
            SCOPED_TRACE(std::string(c.what) + (motorola ? " (MM)" : " (II)"));
            // Fatal, because after a failed call the fields hold only the pattern and the checks
            // below would report noise.
            ASSERT_EQ(s.rc, 0);
            EXPECT_EQ(s.info.width, c.width);
            EXPECT_EQ(s.info.height, c.height);
            EXPECT_EQ(s.info.imageKind, c.kind);
            EXPECT_EQ(s.info.colorBits, c.colorBits);
            EXPECT_EQ(s.info.resolutionUnit, c.unit);
            EXPECT_EQ(s.info.xResolution, c.xRes);
            EXPECT_EQ(s.info.yResolution, c.yRes);
            EXPECT_STREQ(s.info.formatName, "TIFF");
            // Without tag 259, or with compression 1, the name must keep the host's bytes; an
            // empty string would count as a change.
            if (c.compression) EXPECT_STREQ(s.info.compressionName, c.compression);
            else EXPECT_TRUE(Untouched(s.info.compressionName, sizeof s.info.compressionName));
            EXPECT_EQ(s.info.fixedLong, 1u);
            // The two host areas are compared over their full size, in every case, since the
            // summary must not write to them.
            EXPECT_TRUE(Untouched(reinterpret_cast<const char*>(s.info.host0), sizeof s.info.host0));
            EXPECT_TRUE(Untouched(reinterpret_cast<const char*>(s.info.host1), sizeof s.info.host1));
        }
    }
}

// The word for an unknown compression follows the language, while the format name stays the same.
TEST(Summary, UnknownCompressionInRussian) {
    LanguageScope scope(kRussianIni);
    TiffBuilder b;
    b.Directory().Short(259, 7);
    Summary s = Describe(b.Build());
    ASSERT_EQ(s.rc, 0);
    EXPECT_STREQ(s.info.compressionName, "Неизвестно");
    EXPECT_STREQ(s.info.formatName, "TIFF");
}

// Bit 0 of tag 292 marks two-dimensional coding. The value 5 (binary 101) has it, and 4 (binary
// 100) has only bit 2, so a test for nonzero options would wrongly name the second file 2-D.
TEST(Summary, TwoDimensionalT4IsNamedByExtendedDecodingOnly) {
    TiffBuilder b;
    b.Directory().Short(259, 3).Long(292, 5);
    const std::vector<uint8_t> twoD = b.Build();
    TiffBuilder c;
    c.Directory().Short(259, 3).Long(292, 4);
    const std::vector<uint8_t> oneD = c.Build();
    struct Want {
        const char* ini;
        bool extended;
        const char* twoD;
        const char* oneD;
    };
    const Want wants[] = {
        {kEnglishIni, false, "CCITT T.4", "CCITT T.4"},
        {kEnglishIni, true, "CCITT T.4 2-D", "CCITT T.4"},
        {kRussianIni, true, "CCITT T.4 двумерная", "CCITT T.4"},
    };
    // Both scopes end with each pass, so no language or decoding mode carries over into the next
    // row.
    for (const Want& w : wants) {
        LanguageScope scope(w.ini);
        test::DecodingScope decoding(w.extended);
        EXPECT_STREQ(Describe(twoD).info.compressionName, w.twoD);
        EXPECT_STREQ(Describe(oneD).info.compressionName, w.oneD);
    }
}

TEST(Summary, ImageNumbersSelectDirectories) {
    LanguageScope scope(kEnglishIni);
    TiffBuilder b;
    b.Directory().Short(256, 10);
    b.Directory().Short(256, 20);
    std::vector<uint8_t> bytes = b.Build();
    EXPECT_EQ(Describe(bytes, 1).info.width, 20u);
    // 65535 does not count as a number past the end: it yields the first directory, of width 10.
    EXPECT_EQ(Describe(bytes, 65535).info.width, 10u);
    EXPECT_EQ(Describe(bytes, 0x10001).info.width, 20u);  // the low 16 bits
    // Numbers start at 0, so 2 is the first one past these two directories.
    Summary past = Describe(bytes, 2);
    EXPECT_EQ(past.rc, RE_BAD_DIRECTORY);
    EXPECT_TRUE(Untouched(reinterpret_cast<const char*>(&past.info), sizeof past.info));
}

TEST(Summary, FailuresLeaveTheRecordUntouched) {
    LanguageScope scope(kEnglishIni);
    TiffBuilder late;
    // The width and photometric entries before the bad one are valid, so a record filled while the
    // entries are still being read would show up as changed. The offset 1 << 20 lies far beyond
    // this small file.
    late.Directory().Short(256, 10).Short(262, 2).AtOffset(282, 5, 1, 1u << 20);  // value outside the file
    TiffBuilder big;
    big.Directory();
    // Tags 1000 to 1200, each used once and in ascending order, so the number of entries is the
    // only thing unusual about this directory.
    for (int i = 0; i < 201; ++i) big.Short(static_cast<uint16_t>(1000 + i), 1);
    struct Refusal {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t rc;
    } cases[] = {
        {"not TIFF", {'G', 'I', 'F', '8'}, RE_NOT_TIFF},
        {"value outside the file", late.Build(), RE_EOF},
        {"201 entries", big.Build(), RE_BAD_DIRECTORY},
        {"header only", {'I', 'I', 42, 0}, RE_EOF},
    };
    for (const Refusal& c : cases) {
        Summary s = Describe(c.bytes);
        EXPECT_EQ(s.rc, c.rc) << c.what;
        // Covers the whole record, so a failure may not leave even the fixed fields, such as the
        // format name, behind.
        EXPECT_TRUE(Untouched(reinterpret_cast<const char*>(&s.info), sizeof s.info)) << c.what;
    }
}

}  // namespace
}  // namespace vt
