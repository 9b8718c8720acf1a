// The tag report of RDShowDetails, as the dialog receives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "host_scope.h"
#include "platform/posix/posix_test.h"
#include "report/dump.h"
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::PresenterScope;
using test::TempFile;
using test::TiffBuilder;

// Lines written with "\n" as the dialog shows them, with "\r\n".
std::string Crlf(const std::string& lines) {
    // Puts a "\r" before each "\n" and copies the rest as it is, so the input must hold bare "\n"
    // only: "a\r\n" would come out as "a\r\r\n".
    std::string out;
    for (char c : lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Writes the bytes to a temporary file, runs RDShowDetails on it and returns the text of the one
// dialog. The result must be 0 for broken files too, because the failure cases come through here
// as well: a failure is told by the text, not by the return code.
std::string Report(const std::vector<uint8_t>& bytes, const char* name = "A.TIF") {
    TempFile file(bytes);
    PresenterScope presenter;
    EXPECT_EQ(RDShowDetails(nullptr, file.handle(), 0, name), 0);
    return presenter.OnlyText();
}

// The leading line break leaves a blank line after a finished line and ends an unfinished one, as
// FailuresMidLine expects. It is kept with bare "\n", so comparisons pass it through Crlf.
const char* const kFailure = "\nInvalid Pointer in TIFF Header\n";

// The entry lines of a one-directory file, between its first and last line.
std::string EntryLines(const std::function<void(TiffBuilder&)>& entries, bool motorola = false) {
    // The byte order goes to the builder, so the same callback can describe an entry for both
    // kinds of file.
    TiffBuilder b(motorola);
    b.Directory();
    entries(b);
    std::string text = Report(b.Build());
    size_t start = text.find("Image Directory #1 at ");
    // Without a directory line there is nothing to cut out. The whole text comes back in angle
    // brackets, so that the caller's comparison fails and shows what arrived.
    if (start == std::string::npos) return "<" + text + ">";
    // Skips the rest of the directory line, whose offset varies, and its two-character line end.
    start = text.find("\r\n", start) + 2;
    size_t end = text.find("End of Image Directory\r\n", start);
    // A report that broke off has no closing line; taking everything to the end keeps the failure
    // text visible to the caller.
    if (end == std::string::npos) end = text.size();
    return text.substr(start, end - start);
}

TEST(Report, ExampleFile) {
    TiffBuilder b;
    b.Directory()
        .Short(256, 640)
        .Short(257, 480)
        .Entry(258, 3, {8, 8, 8})
        .Short(259, 5)
        .Short(262, 2)
        .AtOffset(273, 4, 60, 500)
        .Short(277, 3)
        .Rational(282, 72, 1)
        .Ascii(305, "Demo")
        .AtOffset(700, 7, 512, 1024);
    std::vector<uint8_t> bytes = b.Build();
    // The expected text below has the offset 00000008 written into it, so a builder that put the
    // directory elsewhere has to stop the test here.
    ASSERT_EQ(b.DirectoryOffset(0), 8u);
    // The three small values of tag 258 are listed in braces on a line of their own, while the
    // longer arrays give only their count and the offset from the entry in hexadecimal: 500 is
    // 000001F4h and 1024 is 00000400h.
    EXPECT_EQ(Report(bytes), Crlf("File: A.TIF\n"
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
                                  "---- End of TIFF Header ----\n"));
}

TEST(Report, HeaderAndChain) {
    TiffBuilder two(true);
    two.Directory().Short(256, 1);
    two.Directory();
    std::vector<uint8_t> twoBytes = two.Build();
    char second[64];
    // The second directory follows one with an entry in it, so its offset is asked of the builder
    // instead of being written out in the expected text.
    std::snprintf(second, sizeof second, "Image Directory #2 at %08X\n", two.DirectoryOffset(1));

    TiffBuilder loop;
    for (int i = 0; i < 3; ++i) loop.Directory();
    // A first build lays the directories out, so that DirectoryOffset gives real positions for the
    // link; the second build then writes the file with that link in it.
    loop.Build();
    // The third directory points back to the second. Directories without entries take 6 bytes, a
    // count and a link, which puts the three at 08h, 0Eh and 14h. The report must show each once
    // and then fail, not go round for ever.
    loop.Link(2, loop.DirectoryOffset(1));
    std::vector<uint8_t> loopBytes = loop.Build();

    TiffBuilder self;
    self.Directory();
    self.Build();
    self.Link(0, self.DirectoryOffset(0));

    TiffBuilder beyond;
    beyond.Directory();
    // Offset 01000000h lies far past the end of this small file. The line for directory #2 is
    // still expected, with the failure after it.
    beyond.Link(0, 1u << 24);
    TiffBuilder unseekable;
    unseekable.Directory();
    // With this offset the failure has to come before any line for directory #2 is written, unlike
    // the offset beyond the end above.
    unseekable.Link(0, 0x80000000u);

    const char* head = "File: A.TIF\nByteOrder: Intel\nVersion: 42\n";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // The whole expected report, with bare "\n". The "header only" bytes stop before the first
        // directory offset, yet the version line is shown. The entry cut off has 4 of its 12
        // bytes, tag 256 and type 3, and no label may appear for it.
        std::string text;
    } cases[] = {
        {"first offset 0", TiffBuilder().FirstOffset(0).Build(), std::string(head) + "---- End of TIFF Header ----\n"},
        {"header only", {'I', 'I', 42, 0}, std::string(head) + kFailure},
        {"Motorola, two directories", twoBytes,
         "File: A.TIF\nByteOrder: Motorola\nVersion: 42\nImage Directory #1 at 00000008\n"
         "ImageWidth                : SHORT 1\nEnd of Image Directory\n" +
             std::string(second) + "End of Image Directory\n---- End of TIFF Header ----\n"},
        {"a link back to a directory shown", loopBytes,
         std::string(head) +
             "Image Directory #1 at 00000008\nEnd of Image Directory\n"
             "Image Directory #2 at 0000000E\nEnd of Image Directory\n"
             "Image Directory #3 at 00000014\nEnd of Image Directory\n" +
             kFailure},
        {"a directory linked to itself", self.Build(),
         std::string(head) + "Image Directory #1 at 00000008\nEnd of Image Directory\n" + kFailure},
        {"a directory beyond the end", beyond.Build(),
         std::string(head) +
             "Image Directory #1 at 00000008\nEnd of Image Directory\n"
             "Image Directory #2 at 01000000\n" +
             kFailure},
        {"an offset no handle reaches", unseekable.Build(),
         std::string(head) + "Image Directory #1 at 00000008\nEnd of Image Directory\n" + kFailure},
        {"an entry cut off",
         {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3, 0},
         std::string(head) + "Image Directory #1 at 00000008\n" + kFailure},
    };
    for (const Case& c : cases) EXPECT_EQ(Report(c.bytes), Crlf(c.text)) << c.what;
}

TEST(Report, NothingIsShownForFilesThatAreNotTiff) {
    // A foreign signature, a version of 43 instead of 42, a byte order mark without a version, and
    // an empty file.
    for (std::vector<uint8_t> bytes :
         {std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}, std::vector<uint8_t>{'I', 'I', 43, 0},
          std::vector<uint8_t>{'I', 'I'}, std::vector<uint8_t>{}}) {
        TempFile file(bytes);
        PresenterScope presenter;
        // Counted once the file and the presenter exist, so that a difference afterwards comes
        // from the report itself.
        uint32_t live = PosixLiveBlocks();
        EXPECT_EQ(RDShowDetails(nullptr, file.handle(), 0, "A.TIF"), 0);
        EXPECT_TRUE(presenter.dialogs.empty());
        EXPECT_EQ(PosixLiveBlocks(), live);
    }
}

TEST(Report, EveryEntryOfLargeDirectories) {
    TiffBuilder b;
    b.Directory();
    for (int i = 0; i < 300; ++i) b.Short(static_cast<uint16_t>(40000 + i), static_cast<uint32_t>(i));
    // Tags 40000 to 40299, which are 9C40h to 9D6Bh, get the private label, and each value is the
    // entry's index, so a skipped or repeated entry shows up in the text.
    std::string lines = EntryLines([&](TiffBuilder& d) {
        for (int i = 0; i < 300; ++i) d.Short(static_cast<uint16_t>(40000 + i), static_cast<uint32_t>(i));
    });
    size_t count = 0;
    // Counts line ends, stepping over both characters of each; one line per entry makes 300.
    for (size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2) ++count;
    EXPECT_EQ(count, 300u);
    // The private label fills 26 characters, the width to which tag names are padded, then come ":
    // ", "SHORT 0" and the line end: 26 + 2 + 7 + 2 = 37.
    EXPECT_EQ(lines.substr(0, 37), "Private Tag #9C40h (40000): SHORT 0\r\n");
    EXPECT_NE(lines.find("Private Tag #9D6Bh (40299): SHORT 299\r\n"), std::string::npos);
}

TEST(Report, LabelsAndTypedValues) {
    struct Case {
        const char* what;
        std::function<void(TiffBuilder&)> entry;
        // Null where the text is not written here: the loop then runs the report but compares
        // nothing, and the text is checked after the loop.
        const char* lines;
    } cases[] = {
        {"named tag", [](TiffBuilder& b) { b.Ascii(305, "abcde"); }, "Software                  : ASCII abcde \n"},
        {"private tag", [](TiffBuilder& b) { b.Short(700, 1); }, "Private Tag #02BCh (700  ): SHORT 1\n"},
        {"tag 65535", [](TiffBuilder& b) { b.Short(65535, 1); }, "Private Tag #FFFFh (65535): SHORT 1\n"},
        {"SHORT count 0", [](TiffBuilder& b) { b.Raw(256, 3, 0, {}); }, "ImageWidth                : SHORT \n"},
        {"two SHORTs",
         [](TiffBuilder& b) {
             b.Entry(700, 3, {1, 2});
         },
         "Private Tag #02BCh (700  ): SHORT \n{ 1, 2 }\n"},
        {"four BYTEs",
         [](TiffBuilder& b) {
             // Four bytes just fill the value field of an entry, so the values lie in the entry
             // itself.
             b.Entry(700, 1, {1, 2, 255, 0});
         },
         "Private Tag #02BCh (700  ): BYTE \n{ 1, 2, 255, 0 }\n"},
        {"five BYTEs",
         [](TiffBuilder& b) {
             // One byte more than the value field holds: the report gives the count and the offset
             // instead of the values.
             b.Entry(700, 1, {1, 2, 3, 4, 5});
         },
         nullptr},
        {"LONG", [](TiffBuilder& b) { b.Long(700, 0xFFFFFFFF); }, "Private Tag #02BCh (700  ): LONG 4294967295\n"},
        {"SLONG", [](TiffBuilder& b) { b.Entry(700, 9, {0xFFFFFFFF}); }, "Private Tag #02BCh (700  ): SLONG -1\n"},
        {"SSHORT", [](TiffBuilder& b) { b.Entry(700, 8, {0xFFFF}); }, "Private Tag #02BCh (700  ): SSHORT -1\n"},
        {"SSHORT -32768", [](TiffBuilder& b) { b.Entry(700, 8, {0x8000}); },
         "Private Tag #02BCh (700  ): SSHORT -32768\n"},
        {"SBYTE", [](TiffBuilder& b) { b.Entry(700, 6, {0xFF}); }, "Private Tag #02BCh (700  ): SBYTE -1\n"},
        {"SBYTE 127", [](TiffBuilder& b) { b.Entry(700, 6, {0x7F}); }, "Private Tag #02BCh (700  ): SBYTE 127\n"},
        {"BYTE", [](TiffBuilder& b) { b.Entry(700, 1, {0xFF}); }, "Private Tag #02BCh (700  ): BYTE 255\n"},
        {"UNDEFINED", [](TiffBuilder& b) { b.Entry(700, 7, {0x0A}); }, "Private Tag #02BCh (700  ): UNDEFINED 0Ah\n"},
        {"two UNDEFINED",
         [](TiffBuilder& b) {
             b.Entry(700, 7, {0xAB, 0});
         },
         "Private Tag #02BCh (700  ): UNDEFINED \n{ ABh, 00h }\n"},
        {"RATIONAL", [](TiffBuilder& b) { b.Rational(282, 4294967295u, 0); },
         "XResolution               : RATIONAL 4294967295/0\n"},
        {"SRATIONAL",
         [](TiffBuilder& b) {
             // Both halves are read as signed, so FFFFFFFDh is -3. The report has no name for type
             // 10, and the value follows UNKNOWN without a space.
             b.Entry(700, 10, {0xFFFFFFFD, 4});
         },
         "Private Tag #02BCh (700  ): UNKNOWN-3/4\n"},
        {"two SRATIONALs",
         [](TiffBuilder& b) {
             b.Entry(700, 10, {1, 2, 0x80000000, 1});
         },
         "Private Tag #02BCh (700  ): UNKNOWN\n{ 1/2, -2147483648/1 }\n"},
        {"FLOAT", [](TiffBuilder& b) { b.Float(700, {1.5f}); }, "Private Tag #02BCh (700  ): FLOAT 1.5\n"},
        {"FLOAT 0.1", [](TiffBuilder& b) { b.Float(700, {0.1f}); }, "Private Tag #02BCh (700  ): FLOAT 0.1\n"},
        {"DOUBLE", [](TiffBuilder& b) { b.Double(700, {1.0}); }, "Private Tag #02BCh (700  ): DOUBLE 1.\n"},
        {"two DOUBLEs",
         [](TiffBuilder& b) {
             // Eight significant digits are kept, so 123456789 is rounded to 1.2345679e+008, with
             // a three-digit exponent.
             b.Double(700, {123456789.0, -0.25});
         },
         "Private Tag #02BCh (700  ): DOUBLE \n{ 1.2345679e+008, -0.25 }\n"},
        {"type 0",
         [](TiffBuilder& b) {
             b.Raw(700, 0, 3, {1, 2, 3});
         },
         "Private Tag #02BCh (700  ): UNKNOWN\n"},
        {"type 13 count 3",
         [](TiffBuilder& b) {
             // No value is shown for an unknown type with a count of 3; with a count of 5, checked
             // after the loop, the array form follows the type name.
             b.Raw(700, 13, 3, {1, 2, 3});
         },
         "Private Tag #02BCh (700  ): UNKNOWN\n"},
        {"ASCII with a line break", [](TiffBuilder& b) { b.Ascii(270, "one\rtwo\nend"); },
         "ImageDescription          : ASCII one\ntwo\nend \n"},  // "\r" and "\n" each break once
        {"ASCII of 40 characters", [](TiffBuilder& b) { b.Ascii(270, std::string(39, 'x')); }, nullptr},
    };
    // The same text is expected in both byte orders. That matters most for values shorter than the
    // four-byte field, which start at its first byte in either order.
    for (bool motorola : {false, true}) {
        for (const Case& c : cases) {
            std::string want;
            if (c.lines != nullptr) want = Crlf(c.lines);
            std::string got = EntryLines(c.entry, motorola);
            if (c.lines != nullptr) {
                EXPECT_EQ(got, want) << c.what << (motorola ? " (MM)" : " (II)");
            }
        }
    }
    // The ones whose value lies out of line at an offset the builder chose.
    TiffBuilder b;
    b.Directory().Entry(700, 1, {1, 2, 3, 4, 5});
    std::vector<uint8_t> bytes = b.Build();
    char line[96];
    // The values follow the directory directly: 2 bytes of entry count, one entry of 12 and the
    // 4-byte link. With the directory at 8 that gives 0000001Ah.
    std::snprintf(line, sizeof line, "Private Tag #02BCh (700  ): BYTE Array of 5, Offset %08Xh\r\n",
                  b.DirectoryOffset(0) + 2 + 12 + 4);
    EXPECT_NE(Report(bytes).find(line), std::string::npos);
    // The text is shown although it lies out of line. The terminator, the 40th character, comes
    // out as the space before the line end.
    EXPECT_EQ(EntryLines([](TiffBuilder& d) { d.Ascii(270, std::string(39, 'x')); }),
              "ImageDescription          : ASCII " + std::string(39, 'x') + " \r\n");
    EXPECT_EQ(EntryLines([](TiffBuilder& d) { d.AtOffset(700, 13, 5, 0x1234); }),
              "Private Tag #02BCh (700  ): UNKNOWNArray of 5, Offset 00001234h\r\n");
}

TEST(Report, AsciiShowsAtMost65535Characters) {
    // More bytes than either count below needs to show, so the length shown is decided by the
    // count and not by the end of the file.
    std::vector<uint8_t> text(70000, 'q');
    // Only the low 16 bits of the count are used: 65539 is 10003h, which leaves 3 characters.
    std::string lines = EntryLines([&](TiffBuilder& b) { b.Raw(270, 2, 65536 + 3, text); });
    EXPECT_EQ(lines, Crlf("ImageDescription          : ASCII qqq\n"));
    lines = EntryLines([&](TiffBuilder& b) { b.Raw(270, 2, 65535, text); });
    // The largest count that is shown whole. The 34 characters in front are the padded label (26),
    // ": " (2) and "ASCII " (6); the line end adds 2.
    EXPECT_EQ(lines.size(), 34 + 65535 + 2u);
}

TEST(Report, NamedValues) {
    struct Case {
        uint16_t tag;
        uint16_t type;
        uint32_t value;
        // Compared character by character, trailing spaces included. A value without a name is
        // shown as a number. Tags 254, 292 and 293 are sets of bits: 5 in tag 254 is bits 0 and 2
        // and gives two names. In 292 and 293 a bit without a name adds the whole value in
        // parentheses, so 9 gives "2-D Encoding (9)", not "(8)"; tag 254 shows nothing for such a
        // bit.
        const char* text;  // the value part
    } cases[] = {
        {254, 4, 0, "Full-Resolution Image"},
        {254, 4, 1, "Reduced Resolution "},
        {254, 4, 5, "Reduced Resolution Transparency Mask "},
        {254, 4, 7, "Reduced Resolution Single Page Transparency Mask "},
        {254, 4, 8, ""},
        {255, 3, 2, "Reduced-Resolution Image"},
        {255, 3, 4, "4"},
        {259, 3, 1, "No Compression"},
        {259, 3, 2, "CCITT Group 3 1D"},
        {259, 3, 32773, "PackBits"},
        {259, 3, 7, "7"},
        {259, 4, 0x10005, "LZW"},  // a LONG read as its low 16 bits
        {262, 3, 5, "Separated - usually CMYK"},
        {262, 3, 7, "7"},
        {262, 3, 8, "CIE L*a*b*"},
        {263, 3, 3, "Random Dithering"},
        {266, 3, 2, "Low-order first"},
        {274, 3, 1, "Left Top"},
        {274, 3, 8, "Bottom Left"},
        {274, 3, 9, "9"},
        {284, 3, 2, "Planar"},
        {290, 3, 5, "0.00001"},
        {292, 4, 5, "2-D Encoding Byte-aligned EOLs "},
        {292, 4, 9, "2-D Encoding (9)"},
        {292, 4, 2, "Uncompressem Mode Used "},
        {292, 4, 0, ""},
        {292, 4, 0x80000000u, "(2147483648)"},
        {293, 4, 2, "Uncompressem Mode Used "},
        {293, 4, 3, "Uncompressem Mode Used (3)"},
        {293, 4, 1, "(1)"},
        {296, 3, 3, "Centimeters"},
        {317, 3, 2, "Horizontl Differencing"},
        {327, 3, 0, "No Bad Lines"},
        {327, 3, 2, "Not Regenerated Bad Lines"},
        {332, 3, 2, "Not CMYK"},
        {338, 3, 1, "Assotiated Alpha"},
        {339, 3, 3, "IEEE Floating Point"},
        {512, 3, 14, "Lossless Huffman"},
        {512, 3, 2, "2"},
        {531, 3, 2, "Cosited"},
        {259, 5, 5, "0"},         // a RATIONAL read as a short gives 0
        {259, 6, 0xFE, "65534"},  // an SBYTE widened with its sign
    };
    for (const Case& c : cases) {
        // A tag added to the cases needs a branch below as well: left null, the name would be
        // undefined behaviour in the string built from it.
        const char* name = nullptr;
        switch (c.tag) {
            case 254: name = "NewSubfileType"; break;
            case 255: name = "SubfileType"; break;
            case 259: name = "Compression"; break;
            case 262: name = "PhotometricInterpretation"; break;
            case 263: name = "Treshholding"; break;
            case 266: name = "FillOrder"; break;
            case 274: name = "Orientation"; break;
            case 284: name = "PlanarConfiguration"; break;
            case 290: name = "GrayResponceUnit"; break;
            case 292: name = "T4Options"; break;
            case 293: name = "T6Options"; break;
            case 296: name = "ResolutionUnit"; break;
            case 317: name = "Predictor"; break;
            case 327: name = "CleanFaxData"; break;
            case 332: name = "InkSet"; break;
            case 338: name = "ExtraSamples"; break;
            case 339: name = "SampleFormat"; break;
            case 512: name = "JPEGProc"; break;
            case 531: name = "YCbCrPositioning"; break;
        }
        // Pads the name to 26 characters. The longest, PhotometricInterpretation, has 25; one of
        // more than 26 would make the unsigned subtraction wrap.
        std::string label = std::string(name) + std::string(26 - std::strlen(name), ' ') + ": ";
        std::vector<uint32_t> values{c.value};
        // A RATIONAL takes two numbers, so the value becomes the numerator over 1. The expected
        // text is still "0", not "5/1".
        if (c.type == 5) values.push_back(1);
        std::string got = EntryLines([&](TiffBuilder& b) { b.Entry(c.tag, c.type, values); });
        EXPECT_EQ(got, label + c.text + "\r\n") << c.tag << " " << c.value;
    }
    // Only the first value counts, whatever the count.
    EXPECT_EQ(EntryLines([](TiffBuilder& b) {
                  b.Entry(338, 3, {1, 2});
              }),
              "ExtraSamples              : Assotiated Alpha\r\n");
    EXPECT_EQ(EntryLines([](TiffBuilder& b) {
                  // Six SHORTs take 12 bytes and do not fit in the entry, so here the first value
                  // has to be fetched through the offset.
                  b.Entry(259, 3, {5, 1, 1, 1, 1, 1});
              }),
              "Compression               : LZW\r\n");
}

TEST(Report, FailuresMidLine) {
    TiffBuilder b;
    // The three values are said to lie at 1048576, far past the end of the file. The type and the
    // opening brace are already written when reading them fails, and they stay in the report.
    b.Directory().Short(256, 1).AtOffset(258, 3, 3, 1u << 20);
    std::string text = Report(b.Build());
    EXPECT_EQ(text.substr(text.find("ImageWidth")),
              Crlf("ImageWidth                : SHORT 1\nBitsPerSample             : SHORT \n{ ") + Crlf(kFailure));

    TiffBuilder ascii;
    // Offset 0 makes the file's own header the start of the text: "II" and the version byte 42,
    // which is "*". What was read before the end of the file is still shown.
    ascii.Directory().AtOffset(305, 2, 10000, 0);  // runs off the end of the file
    std::vector<uint8_t> bytes = ascii.Build();
    std::string got = Report(bytes);
    EXPECT_NE(got.find("Software                  : ASCII II*"), std::string::npos);
    // The failure text is 30 characters between two line breaks, which makes 34 once each break
    // has two characters.
    EXPECT_EQ(got.substr(got.size() - 34), Crlf(kFailure));
}

TEST(Report, MemoryShortageShowsAnEmptyDialog) {
    TiffBuilder b;
    b.Directory();
    // Forty lines make the text outgrow its first block, so that the second request is really
    // made.
    for (int i = 0; i < 40; ++i) b.Short(static_cast<uint16_t>(1000 + i), 1);
    std::vector<uint8_t> bytes = b.Build();
    for (uint32_t n : {1u, 2u}) {  // the first block; its first growth
        TempFile file(bytes);
        PresenterScope presenter;
        uint32_t live = PosixLiveBlocks();
        // Set only after the file and the presenter are ready, so that the count starts with the
        // requests of the report, and cleared right after the call so that nothing later fails.
        PosixFailNthRequest(n);
        EXPECT_EQ(RDShowDetails(nullptr, file.handle(), 0, "A.TIF"), 0);
        PosixFailNthRequest(0);
        // The dialog still appears, but empty: text gathered before the failed growth is not
        // shown.
        EXPECT_EQ(presenter.OnlyText(), "") << n;
        EXPECT_EQ(PosixLiveBlocks(), live);
    }
}

TEST(Report, LongFileNamesAreShownWhole) {
    // The report has to make room for a single item of 3000 characters. A first offset of 0 leaves
    // out the directories, so the rest of the text is fixed.
    std::string name(3000, 'n');
    std::string text = Report(TiffBuilder().FirstOffset(0).Build(), name.c_str());
    EXPECT_EQ(text, "File: " + name + Crlf("\nByteOrder: Intel\nVersion: 42\n---- End of TIFF Header ----\n"));
}

TEST(Report, NumberForms) {
    struct Case {
        // Eight significant digits, without trailing zeros but with the point kept where a
        // fraction or an exponent would follow it: 1 gives "1.". The exponent form starts below
        // 0.1 and once nine digits stand before the point, so 99999999 stays plain and 123456789
        // does not. Rounding can carry: 9.999999999 becomes "10." and 999999999 becomes "1.e+009".
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1.5"},
        {1, "1."},
        {0.25, "0.25"},
        {300, "300."},
        {12345678, "12345678"},
        {99999999, "99999999"},
        {123456789, "1.2345679e+008"},
        {999999999, "1.e+009"},
        {0.05, "5.e-002"},
        {0.001, "1.e-003"},
        {0.1, "0.1"},
        {static_cast<double>(0.1f), "0.1"},
        {0, "0."},
        {-2.5, "-2.5"},
        {0.123456789, "0.12345679"},
        {9.999999999, "10."},
        {1e100, "1.e+100"},
        {-1.2345678e-100, "-1.2345678e-100"},
        {1e-310, "1.e-310"},
        {std::numeric_limits<double>::max(), "1.7976931e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        char text[kReportNumberSize];
        FormatReportNumber(c.value, text);
        EXPECT_STREQ(text, c.text) << c.value;
        // The longest form is a sign, eight digits with their point and a signed three-digit
        // exponent, as in "-1.2345678e-100": 1 + 9 + 5 = 15 characters, and the terminator comes
        // on top.
        EXPECT_LE(std::strlen(text), 15u);
    }
}

}  // namespace
}  // namespace vt
