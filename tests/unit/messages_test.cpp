// Messages for every code, the tag-name table and the filter's identity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tiffio.h>

#include "base/failure.h"
#include "host_scope.h"
#include "raised.h"
#include "tiff/tagnames.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::kEnglishIni;
using test::kRussianIni;
using test::LanguageScope;
using test::PresenterScope;
using test::Raised;

// Fetches the text for a code through the exported call and checks its returned length on the way,
// so every test built on this helper also covers the rule that the result is the string length
// without the terminator. The default name explains the "\rA.TIF" ending in the expected strings.
std::string Message(int32_t code, const char* file = "A.TIF") {
    char text[512];
    // The filler makes the check depend on the terminator the call writes itself; a zeroed buffer
    // would hide a missing one.
    std::memset(text, 'x', sizeof text);
    // No buffer size is passed, so the caller must supply room for the message, the carriage
    // return, the name and the terminator. The 512 bytes here suit short names only.
    int32_t n = ConvGetErrorString(code, file, 0, text);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(text)));
    // The local array is copied into the returned std::string before it goes out of scope.
    return text;
}

// Codes with their own text and codes that fall back to the generic one share one table. Code 16
// has the same text as the fallback, and code 25 reads the same in both languages, so those rows
// can't tell the two cases apart.
TEST(Messages, EveryCodeInBothLanguages) {
    struct Case {
        // Signed, as in the exported call, so 0xC0000005 needs the cast and arrives as a negative
        // number.
        int32_t code;
        const char* english;
        const char* russian;
    } cases[] = {
        {16, "Unknown TIFF Reader Error", "Неопознанная ошибка TIFF"},
        {17, "Unexpected EOF reading TIFF file", "Неожиданный конец TIFF файла"},
        {18, "Invalid Image Directory Structure", "Некорректная структура заголовка TIFF"},
        {19, "Different BitsPerSample unsupported", "Различные BitsPerSample неподдерживаются"},
        {20, "Unsupported BitsPerSample / SamplesPerPixel combination",
         "Неподдерживаемая комбинация BitsPerSample / SamplesPerPixel"},
        {21, "Extra Samples with BitsPerSample other than 8 unsupported",
         "Extra Samples с BitsPerSample отличным от 8 неподдерживается"},
        {22, "CCITT compression requires bilevel image", "CCITT компрессия требует 1-битных изображений"},
        {23, "LSB FillOrder supported only for CCITT compression",
         "LSB FillOrder поддерживается только для CCITT компрессии"},
        {24, "CCITT 2-D compression mode unsupported", "Схема компрессии CCITT 2-D неподдерживается"},
        {25, "Width and Height are not integer multiplies of YCbCrSubSampling factors",
         "Width and Height are not integer multiplies of YCbCrSubSampling factors"},
        {28, "PackBits Decompressor Error", "Ошибка PackBits компрессии"},
        {29, "Bad LZW code encountered", "Ошибка LZW компрессии"},
        {30, "Bad CCITT code encountered", "Ошибка CCITT компрессии"},
        {31, "JPEG-in-TIFF not yet implemented", "JPEG-в-TIFF еще не поддерживается, извените."},
        {32, "L*a*b* TIFF not yet implemented", "L*a*b* TIFF пока не поддерживается, извените."},
        {33, "CMYK TIFF not yet implemented", "CMYK TIFF пока не поддерживается, извените."},
        {36, "BigTIFF data beyond 2 GB unsupported", "Данные BigTIFF за пределами 2 ГБ не поддерживаются"},
        // Codes outside 16 to 33, the platform's fault codes among them.
        {2, "Unknown TIFF Reader Error", "Неопознанная ошибка TIFF"},
        {3, "Unknown TIFF Reader Error", "Неопознанная ошибка TIFF"},
        {0, "Unknown TIFF Reader Error", "Неопознанная ошибка TIFF"},
        {-1, "Unknown TIFF Reader Error", "Неопознанная ошибка TIFF"},
        {34, "Unknown TIFF Reader Error", "Неопознанная ошибка TIFF"},
        {static_cast<int32_t>(0xC0000005), "Unknown TIFF Reader Error", "Неопознанная ошибка TIFF"},
    };
    // The whole table runs once per language. The scope object lives for one pass, so the English
    // setting ends before the Russian one begins.
    for (int russian = 0; russian < 2; ++russian) {
        LanguageScope scope(russian ? kRussianIni : kEnglishIni);
        // The table holds only the message part; the break and file name are appended here. The
        // code is printed on a mismatch because the text alone doesn't identify the row: several
        // rows share the generic message.
        for (const Case& c : cases)
            EXPECT_EQ(Message(c.code), std::string(russian ? c.russian : c.english) + "\rA.TIF") << c.code;
    }
}

// Worked lengths: the message has 32 characters, the carriage return makes 33, and "A.TIF" adds 5
// to give 38. With an empty name the carriage return is still written, so the result is 33 and the
// text ends in the break.
TEST(Messages, LengthCountsMessageBreakAndName) {
    LanguageScope scope(kEnglishIni);
    char text[128];
    EXPECT_EQ(ConvGetErrorString(RE_EOF, "A.TIF", 0, text), 38);
    EXPECT_EQ(ConvGetErrorString(RE_EOF, "", 0, text), 33);
    EXPECT_STREQ(text, "Unexpected EOF reading TIFF file\r");
}

// The message call receives only a code, so the tag and value have to come from what the preceding
// raise left behind. Each row therefore raises first and asks for the text afterwards.
TEST(Messages, TagFailuresNameTheTagAndValue) {
    struct Case {
        bool russian;
        int kind;  // 0 RaiseBadTag, 1 RaiseBadValue
        uint16_t tag;
        // Shown as its low 16 bits, in decimal and as four hex digits: 0x1ABCD becomes ABCDh,
        // which is 43981. Rows of kind 0 don't use it.
        uint32_t value;
        int32_t code;
        const char* text;
    } cases[] = {
        {false, 0, 320, 0, RE_BAD_TAG, "Bad or Missing TIFF Tag ColorMap"},
        {false, 1, 259, 7, RE_BAD_TAG_VALUE, "Unsupported Compression value 7 (0007h)"},
        {false, 1, 258, 16, RE_BAD_TAG_VALUE, "Unsupported BitsPerSample value 16 (0010h)"},
        {false, 1, 262, 0x1ABCD, RE_BAD_TAG_VALUE, "Unsupported PhotometricInterpretation value 43981 (ABCDh)"},
        {true, 0, 320, 0, RE_BAD_TAG, "Плохой или испорченный TIFF Tag ColorMap"},
        {true, 1, 259, 7, RE_BAD_TAG_VALUE, "Неподдерживается Compression со значением 7 (0007h)"},
        // A tag without a name shows its number.
        {false, 0, 700, 0, RE_BAD_TAG, "Bad or Missing TIFF Tag #700"},
        {false, 1, 65535, 1, RE_BAD_TAG_VALUE, "Unsupported #65535 value 1 (0001h)"},
    };
    // The raise must come before Message, and no other tag failure may come between them, or the
    // text would name the wrong tag.
    for (const Case& c : cases) {
        LanguageScope scope(c.russian ? kRussianIni : kEnglishIni);
        if (c.kind == 0) Raised([&] { RaiseBadTag(c.tag); });
        else Raised([&] { RaiseBadValue(c.tag, c.value); });
        EXPECT_EQ(Message(c.code), std::string(c.text) + "\rA.TIF");
    }
}

// Tag 0 has no entry in the name table, so it appears as "#0".
TEST(Messages, TagCodesBeforeAnyTagFailureShowTagZero) {
    LanguageScope scope(kEnglishIni);
    // Both variables outlive a single test, so they are cleared here to make the result
    // independent of which tests ran earlier.
    lastTag = 0;
    lastValue = 0;
    EXPECT_EQ(Message(RE_BAD_TAG), "Bad or Missing TIFF Tag #0\rA.TIF");
    EXPECT_EQ(Message(RE_BAD_TAG_VALUE), "Unsupported #0 value 0 (0000h)\rA.TIF");
}

// The name is far longer than the buffer in Message, hence the separate one: 33 + 3000 characters
// plus the terminator need 3034 bytes, and 4000 are given.
TEST(Messages, LongFileNamesAreCopiedWhole) {
    LanguageScope scope(kEnglishIni);
    std::string name(3000, 'n');
    std::vector<char> text(4000, 'x');
    int32_t n = ConvGetErrorString(RE_EOF, name.c_str(), 0, text.data());
    EXPECT_EQ(n, 33 + 3000);
    // Building the string stops at the first zero byte, so equality also shows that the terminator
    // follows the name directly, with the filler after it.
    EXPECT_EQ(std::string(text.data()), "Unexpected EOF reading TIFF file\r" + name);
}

// Compares the table entry by entry with an independent list, then looks up each tag through
// FindTagName. Position matters: a new tag must go into both lists at the same place, and both
// counts must change.
TEST(TagNames, TableMatchesLibtiffNumbers) {
    // The numbers from libtiff's header, the names the filter shows.
    // clang-format off
    struct Row {
        uint32_t tag;
        const char* name;
    } rows[] = {
        {TIFFTAG_SUBFILETYPE, "NewSubfileType"}, {TIFFTAG_OSUBFILETYPE, "SubfileType"},
        {TIFFTAG_IMAGEWIDTH, "ImageWidth"}, {TIFFTAG_IMAGELENGTH, "ImageLength"},
        {TIFFTAG_BITSPERSAMPLE, "BitsPerSample"}, {TIFFTAG_COMPRESSION, "Compression"},
        {TIFFTAG_PHOTOMETRIC, "PhotometricInterpretation"}, {TIFFTAG_THRESHHOLDING, "Treshholding"},
        {TIFFTAG_CELLWIDTH, "CellWidth"}, {TIFFTAG_CELLLENGTH, "CellLength"}, {TIFFTAG_FILLORDER, "FillOrder"},
        {TIFFTAG_DOCUMENTNAME, "DocumentName"}, {TIFFTAG_IMAGEDESCRIPTION, "ImageDescription"},
        {TIFFTAG_MAKE, "Make"}, {TIFFTAG_MODEL, "Model"}, {TIFFTAG_STRIPOFFSETS, "StripOffsets"},
        {TIFFTAG_ORIENTATION, "Orientation"}, {TIFFTAG_SAMPLESPERPIXEL, "SamplesPerPixel"},
        {TIFFTAG_ROWSPERSTRIP, "RowsPerStrip"}, {TIFFTAG_STRIPBYTECOUNTS, "StripByteCounts"},
        {TIFFTAG_MINSAMPLEVALUE, "MinSampleValue"}, {TIFFTAG_MAXSAMPLEVALUE, "MaxSampleValue"},
        {TIFFTAG_XRESOLUTION, "XResolution"}, {TIFFTAG_YRESOLUTION, "YResolution"},
        {TIFFTAG_PLANARCONFIG, "PlanarConfiguration"}, {TIFFTAG_PAGENAME, "PageName"},
        {TIFFTAG_XPOSITION, "XPosition"}, {TIFFTAG_YPOSITION, "YPosition"},
        {TIFFTAG_FREEOFFSETS, "FreeOffsets"}, {TIFFTAG_FREEBYTECOUNTS, "FreeByteCounts"},
        {TIFFTAG_GRAYRESPONSEUNIT, "GrayResponceUnit"}, {TIFFTAG_GRAYRESPONSECURVE, "GrayResponceCurve"},
        {TIFFTAG_T4OPTIONS, "T4Options"}, {TIFFTAG_T6OPTIONS, "T6Options"},
        {TIFFTAG_RESOLUTIONUNIT, "ResolutionUnit"}, {TIFFTAG_PAGENUMBER, "PageNumber"},
        {TIFFTAG_TRANSFERFUNCTION, "TransferFunction"}, {TIFFTAG_SOFTWARE, "Software"},
        {TIFFTAG_DATETIME, "DateTime"}, {TIFFTAG_ARTIST, "Artist"}, {TIFFTAG_HOSTCOMPUTER, "HostComputer"},
        {TIFFTAG_PREDICTOR, "Predictor"}, {TIFFTAG_WHITEPOINT, "WhitePoint"},
        {TIFFTAG_PRIMARYCHROMATICITIES, "PrimaryChromaticities"}, {TIFFTAG_COLORMAP, "ColorMap"},
        {TIFFTAG_HALFTONEHINTS, "HalftoneHints"}, {TIFFTAG_TILEWIDTH, "TileWidth"},
        {TIFFTAG_TILELENGTH, "TileLength"}, {TIFFTAG_TILEOFFSETS, "TileOffsets"},
        {TIFFTAG_TILEBYTECOUNTS, "TileByteCounts"}, {TIFFTAG_BADFAXLINES, "BadFaxLines"},
        {TIFFTAG_CLEANFAXDATA, "CleanFaxData"}, {TIFFTAG_CONSECUTIVEBADFAXLINES, "ConsecutiveBadFaxLines"},
        {TIFFTAG_INKSET, "InkSet"}, {TIFFTAG_INKNAMES, "InkNames"}, {TIFFTAG_NUMBEROFINKS, "NumberOfInks"},
        {TIFFTAG_DOTRANGE, "DotRange"}, {TIFFTAG_TARGETPRINTER, "TargetPrinter"},
        {TIFFTAG_EXTRASAMPLES, "ExtraSamples"}, {TIFFTAG_SAMPLEFORMAT, "SampleFormat"},
        {TIFFTAG_SMINSAMPLEVALUE, "SMinSampleValue"}, {TIFFTAG_SMAXSAMPLEVALUE, "SMaxSampleValue"},
        {342, "TransferRange"}, {TIFFTAG_JPEGPROC, "JPEGProc"}, {TIFFTAG_JPEGIFOFFSET, "JPEGInterchangeFormat"},
        {TIFFTAG_JPEGIFBYTECOUNT, "JPEGInterchangeFormatLngth"}, {TIFFTAG_JPEGRESTARTINTERVAL, "JPEGRestartIntreval"},
        {TIFFTAG_JPEGLOSSLESSPREDICTORS, "JPEGLosslessPredictors"}, {TIFFTAG_JPEGPOINTTRANSFORM, "JPEGPointTransforms"},
        {TIFFTAG_JPEGQTABLES, "JPEGQTables"}, {TIFFTAG_JPEGDCTABLES, "JPEGDCTables"},
        {TIFFTAG_JPEGACTABLES, "JPEGACTables"}, {TIFFTAG_YCBCRCOEFFICIENTS, "YCbCrCoefficients"},
        {TIFFTAG_YCBCRSUBSAMPLING, "YCbCrSubSampling"}, {TIFFTAG_YCBCRPOSITIONING, "YCbCrPositioning"},
        {TIFFTAG_REFERENCEBLACKWHITE, "ReferenceBlackWhite"}, {TIFFTAG_COPYRIGHT, "Copyright"},
    };
    // clang-format on
    ASSERT_EQ(kTagNameCount, 77u);
    // Checked before the loop because one index runs over both arrays; a shorter list would be
    // read past its end.
    ASSERT_EQ(sizeof rows / sizeof rows[0], 77u);
    for (uint32_t i = 0; i < kTagNameCount; ++i) {
        EXPECT_EQ(kTagNames[i].tag, rows[i].tag) << i;
        EXPECT_STREQ(kTagNames[i].name, rows[i].name) << i;
        // The first entry has no predecessor, and i - 1 would wrap around for an unsigned zero.
        // The strict comparison demands ascending order and rules out duplicate tags.
        if (i > 0) {
            EXPECT_LT(kTagNames[i - 1].tag, kTagNames[i].tag);
        }
        const TagName* found = FindTagName(static_cast<uint16_t>(rows[i].tag));
        // Stops the test on a failed lookup, since the next line dereferences the pointer.
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->name, rows[i].name);
    }
    // The misses probe the edges: 253 lies just below the first tag, 33433 just above the last,
    // 260 and 343 in gaps between neighbours, and 0 and 65535 at the ends of the 16-bit range.
    for (uint16_t missing : {0, 260, 253, 343, 33433, 65535}) EXPECT_EQ(FindTagName(missing), nullptr) << missing;
}

TEST(Identity, DllInfoInBothLanguages) {
    for (int russian = 0; russian < 2; ++russian) {
        LanguageScope scope(russian ? kRussianIni : kEnglishIni);
        ConvDllInfo info;
        // A recognisable pattern in every byte lets the loops at the end detect any write to the
        // host's fields.
        std::memset(&info, 0xA5, sizeof info);
        int32_t n = ConvGetDllInfo(&info, 0);
        const char* description = russian ? "Модуль чтения TIFF" : "TIFF Import Filter";
        // The result is the description's length in bytes, not letters, which matters for the
        // Cyrillic text.
        EXPECT_EQ(n, static_cast<int32_t>(std::strlen(description)));
        EXPECT_EQ(info.filterCode, 53u);
        EXPECT_STREQ(info.description, description);
        EXPECT_STREQ(info.typeName, russian ? "Файлы TIFF" : "TIFF Files");
        EXPECT_STREQ(info.filePattern, "*.TIF");
        for (uint8_t b : info.host0) ASSERT_EQ(b, 0xA5);  // the host's bytes stay
        for (uint8_t b : info.host1) ASSERT_EQ(b, 0xA5);
    }
}

// The description follows the language, while the caption stays English even under the Russian
// setting.
TEST(Identity, AboutBoxShowsDescriptionAndCaption) {
    LanguageScope scope(kRussianIni);
    PresenterScope presenter;
    // Only the address matters: it serves as an opaque owner handle and must reach the presenter
    // unchanged.
    int owner = 0;
    EXPECT_EQ(ConvAbout(&owner), 1);
    // Guards the boxes[0] accesses below and shows that one call opens exactly one box.
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, "Модуль чтения TIFF");
    EXPECT_EQ(presenter.boxes[0].caption, "About Vantorel");
    EXPECT_EQ(presenter.boxes[0].style, 0x40u);
    EXPECT_EQ(presenter.boxes[0].owner, &owner);
}

// With no presenter installed and a null owner, the call still returns 1, the same answer as when
// a box is shown.
TEST(Identity, WithoutPresenterTheAboutBoxAnswersOk) {
    LanguageScope scope(kEnglishIni);
    EXPECT_EQ(ConvAbout(nullptr), 1);
}

}  // namespace
}  // namespace vt
