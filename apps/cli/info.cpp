// vantorel info: for each file, whether it is TIFF and what each of its
// images is, as a host's file dialog learns it: RDCheckFile, then
// RDGetImageCount, then RDGetImageInfo for the images listed.
//
// The filter walks the directory chain from the header for every summary,
// so a file of many images costs the square of their number: the first
// kSummaryLimit images are described and the rest counted, unless --all
// asks for every one (with a progress bar on a terminal).
#include <cstring>
#include <string>

#include "cli.h"
#include "directory.h"
#include "json.h"
#include "progress.h"

namespace cli {
namespace {

constexpr uint32_t kSummaryLimit = 256;

// What the filter says about one image, or the failure that stopped it,
// with the numbers the host reads from the directory itself.
struct ImageReport {
    // An image's position in the filter's numbering, from 0. Images are appended in that order, so
    // it equals the position in FileReport's images.
    uint32_t index = 0;
    // 0 when RDGetImageInfo succeeded. With any other value both printers show the message for
    // this code instead of the summary in info.
    int32_t code = 0;
    RDImageInfo info{};
    // Turns true once the whole directory has been gone through. While it is false the JSON output
    // writes null for both numbers below, so their defaults are not mistaken for something read
    // from the file.
    bool haveNumbers = false;
    // Both start at 1, the value that stands when the directory was read but holds no usable entry
    // for the tag.
    uint16_t compression = 1;
    uint16_t photometric = 1;
};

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

// Compression and PhotometricInterpretation as the filter's summary reads
// them: the last entry of a known type wins, 1 when there is none.
void ReadNumbers(const TiffReaderView& view, uint32_t offset, ImageReport* image) {
    std::vector<TiffEntry> entries;
    uint32_t next = 0;
    // An unreadable directory is no failure of the command. The image keeps the filter's summary
    // and lacks just the two numbers.
    if (!view.ReadDirectory(offset, &entries, &next)) return;
    for (const TiffEntry& e : entries) {
        // Entries of a type above 12 are passed over rather than allowed to replace an earlier
        // value: tag 259 with type 3 and value 5, followed by tag 259 with type 13, leaves 5.
        if (e.type > 12 || (e.tag != 259 && e.tag != 262)) continue;
        uint16_t value = 0;
        // One value that cannot be read gives up both numbers. Anything already stored stays
        // hidden because haveNumbers is still false.
        if (!view.ShortValue(e, &value)) return;
        (e.tag == 259 ? image->compression : image->photometric) = value;
    }
    image->haveNumbers = true;
}

// Gathers all that is printed about one file and writes only complaints itself. It sets *failed
// but does not clear it, so one flag can gather the outcome of a whole run.
FileReport Examine(const std::string& path, bool all, bool* failed) {
    FileReport report;
    report.path = path;
    InputFile file;
    if (!file.Open(path)) {
        report.name = file.name();
        report.openError = file.error();
        *failed = true;
        return report;
    }
    report.name = file.name();
    report.size = file.size();
    report.kind = file.Kind();
    // A file that is not TIFF is an answer, not a failure: *failed stays as it was and the exit
    // status is not affected.
    if (report.kind == FileKind::kNotTiff) return report;
    if (report.kind != FileKind::kTiff) {
        ComplainAbout(report.name, KindText(report.kind, report.size));
        *failed = true;
        return report;
    }

    uint16_t second = 0;
    report.countCode = RDGetImageCount(file.handle(), 0, &report.count, &second);
    if (report.countCode != 0) {
        ReportFailure(report.countCode, report.name);
        *failed = true;
        return report;
    }
    // The condition is the whole of "all or at most the limit". With 300 images this gives 256, or
    // 300 under --all; with 256 it gives 256 either way.
    const uint32_t listed = all || report.count <= kSummaryLimit ? report.count : kSummaryLimit;
    const TiffReaderView view(static_cast<int>(file.handle()));
    // One walk of the chain collects the offsets for the whole loop. The result may be shorter
    // than listed, so the loop compares i with its size before using it.
    const std::vector<uint32_t> offsets = view.Chain(listed);
    Progress progress(std::string(kProgram) + ": " + report.name, listed);
    for (uint32_t i = 0; i < listed; ++i) {
        ImageReport image;
        image.index = i;
        image.code = RDGetImageInfo(file.handle(), i, 0, &image.info);
        if (image.code != 0) {
            // The progress bar is ended before the message, so that the two do not share a line on
            // a terminal.
            progress.Finish();
            ReportFailure(image.code, report.name, FormatText(Tr("image %u"), i));
            *failed = true;
        } else if (i < offsets.size()) {
            ReadNumbers(view, offsets[i], &image);
        }
        // A failed image is kept too and the loop goes on. The list therefore ends with exactly
        // listed entries, and count minus its size is the number left out by the limit, not the
        // number that failed.
        report.images.push_back(image);
        progress.Update(i + 1);
    }
    return report;
}

void PrintText(const FileReport& r) {
    if (!r.openError.empty()) return;  // already named on standard error
    if (r.kind == FileKind::kNotTiff) {
        // Only the translated text goes through Local. The file name is joined outside it so that
        // its bytes come out unchanged.
        Out(r.name + ": " + Local(Tr("not a TIFF file")) + "\n");
        return;
    }
    if (r.kind != FileKind::kTiff) return;  // named on standard error
    if (r.countCode != 0) {
        Out(r.name + ": " + Local(Tr("TIFF, images cannot be counted")) + "\n");
        return;
    }
    Out(r.name + ": " + Local(FormatText(TrN("TIFF, %u image", "TIFF, %u images", r.count), r.count)) + "\n");
    for (const ImageReport& image : r.images) {
        const std::string label = FormatText(Tr("image %u"), image.index);
        if (image.code != 0) {
            Out("  " + Local(label + ": " + FilterMessageOnly(image.code, r.name)) + "\n");
            continue;
        }
        const RDImageInfo& info = image.info;
        const std::string bits = FormatText(TrN("%u colour bit", "%u colour bits", info.colorBits), info.colorBits);
        Out("  " +
            Local(label + ": " + Format("%u x %u", info.width, info.height) + ", " + KindName(info) + ", " + bits +
                  ", " + ResolutionText(info) + ", " + Field(info.formatName, sizeof info.formatName) + ", " +
                  CompressionName(image)) +
            "\n");
    }
    if (r.images.size() < r.count) {
        // The test above keeps this subtraction from wrapping. For 300 images with 256 described
        // it gives 44, held as unsigned long to match %lu.
        const unsigned long more = r.count - r.images.size();
        Out("  " +
            Local(FormatText(TrN("... and %lu more image; --all describes every one",
                                 "... and %lu more images; --all describes every one", more),
                             more)) +
            "\n");
    }
}

void PrintJson(const FileReport& r) {
    // The object comes back without its closing brace. Each way out of this function adds it, so
    // one file gives one complete object on one line.
    std::string out = JsonFileObject(r.path);
    if (!r.openError.empty()) {
        Out(out + ", \"error\": " + JsonErrorWithoutCode(r.openError) + "}\n");
        return;
    }
    // The first 4 bytes of a TIFF header hold the byte order and the version number, so a file cut
    // off after them is still called TIFF. A truncated header of 6 bytes gives true with an error,
    // one of 3 bytes gives false with an error.
    const bool tiff = r.kind == FileKind::kTiff || (r.kind == FileKind::kTruncatedHeader && r.size >= 4);
    out += std::string(", \"tiff\": ") + (tiff ? "true" : "false");
    // The conditions here and below exclude each other, so the object gets at most one "error"
    // member.
    if (r.kind != FileKind::kTiff && r.kind != FileKind::kNotTiff)
        out += ", \"error\": " + JsonErrorWithoutCode(KindText(r.kind, r.size));
    if (r.kind == FileKind::kTiff && r.countCode != 0)
        out += ", \"error\": " + JsonError(r.countCode, FilterMessageOnly(r.countCode, r.name));
    if (r.kind == FileKind::kTiff && r.countCode == 0) {
        out += ", \"imageCount\": " + std::to_string(r.count) + ", \"images\": [";
        for (size_t i = 0; i < r.images.size(); ++i) {
            const ImageReport& image = r.images[i];
            const RDImageInfo& info = image.info;
            // The comma goes before an object rather than after it, so the early continue for a
            // failed image cannot leave the list badly separated.
            if (i) out += ", ";
            out += "{\"index\": " + std::to_string(image.index);
            if (image.code != 0) {
                out += ", \"error\": " + JsonError(image.code, FilterMessageOnly(image.code, r.name)) + "}";
                continue;
            }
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
            out += "}";
        }
        // Written even when it is 0, so a reader can tell a complete list from a shortened one
        // without comparing lengths.
        out += "], \"imagesNotListed\": " + std::to_string(r.count - r.images.size());
    }
    Out(out + "}\n");
}

}  // namespace

int RunInfo(const Options& options) {
    bool failed = false;
    // Each file is examined and printed before the next is opened, and a failure does not keep the
    // later files from being tried.
    for (const std::string& path : options.files) {
        const FileReport report = Examine(path, options.all, &failed);
        if (options.json) PrintJson(report);
        else PrintText(report);
    }
    // FinishOut stands first so that it runs even when a file has failed. In the other order &&
    // would skip it.
    return FinishOut() && !failed ? kExitOk : kExitFailure;
}

}  // namespace cli
