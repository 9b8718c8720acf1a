// The report of every tag of every directory. It walks the chain itself,
// reads each value straight from the file and never refuses one; a file
// that breaks off, points outside itself or leads to a directory whose bytes
// overlap those of a directory already shown (a chain looping back is one)
// ends the report with its failure line.
//
// Its work is bounded by the file: a file can point many entries at one
// value, or chain directories that overlap, so that a few kilobytes would
// give gigabytes of text. The report reads at most 8 times the file's size
// and writes at most 16 times it, each plus 64 KB (and the file name);
// ordinary files need less than half of that. A report that reaches either
// bound ends with the cut line.
#include "report/dump.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "base/resources.h"
#include "base/trap.h"
#include "pixels/codecs.h"
#include "platform/platform.h"
#include "report/details.h"
#include "tiff/directory.h"
#include "tiff/file.h"
#include "tiff/tagnames.h"
#include "tiff/tags.h"

namespace vt {
namespace {

// ---- Bounds ---------------------------------------------------------------------

enum : uint64_t { kReadsPerFileByte = 8, kTextPerFileByte = 16, kBoundSlack = 65536 };
enum : uint32_t { kAsciiPiece = 4096 };

const char kFailureLine[] = "\rInvalid Pointer in TIFF Header\r";
const char kCutLine[] = "\r---- Report cut: too long for a file of this size ----\r";

struct Bounds {
    uint64_t readsAtStart;
    uint64_t readLimit;
    uint64_t textLimit;
    bool cut;  // the report ended at a bound
};

Bounds bounds = {};

void SetBounds(uint32_t handle, const char* fileName) {
    const uint64_t size = PlatformFileSize(handle);
    bounds.readsAtStart = fileBytesRead;
    bounds.readLimit = kReadsPerFileByte * size + kBoundSlack;
    bounds.textLimit = kTextPerFileByte * size + kBoundSlack + (fileName != nullptr ? std::strlen(fileName) : 0);
    bounds.cut = false;
}

// What the report may still read, and write, before it is cut.
uint64_t ReadRoom() {
    const uint64_t reads = fileBytesRead - bounds.readsAtStart;
    return reads < bounds.readLimit ? bounds.readLimit - reads : 0;
}

uint64_t TextRoom() {
    const uint64_t text = DetailsTextLength();
    return text < bounds.textLimit ? bounds.textLimit - text : 0;
}

// Called before each directory and entry, and each piece of a text value.
// A directory's first lines and entry read at most 46 bytes (60 in a
// BigTIFF file) and write at most 180 characters past it; a piece of text
// stays within the room left.
void CheckBounds() {
    if (ReadRoom() == 0 || TextRoom() == 0) {
        bounds.cut = true;
        RaiseError(RE_UNKNOWN);
    }
}

// The byte ranges of the directories shown so far (entry count, entries and
// link), which never overlap: a directory that would overlap one of them
// ends the report. Kept as sorted runs of 1, 2, 4, ... ranges, the runs
// sized by the bits of the count, so that a lookup costs a binary search per
// run and an addition merges runs as a binary counter carries. The first 64
// directories need no block; without memory for more the report goes on
// unchecked, still within its bounds.
struct Range {
    uint64_t start, end;
};

enum : uint32_t { kInlineRanges = 64 };

struct ShownDirectories {
    Range* ranges;  // capacity ranges, then as many again to merge in
    uint32_t capacity;
    uint32_t count;
    bool unrecorded;  // memory ran out: later directories are not recorded
    Range inlineRanges[2 * kInlineRanges];
};

ShownDirectories shown = {};

void ForgetShownDirectories() {
    if (shown.ranges != shown.inlineRanges) FreeBlock(shown.ranges);
    shown.ranges = shown.inlineRanges;
    shown.capacity = kInlineRanges;
    shown.count = 0;
    shown.unrecorded = false;
}

bool OverlapsShown(uint64_t start, uint64_t end) {
    uint32_t at = 0;
    for (uint32_t run = 0x80000000u; run != 0; run >>= 1) {
        if ((shown.count & run) == 0) continue;
        // The last range of the run starting before `end`: it overlaps when
        // it ends behind `start` (ranges before it end before it starts).
        uint32_t low = at, high = at + run;
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            if (shown.ranges[mid].start < end) low = mid + 1;
            else high = mid;
        }
        if (low > at && shown.ranges[low - 1].end > start) return true;
        at += run;
    }
    return false;
}

void MergeRuns(uint32_t from, uint32_t length) {
    Range* left = shown.ranges + from;
    Range* right = left + length;
    Range* out = shown.ranges + shown.capacity;
    uint32_t i = 0, j = 0, k = 0;
    while (i < length && j < length) out[k++] = left[i].start < right[j].start ? left[i++] : right[j++];
    while (i < length) out[k++] = left[i++];
    while (j < length) out[k++] = right[j++];
    std::memcpy(left, out, sizeof(Range) * 2 * length);
}

bool GrowShown() {
    const uint64_t capacity = uint64_t{shown.capacity} * 2;
    const uint64_t bytes = capacity * 2 * sizeof(Range);
    if (bytes > 0xFFFFFFFFu) return false;
    void* grown;
    if (shown.ranges == shown.inlineRanges) {
        grown = TryAllocBlock(static_cast<uint32_t>(bytes));
        if (grown != nullptr) std::memcpy(grown, shown.ranges, sizeof(Range) * shown.count);
    } else {
        grown = TryGrowBlock(shown.ranges, static_cast<uint32_t>(bytes));
    }
    if (grown == nullptr) return false;
    shown.ranges = static_cast<Range*>(grown);
    shown.capacity = static_cast<uint32_t>(capacity);
    return true;
}

void RecordShown(uint64_t start, uint64_t end) {
    if (shown.unrecorded) return;
    if (shown.count == shown.capacity && !GrowShown()) {
        shown.unrecorded = true;
        return;
    }
    uint32_t at = shown.count;
    shown.ranges[at] = {start, end};
    for (uint32_t run = 1; shown.count & run; run <<= 1) {
        at -= run;
        MergeRuns(at, run);
    }
    ++shown.count;
}

// ---- Named values ---------------------------------------------------------------

struct ValueName {
    uint32_t value;
    const char* text;
};

// The texts are the report as hosts and their users have always seen it,
// misspellings included ("Horizontl", "Assotiated", "Unassotiated",
// "Uncompressem"): they are output, compared byte for byte by the tests, and
// stay as they are.
#define VT_NAMES(name, ...) const ValueName name[] = {__VA_ARGS__};
VT_NAMES(kSubfileType, {1, "Full-Resolution Image\r"}, {2, "Reduced-Resolution Image\r"}, {3, "Transparency Mask\r"})
VT_NAMES(kPhotometric, {0, "WhiteIsZero\r"}, {1, "BlackIsZero\r"}, {2, "RGB\r"}, {3, "Palette Color\r"},
         {4, "Transparency Mask\r"}, {5, "Separated - usually CMYK\r"}, {6, "YCbCr\r"}, {8, "CIE L*a*b*\r"})
VT_NAMES(kThresholding, {1, "No Dithering\r"}, {2, "Raster Dithering\r"}, {3, "Random Dithering\r"})
VT_NAMES(kFillOrder, {1, "High-order first\r"}, {2, "Low-order first\r"})
VT_NAMES(kOrientation, {1, "Left Top\r"}, {2, "Right Top\r"}, {3, "Right Bottom\r"}, {4, "Left Bottom\r"},
         {5, "Top Left\r"}, {6, "Top Right\r"}, {7, "Bottom Right\r"}, {8, "Bottom Left\r"})
VT_NAMES(kPlanarConfiguration, {1, "Chunky\r"}, {2, "Planar\r"})
VT_NAMES(kGrayResponseUnit, {1, "0.1\r"}, {2, "0.01\r"}, {3, "0.001\r"}, {4, "0.0001\r"}, {5, "0.00001\r"})
VT_NAMES(kResolutionUnit, {1, "No Unit\r"}, {2, "Inches\r"}, {3, "Centimeters\r"})
VT_NAMES(kPredictor, {1, "No Prediction\r"}, {2, "Horizontl Differencing\r"})
VT_NAMES(kCleanFaxData, {0, "No Bad Lines\r"}, {1, "Regenerated Bad Lines\r"}, {2, "Not Regenerated Bad Lines\r"})
VT_NAMES(kInkSet, {1, "CMYK\r"}, {2, "Not CMYK\r"})
VT_NAMES(kExtraSamples, {0, "Unspecified Data\r"}, {1, "Assotiated Alpha\r"}, {2, "Unassotiated Alpha\r"})
VT_NAMES(kSampleFormat, {1, "Unsigned Integer\r"}, {2, "Signed Integer\r"}, {3, "IEEE Floating Point\r"},
         {4, "Undefined\r"})
VT_NAMES(kJpegProc, {1, "Baseline Sequential\r"}, {14, "Lossless Huffman\r"})
VT_NAMES(kYCbCrPositioning, {1, "Centered\r"}, {2, "Cosited\r"})
// Flags: one name for each bit set, in this order.
VT_NAMES(kNewSubfileBits, {1, "Reduced Resolution "}, {2, "Single Page "}, {4, "Transparency Mask "})
VT_NAMES(kT4Bits, {1, "2-D Encoding "}, {2, "Uncompressem Mode Used "}, {4, "Byte-aligned EOLs "})
VT_NAMES(kT6Bits, {2, "Uncompressem Mode Used "})
#undef VT_NAMES

enum class Form {
    kList,        // a name per value, "%u" for the others (a 16-bit value)
    kCodec,       // as kList, the names from the codec table
    kNewSubfile,  // 0 has a name of its own; bits 1, 2, 4 named, others silent
    kBits,        // bits named; the whole value in parentheses when others are set
};

struct NamedTag {
    uint16_t tag;
    Form form;
    const ValueName* names;
    uint32_t count;
    uint32_t otherBits;  // kBits: the bits that show the whole value
};

#define VT_TAG(tag, form, names, other) \
    { tag, form, names, sizeof(names) / sizeof((names)[0]), other }
const NamedTag kNamedTags[] = {
    VT_TAG(kTagNewSubfileType, Form::kNewSubfile, kNewSubfileBits, 0),
    VT_TAG(kTagSubfileType, Form::kList, kSubfileType, 0),
    {kTagCompression, Form::kCodec, nullptr, 0, 0},
    VT_TAG(kTagPhotometric, Form::kList, kPhotometric, 0),
    VT_TAG(kTagThresholding, Form::kList, kThresholding, 0),
    VT_TAG(kTagFillOrder, Form::kList, kFillOrder, 0),
    VT_TAG(kTagOrientation, Form::kList, kOrientation, 0),
    VT_TAG(kTagPlanarConfiguration, Form::kList, kPlanarConfiguration, 0),
    VT_TAG(kTagGrayResponseUnit, Form::kList, kGrayResponseUnit, 0),
    VT_TAG(kTagT4Options, Form::kBits, kT4Bits, 0xFFFFFFF8u),
    VT_TAG(kTagT6Options, Form::kBits, kT6Bits, 0xFFFFFFFDu),
    VT_TAG(kTagResolutionUnit, Form::kList, kResolutionUnit, 0),
    VT_TAG(kTagPredictor, Form::kList, kPredictor, 0),
    VT_TAG(kTagCleanFaxData, Form::kList, kCleanFaxData, 0),
    VT_TAG(kTagInkSet, Form::kList, kInkSet, 0),
    VT_TAG(kTagExtraSamples, Form::kList, kExtraSamples, 0),
    VT_TAG(kTagSampleFormat, Form::kList, kSampleFormat, 0),
    VT_TAG(kTagJpegProc, Form::kList, kJpegProc, 0),
    VT_TAG(kTagYCbCrPositioning, Form::kList, kYCbCrPositioning, 0),
};
#undef VT_TAG

const NamedTag* FindNamedTag(uint16_t tag) {
    for (const NamedTag& named : kNamedTags)
        if (named.tag == tag) return &named;
    return nullptr;
}

void AppendNamedValue(const NamedTag& named) {
    if (named.form == Form::kCodec) {
        uint16_t value = ReadShortValue();
        const Codec* codec = CodecFor(static_cast<Compression>(value));
        if (codec != nullptr && codec->reportName != nullptr) AppendDetailsText("%s", codec->reportName);
        else AppendDetailsText("%u\r", unsigned{value});
        return;
    }
    if (named.form == Form::kList) {
        uint16_t value = ReadShortValue();
        for (uint32_t i = 0; i < named.count; ++i) {
            if (named.names[i].value == value) {
                AppendDetailsText("%s", named.names[i].text);
                return;
            }
        }
        AppendDetailsText("%u\r", unsigned{value});
        return;
    }
    uint32_t value = ReadLongValue();
    if (named.form == Form::kNewSubfile && value == 0) {
        AppendDetailsText("Full-Resolution Image\r");
        return;
    }
    for (uint32_t i = 0; i < named.count; ++i)
        if (value & named.names[i].value) AppendDetailsText("%s", named.names[i].text);
    if (value & named.otherBits) AppendDetailsText("(%lu)", value);
    AppendDetailsText("\r");
}

// ---- Typed values ------------------------------------------------------------------

const char* TypeName(uint16_t type) {
    switch (type) {
        case kTypeByte: return "BYTE ";
        case kTypeAscii: return "ASCII ";
        case kTypeShort: return "SHORT ";
        case kTypeLong: return "LONG ";
        case kTypeRational: return "RATIONAL ";
        case kTypeSByte: return "SBYTE ";
        case kTypeUndefined: return "UNDEFINED ";
        case kTypeSShort: return "SSHORT ";
        case kTypeSLong: return "SLONG ";
        case kTypeFloat: return "FLOAT ";
        case kTypeDouble: return "DOUBLE ";
        default:
            if (IsWideType(type)) return type == kTypeLong8 ? "LONG8 " : type == kTypeSLong8 ? "SLONG8 " : "IFD8 ";
            return "UNKNOWN";  // SRATIONAL too, although its values are shown
    }
}

// The decimal digits of a 64-bit value: the formatter's integers are 32-bit.
void AppendDecimal(uint64_t value, bool negative) {
    char digits[24];
    char* at = digits + sizeof digits;
    *--at = '\0';
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) *--at = '-';
    AppendDetailsText("%s", at);
}

// A BigTIFF offset as the report shows it: sixteen hexadecimal digits, as
// a classic file's offsets show eight.
void AppendOffset(uint64_t offset) {
    AppendDetailsText("%08lX%08lX", static_cast<uint32_t>(offset >> 32), static_cast<uint32_t>(offset));
}

// Removes the zeros at the end of the fraction in text[begin, end), keeping
// the decimal point; returns the new end.
size_t TrimFraction(char* text, size_t begin, size_t end) {
    const char* point = static_cast<const char*>(std::memchr(text + begin, '.', end - begin));
    if (point == nullptr) return end;
    size_t keep = static_cast<size_t>(point - text) + 1;
    while (end > keep && text[end - 1] == '0') --end;
    return end;
}

}  // namespace

void FormatReportNumber(double value, char* out) {
    if (std::isnan(value)) {
        std::strcpy(out, "nan");
        return;
    }
    if (std::isinf(value)) {
        std::strcpy(out, value < 0 ? "-inf" : "inf");
        return;
    }
    size_t at = 0;
    if (value < 0) out[at++] = '-';
    double magnitude = std::fabs(value);
    // The power of ten of the first significant digit, before rounding to
    // eight digits: seventeen digits behind the first decide it exactly.
    int exponent = -1;
    if (magnitude != 0) {
        char probe[40];
        std::snprintf(probe, sizeof probe, "%.17e", magnitude);
        exponent = std::atoi(std::strchr(probe, 'e') + 1);
    }
    char body[64];
    if (exponent >= -1 && exponent <= 7) {
        int n = std::snprintf(body, sizeof body, "%.*f", 7 - exponent, magnitude);
        size_t end = TrimFraction(body, 0, static_cast<size_t>(n));
        std::memcpy(out + at, body, end);
        out[at + end] = '\0';
        return;
    }
    std::snprintf(body, sizeof body, "%.7e", magnitude);
    char* e = std::strchr(body, 'e');
    size_t mantissaEnd = TrimFraction(body, 0, static_cast<size_t>(e - body));
    int power = std::atoi(e + 1);
    std::memcpy(out + at, body, mantissaEnd);
    at += mantissaEnd;
    std::snprintf(out + at, kReportNumberSize - at, "e%c%03d", power < 0 ? '-' : '+', power < 0 ? -power : power);
}

namespace {

void AppendValue(uint16_t type) {
    char number[kReportNumberSize];
    switch (type) {
        case kTypeByte: AppendDetailsText("%u", unsigned{ReadU8()}); break;
        case kTypeShort: AppendDetailsText("%u", unsigned{ReadU16()}); break;
        case kTypeLong: AppendDetailsText("%lu", ReadU32()); break;
        case kTypeRational: {
            uint32_t numerator = ReadU32();
            uint32_t denominator = ReadU32();
            AppendDetailsText("%lu/%lu", numerator, denominator);
            break;
        }
        case kTypeSByte: AppendDetailsText("%d", int{static_cast<int8_t>(ReadU8())}); break;
        case kTypeUndefined: AppendDetailsText("%02Xh", unsigned{ReadU8()}); break;
        case kTypeSShort: AppendDetailsText("%d", int{static_cast<int16_t>(ReadU16())}); break;
        case kTypeSLong: AppendDetailsText("%ld", static_cast<int32_t>(ReadU32())); break;
        case kTypeSRational: {
            int32_t numerator = static_cast<int32_t>(ReadU32());
            int32_t denominator = static_cast<int32_t>(ReadU32());
            AppendDetailsText("%ld/%ld", numerator, denominator);
            break;
        }
        case kTypeFloat:
            FormatReportNumber(ReadFloat(), number);
            AppendDetailsText("%s", number);
            break;
        case kTypeDouble:
            FormatReportNumber(ReadDouble(), number);
            AppendDetailsText("%s", number);
            break;
        default:
            if (IsWideType(type)) {
                const uint64_t value = ReadU64();
                const bool negative = type == kTypeSLong8 && static_cast<int64_t>(value) < 0;
                AppendDecimal(negative ? 0 - value : value, negative);
            }
            break;
    }
}

// The entry NextEntry has just read; the file stands at its first value.
void AppendEntry() {
    uint16_t tag = dirCursor.tag;
    const TagName* row = FindTagName(tag);
    if (row != nullptr) AppendDetailsText("%-26s: ", row->name);
    else AppendDetailsText("Private Tag #%04Xh (%-5u): ", unsigned{tag}, unsigned{tag});

    if (const NamedTag* named = FindNamedTag(tag)) {
        AppendNamedValue(*named);
        return;
    }
    uint16_t type = dirCursor.type;
    uint64_t count = dirCursor.count;
    AppendDetailsText("%s", TypeName(type));
    if (type == kTypeAscii) {
        // Text is shown whole, up to 65535 characters, a zero byte as a
        // blank; read and appended in pieces, the bytes that arrive shown
        // before a file that ends inside the text ends the report.
        uint8_t piece[kAsciiPiece];
        for (uint32_t left = static_cast<uint32_t>(count & 0xFFFF); left > 0;) {
            CheckBounds();
            // Each byte may become two characters (a line break).
            uint64_t want = TextRoom() / 2 > 0 ? TextRoom() / 2 : 1;
            if (want > ReadRoom()) want = ReadRoom();
            if (want > left) want = left;
            if (want > kAsciiPiece) want = kAsciiPiece;
            const uint32_t got = FileReadSome(piece, static_cast<uint32_t>(want));
            for (uint32_t i = 0; i < got; ++i)
                if (piece[i] == 0) piece[i] = ' ';
            AppendDetailsBytes(reinterpret_cast<const char*>(piece), got);
            if (got < want) RaiseError(RE_EOF);
            left -= got;
        }
    } else if (count > 4) {
        if (tiffFile.bigTiff) {
            AppendDetailsText("Array of ");
            AppendDecimal(count, false);
            AppendDetailsText(", Offset ");
            AppendOffset(dirCursor.valuePos);
            AppendDetailsText("h");
        } else {
            AppendDetailsText("Array of %lu, Offset %08lXh", static_cast<uint32_t>(count),
                              static_cast<uint32_t>(dirCursor.valuePos));
        }
    } else if (IsKnownType(type)) {
        if (count > 1) AppendDetailsText("\r{ ");
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0) AppendDetailsText(", ");
            AppendValue(type);
        }
        if (count > 1) AppendDetailsText(" }");
    }
    AppendDetailsText("\r");
}

// Lines 1 to 3, then every directory of the chain; CheckHeader has left the
// file on the offset of the first directory.
void WriteReport(const char* fileName) {
    AppendDetailsText("File: ");
    if (fileName != nullptr) AppendDetailsBytes(fileName, static_cast<uint32_t>(std::strlen(fileName)));
    AppendDetailsText("\r");
    AppendDetailsText("ByteOrder: %s\r", tiffFile.byteOrder == kMotorolaOrder ? "Motorola" : "Intel");
    AppendDetailsText(tiffFile.bigTiff ? "Version: 43\r" : "Version: 42\r");

    uint64_t offset = ReadDirectoryOffset();
    uint16_t number = 1;
    while (offset != 0) {
        CheckBounds();
        // A directory starting inside one already shown (a chain leading
        // back to it, or into it) ends the report before its first line.
        if (OverlapsShown(offset, offset + (offset < UINT64_MAX ? 1 : 0))) RaiseError(RE_BAD_DIRECTORY);
        FileSeekWide(offset);
        if (tiffFile.bigTiff) {
            AppendDetailsText("Image Directory #%u at ", unsigned{number});
            AppendOffset(offset);
            AppendDetailsText("\r");
        } else {
            AppendDetailsText("Image Directory #%u at %08lX\r", unsigned{number}, static_cast<uint32_t>(offset));
        }
        ++number;
        // Every entry is listed: the limit of image selection does not apply.
        StartDirectory(offset);
        // One that runs into a directory shown ends it as soon as its
        // entry count shows that.
        const uint64_t end = DirectoryEnd(offset, dirCursor.entryCount);
        if (OverlapsShown(offset, end)) RaiseError(RE_BAD_DIRECTORY);
        RecordShown(offset, end);
        while (NextEntry()) {
            AppendEntry();
            CheckBounds();
        }
        AppendDetailsText("End of Image Directory\r");
        offset = ReadDirectoryOffset();  // NextEntry left the file on the link
    }
    AppendDetailsText("---- End of TIFF Header ----\r");
}

}  // namespace

void ShowDetails(VtWindow parent, uint32_t handle, const char* fileName) {
    // Two stages: a file that is not TIFF shows nothing; any failure after
    // the text exists ends the report where it was, and the text so far is
    // shown. The dialog runs outside both, so that nothing raised or faulted
    // in the host's own code during its message loop is taken for ours.
    if (RunTrapped([&] { CheckHeader(handle); }) != 0) return;
    CreateDetailsText();
    SetBounds(handle, fileName);
    ForgetShownDirectories();
    if (RunTrapped([&] { WriteReport(fileName); }) != 0) AppendDetailsText("%s", bounds.cut ? kCutLine : kFailureLine);
    ForgetShownDirectories();
    LocalDialogBox(moduleInstance, kDetailsDialog, parent, DetailsDialogProcedure,
                   reinterpret_cast<intptr_t>(GetDetailsText()));
    FreeDetailsText();
}

}  // namespace vt
