// vantorel info: for each file, whether it is TIFF and what each of its
// images is, as a host's file dialog learns it: RDCheckFile, then
// RDGetImageCount, then RDGetImageInfo for the images listed.
//
// The filter walks the directory chain from the header for every summary,
// so a file of many images costs the square of their number: the first
// kSummaryLimit images are described and the rest counted, unless --all
// asks for every one (with a progress bar on a terminal).
#include <algorithm>
#include <cstring>
#include <string>

#include "cli.h"
#include "directory.h"
#include "json.h"
#include "progress.h"
#include "vantorel_posix.h"

namespace cli {
namespace {

constexpr uint32_t kSummaryLimit = 256;

// What the filter says about one image, or the failure that stopped it,
// with the numbers the host reads from the directory itself.
struct ImageReport {
    uint32_t index = 0;
    int32_t code = 0;
    RDImageInfo info{};
    std::string message;   // the filter's message for `code`, taken at once (it names the last failure)
    int32_t readCode = 0;  // RDReadHeader's failure: the filter does not read the image
    std::string readMessage;
    bool extendedOnly = false;  // read with extended decoding, refused without it
    bool haveNumbers = false;
    uint16_t compression = 1;
    uint16_t photometric = 1;
    uint16_t samplesPerPixel = 1;
    std::vector<uint16_t> bitsPerSample;  // stored bits of each sample, as many as samplesPerPixel (at most 256)
};

constexpr size_t kMostSamplesListed = 256;

// TIFF's names for the compressions the filter's summary calls unknown.
const char* CompressionScheme(uint16_t compression) {
    switch (compression) {
        case 7: return "JPEG";
        case 8: return "Deflate (Adobe)";
        case 32766: return "NeXT 2-bit";
        case 32771: return "CCITT RLE, word-aligned";
        case 32809: return "ThunderScan";
        case 32895: return "IT8 CT padding";
        case 32896: return "IT8 linework RLE";
        case 32897: return "IT8 monochrome";
        case 32898: return "IT8 binary line art";
        case 32908: return "Pixar film";
        case 32909: return "Pixar log";
        case 32946: return "Deflate";
        case 32947: return "Kodak DCS";
        case 34661: return "JBIG";
        case 34676: return "SGI LogL";
        case 34677: return "SGI LogLuv";
        case 34712: return "JPEG 2000";
        case 34887: return "LERC";
        case 34925: return "LZMA";
        case 50000: return "Zstandard";
        case 50001: return "WebP";
        case 50002: return "JPEG XL";
        default: return nullptr;
    }
}

// Whether the summary calls the image's compression unknown: its name is
// the filter's word for that, in either language (which compressions it
// names depends on extended decoding).
bool SummaryCallsCompressionUnknown(const RDImageInfo& info) {
    const std::string name(info.compressionName, strnlen(info.compressionName, sizeof info.compressionName));
    return name == "UNKNOWN" || name == "Неизвестно";
}

// Examine fills this from the top and stops at the first obstacle, and the printers test in the
// same order: openError, then kind, then countCode, then the images. A later field says something
// only when the tests before it passed. For instance, count is still 0 when the kind is not kTiff.
struct FileReport {
    std::string path;
    std::string name;
    std::string openError;  // the reason the file could not be opened
    FileKind kind = FileKind::kNotTiff;
    uint64_t size = 0;
    int32_t countCode = 0;  // RDGetImageCount's failure, 0 when it counted
    uint16_t count = 0;
    // Holds the images described, failed ones included. It can be shorter than count, and the
    // printers report the difference.
    std::vector<ImageReport> images;
};

std::string Field(const char* text, size_t size) {
    // strnlen stops at the first NUL or at size, so an array filled to its last byte without a
    // terminator is not read past its end.
    return std::string(text, strnlen(text, size));
}

std::string KindName(const RDImageInfo& info) {
    switch (info.imageKind) {
        // colorBits matters for kind 0 alone: 1 bit is bilevel, 8 bits is grey. A kind with no
        // case here, such as 1, is shown by its number.
        case 0: return info.colorBits == 1 ? Tr("bilevel") : Tr("grey");
        case 2: return Tr("palette");
        case 3: return "RGB";
        case 4: return Tr("grey with extra samples");
        case 5: return Tr("RGB with extra samples");
        case 6: return "YCbCr";
        case 7: return "CIE L*a*b*";
        case 8: return "CMYK";
        default: return FormatText(Tr("kind %u"), info.imageKind);
    }
}

std::string ResolutionText(const RDImageInfo& info) {
    const unsigned x = info.xResolution, y = info.yResolution;
    switch (info.resolutionUnit) {
        case 1: return FormatText(Tr("%u x %u (no absolute unit)"), x, y);
        case 2: return FormatText(Tr("%u x %u per inch"), x, y);
        case 3: return FormatText(Tr("%u x %u per centimetre"), x, y);
        default:
            // Zero by zero counts as no resolution only when the unit is none of 1, 2 and 3. With
            // unit 2 the same numbers print as "0 x 0 per inch".
            if (x == 0 && y == 0) return Tr("no resolution");
            return FormatText(Tr("%u x %u (unit unknown)"), x, y);
    }
}

std::string CompressionName(const ImageReport& image) {
    const std::string name = Field(image.info.compressionName, sizeof image.info.compressionName);
    // The choice rests on the filter's name for the compression, not on the number ReadNumbers
    // finds, so it works even when the directory could not be read.
    return name.empty() ? Tr("uncompressed") : name;
}

// The compression as the plain output shows it: the summary's name, and
// where the summary knows it only as unknown, its number and TIFF's name.
std::string CompressionText(const ImageReport& image) {
    std::string text = CompressionName(image);
    if (image.haveNumbers && SummaryCallsCompressionUnknown(image.info)) {
        const char* scheme = CompressionScheme(image.compression);
        text += " (" + std::to_string(image.compression) + (scheme ? std::string(", ") + scheme : std::string()) + ")";
    }
    return text;
}

// The stored bits of the samples, when they say more than the summary's
// colour bits: "3 x 16" for 48-bit RGB, "5+6+5", "2 x 8" for grey with
// alpha. Empty when the summary's number tells it all.
std::string StoredBits(const ImageReport& image) {
    const std::vector<uint16_t>& bits = image.bitsPerSample;
    if (!image.haveNumbers || bits.empty()) return std::string();
    uint64_t total = 0;
    bool same = true;
    for (uint16_t b : bits) {
        total += b;
        same = same && b == bits[0];
    }
    if (same && total == image.info.colorBits && bits.size() == image.samplesPerPixel) return std::string();
    if (same && image.samplesPerPixel == 1) return std::to_string(bits[0]);
    if (same || bits.size() > 8) return Format("%u x %u", unsigned{image.samplesPerPixel}, unsigned{bits[0]});
    std::string text;
    for (size_t i = 0; i < bits.size(); ++i) text += (i ? "+" : "") + std::to_string(bits[i]);
    return text;
}

// Compression, PhotometricInterpretation, SamplesPerPixel and the
// BitsPerSample values as the filter's summary reads them: the last entry
// of a known type wins, 1 when there is none.
void ReadNumbers(const TiffReaderView& view, uint64_t offset, ImageReport* image) {
    std::vector<TiffEntry> entries;
    uint64_t next = 0;
    if (!view.ReadDirectory(offset, &entries, &next)) return;
    const TiffEntry* bitsEntry = nullptr;
    for (const TiffEntry& e : entries) {
        if (!view.Numeric(e.type)) continue;
        if (e.tag == 258) bitsEntry = &e;
        if (e.tag != 259 && e.tag != 262 && e.tag != 277) continue;
        uint16_t value = 0;
        if (!view.ShortValue(e, &value)) return;
        (e.tag == 259 ? image->compression : e.tag == 262 ? image->photometric : image->samplesPerPixel) = value;
    }
    // One value per sample; a sample the entry has no value for has the
    // first one, which is all the filter reads.
    const size_t samples = std::min<size_t>(image->samplesPerPixel, kMostSamplesListed);
    image->bitsPerSample.assign(samples, 1);
    if (bitsEntry != nullptr && bitsEntry->count > 0) {
        std::vector<uint16_t> values;
        if (!view.ShortValues(*bitsEntry, std::min<size_t>(samples, bitsEntry->count), &values)) return;
        for (size_t i = 0; i < samples; ++i) image->bitsPerSample[i] = i < values.size() ? values[i] : values[0];
    }
    image->haveNumbers = true;
}

// Whether the filter reads the image with extended decoding on or off:
// RDReadHeader's failure, 0 when it does.
int32_t ReadHeaderCode(uint32_t handle, uint32_t index, bool extended) {
    VtSetExtendedDecoding(extended ? 1 : 0);
    RDConvRecord record{};
    uint8_t palette[768] = {};
    record.fileHandle = handle;
    record.imageIndex = static_cast<uint16_t>(index);
    record.palette = palette;
    const int32_t code = RDReadHeader(&record, 0, 0);
    RDCleanUp(&record);
    return code;
}

// Opens the file and learns its kind; false when there are no images to
// count, the failure named where it is one.
bool OpenTiff(InputFile* file, FileReport* report, bool* failed) {
    if (!file->Open(report->path)) {
        report->name = file->name();
        report->openError = file->error();
        *failed = true;
        return false;
    }
    report->name = file->name();
    report->size = file->size();
    report->kind = file->Kind();
    if (report->kind == FileKind::kNotTiff) return false;
    if (report->kind != FileKind::kTiff) {
        ComplainAbout(report->name, KindText(report->kind, report->size));
        *failed = true;
        return false;
    }
    return true;
}

bool CountImages(const InputFile& file, FileReport* report, bool* failed) {
    uint16_t second = 0;
    report->countCode = RDGetImageCount(file.handle(), 0, &report->count, &second);
    if (report->countCode == 0) return true;
    ReportFailure(report->countCode, report->name);
    *failed = true;
    return false;
}

// Whether the filter reads the image as the tool reads it; then the other
// way, when that shows that only extended decoding reads it (refused off,
// read on).
void CheckReading(uint32_t handle, const std::string& name, bool strict, ImageReport* image) {
    const bool extended = !strict;
    image->readCode = ReadHeaderCode(handle, image->index, extended);
    if (image->readCode != 0) image->readMessage = FilterMessageOnly(image->readCode, name);
    if (extended && image->readCode == 0) image->extendedOnly = ReadHeaderCode(handle, image->index, false) != 0;
    if (!extended && image->readCode != 0) image->extendedOnly = ReadHeaderCode(handle, image->index, true) == 0;
    VtSetExtendedDecoding(extended ? 1 : 0);
}

FileReport Examine(const std::string& path, bool all, bool strict, bool* failed) {
    FileReport report;
    report.path = path;
    InputFile file;
    if (!OpenTiff(&file, &report, failed) || !CountImages(file, &report, failed)) return report;
    const uint32_t listed = all || report.count <= kSummaryLimit ? report.count : kSummaryLimit;
    const TiffReaderView view(static_cast<int>(file.handle()));
    const std::vector<uint64_t> offsets = view.Chain(listed);
    Progress progress(std::string(kProgram) + ": " + report.name, listed);
    for (uint32_t i = 0; i < listed; ++i) {
        ImageReport image;
        image.index = i;
        image.code = RDGetImageInfo(file.handle(), i, 0, &image.info);
        if (image.code != 0) {
            image.message = FilterMessageOnly(image.code, report.name);
            progress.Finish();
            ReportFailure(image.code, report.name, FormatText(Tr("image %u"), i));
            *failed = true;
        } else {
            if (i < offsets.size()) ReadNumbers(view, offsets[i], &image);
            CheckReading(file.handle(), report.name, strict, &image);
        }
        report.images.push_back(image);
        progress.Update(i + 1);
    }
    return report;
}

// One image's line of the plain output.
std::string ImageLine(const ImageReport& image) {
    const std::string label = FormatText(Tr("image %u"), image.index);
    if (image.code != 0) return label + ": " + image.message;
    const RDImageInfo& info = image.info;
    std::string bits = FormatText(TrN("%u colour bit", "%u colour bits", info.colorBits), info.colorBits);
    const std::string stored = StoredBits(image);
    if (!stored.empty()) bits += " (" + FormatText(Tr("stored as %s bits"), stored.c_str()) + ")";
    std::string line = label + ": " + Format("%u x %u", info.width, info.height) + ", " + KindName(info) + ", " + bits +
                       ", " + ResolutionText(info) + ", " + Field(info.formatName, sizeof info.formatName) + ", " +
                       CompressionText(image);
    if (image.readCode != 0)
        line += "; " + FormatText(Tr("the filter does not read it: %s"), image.readMessage.c_str());
    if (image.extendedOnly) line += "; " + Tr("only extended decoding reads it");
    return line;
}

void PrintText(const FileReport& r) {
    if (!r.openError.empty()) return;  // already named on standard error
    if (r.kind == FileKind::kNotTiff) {
        Out(r.name + ": " + Local(Tr("not a TIFF file")) + "\n");
        return;
    }
    if (r.kind != FileKind::kTiff) return;  // named on standard error
    if (r.countCode != 0) {
        Out(r.name + ": " + Local(Tr("TIFF, images cannot be counted")) + "\n");
        return;
    }
    Out(r.name + ": " + Local(FormatText(TrN("TIFF, %u image", "TIFF, %u images", r.count), r.count)) + "\n");
    for (const ImageReport& image : r.images) Out("  " + Local(ImageLine(image)) + "\n");
    if (r.images.size() < r.count) {
        const unsigned long more = r.count - r.images.size();
        Out("  " +
            Local(FormatText(TrN("... and %lu more image; --all describes every one",
                                 "... and %lu more images; --all describes every one", more),
                             more)) +
            "\n");
    }
}

// The numbers the tool read from the directory itself.
std::string JsonDirectoryFields(const ImageReport& image) {
    std::string out;
    if (SummaryCallsCompressionUnknown(image.info) && CompressionScheme(image.compression))
        out += ", \"compressionScheme\": " + JsonString(CompressionScheme(image.compression));
    out += ", \"samplesPerPixel\": " + std::to_string(image.samplesPerPixel);
    out += ", \"bitsPerSample\": [";
    for (size_t k = 0; k < image.bitsPerSample.size(); ++k)
        out += (k ? ", " : "") + std::to_string(image.bitsPerSample[k]);
    return out + "]";
}

std::string JsonImage(const ImageReport& image) {
    std::string out = "{\"index\": " + std::to_string(image.index);
    if (image.code != 0) return out + ", \"error\": " + JsonError(image.code, image.message) + "}";
    const RDImageInfo& info = image.info;
    out += ", \"width\": " + std::to_string(info.width);
    out += ", \"height\": " + std::to_string(info.height);
    out += ", \"imageKind\": " + std::to_string(info.imageKind);
    out += ", \"kind\": " + JsonString(KindName(info));
    out += ", \"colorBits\": " + std::to_string(info.colorBits);
    out += ", \"resolutionUnit\": " + std::to_string(info.resolutionUnit);
    out += ", \"xResolution\": " + std::to_string(info.xResolution);
    out += ", \"yResolution\": " + std::to_string(info.yResolution);
    out += ", \"resolution\": " + JsonString(ResolutionText(info));
    out += ", \"formatName\": " + JsonString(Field(info.formatName, sizeof info.formatName));
    out += ", \"compression\": " + (image.haveNumbers ? std::to_string(image.compression) : "null");
    out += ", \"compressionName\": " + JsonString(CompressionName(image));
    out += ", \"photometric\": " + (image.haveNumbers ? std::to_string(image.photometric) : "null");
    if (image.haveNumbers) out += JsonDirectoryFields(image);
    if (image.readCode != 0) out += ", \"readError\": " + JsonError(image.readCode, image.readMessage);
    if (image.extendedOnly) out += ", \"extendedOnly\": true";
    return out + "}";
}

void PrintJson(const FileReport& r) {
    std::string out = JsonFileObject(r.path);
    if (!r.openError.empty()) {
        Out(out + ", \"error\": " + JsonErrorWithoutCode(r.openError) + "}\n");
        return;
    }
    const bool tiff = r.kind == FileKind::kTiff || (r.kind == FileKind::kTruncatedHeader && r.size >= 4);
    out += std::string(", \"tiff\": ") + (tiff ? "true" : "false");
    if (r.kind != FileKind::kTiff && r.kind != FileKind::kNotTiff)
        out += ", \"error\": " + JsonErrorWithoutCode(KindText(r.kind, r.size));
    if (r.kind == FileKind::kTiff && r.countCode != 0)
        out += ", \"error\": " + JsonError(r.countCode, FilterMessageOnly(r.countCode, r.name));
    if (r.kind == FileKind::kTiff && r.countCode == 0) {
        out += ", \"imageCount\": " + std::to_string(r.count) + ", \"images\": [";
        for (size_t i = 0; i < r.images.size(); ++i) out += (i ? ", " : "") + JsonImage(r.images[i]);
        out += "], \"imagesNotListed\": " + std::to_string(r.count - r.images.size());
    }
    Out(out + "}\n");
}

}  // namespace

int RunInfo(const Options& options) {
    bool failed = false;
    for (const std::string& path : options.files) {
        const FileReport report = Examine(path, options.all, options.strict, &failed);
        if (options.json) PrintJson(report);
        else PrintText(report);
    }
    return FinishOut() && !failed ? kExitOk : kExitFailure;
}

}  // namespace cli
