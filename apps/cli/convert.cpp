// vantorel convert: one image, or with --all every image, band by band, as
// a host converts it.
//
// The calling order is the host's: RDCheckFile and RDGetImageCount for the
// file, RDGetImageInfo for the resolution as info shows it, then on one
// record RDReadHeader, RDSetupReading, RDReadBand for consecutive bands of
// at most bandRows rows from row 0 down, and RDCleanUp on every path. The
// tool holds one band and libpng one row, whatever the size of the image.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "cli.h"
#include "directory.h"
#include "json.h"
#include "output.h"
#include "png_out.h"
#include "progress.h"

namespace cli {
namespace {

// The record of one conversion, released on every path.
struct Conversion {
    RDConvRecord record{};
    // The record keeps this array's address, so a Conversion must stay where it was built: a copy
    // would still point at the first object's colours and would run RDCleanUp a second time. The
    // 768 bytes are three runs of 256, one per colour component.
    uint8_t palette[768] = {};
    Conversion(uint32_t handle, uint32_t image) {
        record.fileHandle = handle;
        // The record's index is 16 bits wide. ConvertImages passes only indexes below a 16-bit
        // image count, so the cast loses nothing.
        record.imageIndex = static_cast<uint16_t>(image);
        record.palette = palette;
        // Cleared before any export sees the record, because the destructor hands the record to
        // RDCleanUp even when RDReadHeader has failed.
        record.reader = nullptr;
    }
    ~Conversion() { RDCleanUp(&record); }
};

// Writes the header as one JSON object on one line. JsonFileObject leaves its object open, so the
// fields are appended with leading commas and the brace is closed at the end.
void PrintHeaderJson(const std::string& path, uint32_t image, const RDConvRecord& r) {
    std::string out = JsonFileObject(path);
    out += ", \"image\": " + std::to_string(image);
    out += ", \"width\": " + std::to_string(r.width);
    out += ", \"height\": " + std::to_string(r.height);
    out += ", \"imageType\": " + std::to_string(r.imageType);
    out += ", \"bitsPerPixel\": " + std::to_string(r.bitsPerPixel);
    out += ", \"rowBytes\": " + std::to_string(r.rowBytes);
    out += ", \"storedBitsPerPixel\": " + std::to_string(r.storedBitsPerPixel);
    out += ", \"resolutionUnit\": " + std::to_string(r.resolutionUnit);
    out += ", \"xResolution\": " + std::to_string(r.xResolution);
    out += ", \"yResolution\": " + std::to_string(r.yResolution);
    out += ", \"bandRows\": " + std::to_string(r.bandRows);
    if (r.imageType == VT_IMAGE_PALETTE) {
        // A depth of 4 lists 1 << 4 = 16 colours. A depth outside 1 to 8 lists 256, which keeps
        // the shift small and the largest index, 512 + 255, inside the 768 bytes.
        const uint32_t entries = r.bitsPerPixel >= 1 && r.bitsPerPixel <= 8 ? 1u << r.bitsPerPixel : 256u;
        out += ", \"palette\": [";
        for (uint32_t i = 0; i < entries; ++i) {
            if (i) out += ", ";
            // The map is stored component by component, so colour i is gathered from positions i,
            // 256 + i and 512 + i.
            out += "[" + std::to_string(r.palette[i]) + ", " + std::to_string(r.palette[256 + i]) + ", " +
                   std::to_string(r.palette[512 + i]) + "]";
        }
        out += "]";
    }
    Out(out + "}\n");
    FlushOut();
}

// How the delivered rows go into a PNG; false when PNG has no form for them.
// The resolution is the image summary's, which takes inches when the file
// gives resolutions without a unit, so that the PNG says what info says.
bool ChoosePngLayout(const RDConvRecord& r, const RDImageInfo& summary, PngLayout* layout) {
    // The layout borrows the record's palette, so the record must outlive the writer that uses it.
    // These fields are filled in even when the answer turns out to be false.
    layout->width = r.width;
    layout->height = r.height;
    layout->hostPalette = r.palette;
    layout->resolutionUnit = summary.resolutionUnit;
    layout->xResolution = summary.xResolution;
    layout->yResolution = summary.yResolution;
    const uint16_t bits = r.bitsPerPixel;
    switch (r.imageType) {
        case VT_IMAGE_GREY:
            // Grey and palette rows pass at the depths PNG can pack into a byte. Any other depth,
            // such as 16, is refused here and can then be written only with --raw.
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
            layout->colorType = PNG_COLOR_TYPE_GRAY;
            layout->bitDepth = bits;
            return true;
        case VT_IMAGE_PALETTE:
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return false;
            layout->colorType = PNG_COLOR_TYPE_PALETTE;
            layout->bitDepth = bits;
            return true;
        case VT_IMAGE_RGB:
            if (bits != 24) return false;
            layout->colorType = PNG_COLOR_TYPE_RGB;
            // PNG counts depth per sample, not per pixel: 24 bits per pixel are three samples of
            // 8.
            layout->bitDepth = 8;
            return true;
        default: return false;
    }
}

// Whether writing `target` would replace the input: the same file, also
// through another name, a hard link or a symbolic link. (Standard output
// opened on the input was refused before anything was read.)
bool IsTheInput(const InputFile& file, const std::string& target) {
    // stat follows symbolic links, and device plus inode identify a file under any name. The input
    // side uses the status taken at opening, so it still describes the original after a copy to a
    // temporary file. A target that does not exist yet cannot be the input.
    struct stat st;
    return target != "-" && stat(target.c_str(), &st) == 0 && st.st_dev == file.status().st_dev &&
           st.st_ino == file.status().st_ino;
}

// How an image's directory lays its rows out in chunks.
struct ChunkRows {
    uint32_t rowsPerStrip = 0;
    uint32_t tileLength = 0;
    uint16_t planar = 1;
    bool tiled = false;
};

// RowsPerStrip as a LONG (or wider) value.
uint32_t LongRowsPerStrip(const TiffReaderView& view, const TiffEntry& e, uint32_t otherwise) {
    unsigned char bytes[8];
    const size_t size = view.TypeSize(e.type);
    if (view.ReadSome(e.valuePos, bytes, size) != size) return otherwise;
    uint32_t wide = 0;
    view.Value(e.type, bytes, true, &wide);
    return wide;
}

ChunkRows ReadChunkRows(const TiffReaderView& view, const std::vector<TiffEntry>& entries) {
    ChunkRows c;
    for (const TiffEntry& e : entries) {
        uint16_t value = 0;
        if (!view.Numeric(e.type) || !view.ShortValue(e, &value)) continue;
        if (e.tag == 278 && (e.type == 4 || e.type == 9 || view.Wide(e.type)))
            c.rowsPerStrip = LongRowsPerStrip(view, e, c.rowsPerStrip);
        else if (e.tag == 278) c.rowsPerStrip = value;
        else if (e.tag == 322) c.tiled = true;
        else if (e.tag == 323) c.tileLength = value;
        else if (e.tag == 284) c.planar = value;
    }
    return c;
}

// Where in the image a band lies, for a failure's message: the image, the
// band's rows, and the strips or rows of tiles that hold them, as the
// image's directory lays them out (for strips of separate planes, the rows
// only).
std::string BandPlace(const InputFile& file, uint32_t image, uint32_t first, uint32_t rows) {
    const uint32_t last = first + rows - 1;
    std::string place = FormatText(Tr("image %u, rows %u to %u"), image, first, last);
    const TiffReaderView view(static_cast<int>(file.handle()));
    const std::vector<uint64_t> chain = view.Chain(size_t{image} + 1);
    std::vector<TiffEntry> entries;
    uint64_t next = 0;
    if (chain.size() <= image || !view.ReadDirectory(chain[image], &entries, &next)) return place;
    ChunkRows c = ReadChunkRows(view, entries);
    if (c.tiled && c.tileLength != 0) {
        const uint32_t a = first / c.tileLength, b = last / c.tileLength;
        place += ", " + (a == b ? FormatText(Tr("tile row %u"), a) : FormatText(Tr("tile rows %u to %u"), a, b));
    } else if (!c.tiled && c.planar != 2) {
        if (c.rowsPerStrip == 0) c.rowsPerStrip = UINT32_MAX;
        const uint32_t a = first / c.rowsPerStrip, b = last / c.rowsPerStrip;
        place += ", " + (a == b ? FormatText(Tr("strip %u"), a) : FormatText(Tr("strips %u to %u"), a, b));
    }
    return place;
}

// What one image's conversion works on, and how its messages name it.
struct ImageJob {
    const Options& options;
    const InputFile& file;
    uint32_t image;
    const std::string& target;
    const std::string& what;  // names the image when the file's images are converted one after the other
};

// The status of a step after which the conversion goes on.
constexpr int kGoOn = -1;

// RDReadHeader, and the header as JSON when asked; kGoOn when there is an
// image to write.
int ReadHeader(const ImageJob& job, RDConvRecord& record) {
    const std::string& name = job.file.name();
    if (const int32_t code = RDReadHeader(&record, 0, 0); code != 0) {
        ReportFailure(code, name, job.what);
        if (job.options.json)
            Out(JsonFileObject(job.file.path()) + ", \"image\": " + std::to_string(job.image) +
                ", \"error\": " + JsonError(code, FilterMessageOnly(code, name)) + "}\n");
        return kExitFailure;
    }
    if (job.options.json) PrintHeaderJson(job.file.path(), job.image, record);
    return job.options.haveOutput ? kGoOn : kExitOk;
}

// How the rows go into the output, once the header's sizes have been
// checked as a host checks them before it trusts them; kGoOn when the
// image can be written there.
int PlanOutput(const ImageJob& job, const RDConvRecord& record, PngLayout* layout) {
    const std::string& name = job.file.name();
    RDImageInfo summary{};
    if (const int32_t code = RDGetImageInfo(job.file.handle(), job.image, 0, &summary); code != 0) {
        ReportFailure(code, name, job.what);
        return kExitFailure;
    }
    // The filter promises rows of at least the pixels' bytes and bands of
    // 1 to bandRows rows.
    const uint64_t pixelBytes = (uint64_t{record.width} * record.bitsPerPixel + 7) / 8;
    const std::string prefix = job.what.empty() ? std::string() : job.what + ": ";
    if (record.width == 0 || record.height == 0 || record.bandRows == 0 || record.rowBytes < pixelBytes) {
        ComplainAbout(name, prefix + FormatText(Tr("the filter describes the image as %u x %u with rows of %u "
                                                   "bytes and bands of %u rows; nothing to write"),
                                                record.width, record.height, record.rowBytes, record.bandRows));
        return kExitFailure;
    }
    if (!job.options.raw && !ChoosePngLayout(record, summary, layout)) {
        ComplainAbout(name, prefix + FormatText(Tr("rows of type %u with %u bits per pixel have no PNG form; "
                                                   "try --raw"),
                                                record.imageType, record.bitsPerPixel));
        return kExitFailure;
    }
    if (job.target == "-" && isatty(STDOUT_FILENO)) {
        Complain(Local(Tr("will not write image data to a terminal; give -o with a file name")));
        return kExitUsage;
    }
    return kGoOn;
}

// Where the delivered rows go: into the PNG, or with --raw as they are.
// Each step returns false with the message in error().
class RowSink {
public:
    RowSink(bool raw, FILE* stream, const std::string& name) : raw_(raw), stream_(stream), name_(name) {}

    bool Begin(const PngLayout& layout) { return raw_ || png_.Begin(stream_, layout) || Failed(png_.error()); }
    bool Write(const uint8_t* band, uint32_t rows, uint32_t rowBytes) {
        if (raw_) {
            const size_t bytes = size_t{rows} * rowBytes;
            return std::fwrite(band, 1, bytes, stream_) == bytes || Failed(Reason(errno));
        }
        for (uint32_t i = 0; i < rows; ++i)
            if (!png_.WriteRow(band + size_t{i} * rowBytes)) return Failed(png_.error());
        return true;
    }
    bool End() { return raw_ || png_.End() || Failed(png_.error()); }
    const std::string& error() const { return error_; }

private:
    bool Failed(const std::string& reason) {
        error_ = name_ + ": " + reason;
        return false;
    }

    const bool raw_;
    FILE* const stream_;
    const std::string name_;
    PngWriter png_;
    std::string error_;
};

// Every band of the image from row 0 down, into `sink`; false after a
// failure, which has been named.
bool WriteBands(const ImageJob& job, RDConvRecord& record, RowSink& sink) {
    const uint32_t bandRows = record.bandRows < record.height ? record.bandRows : record.height;
    std::unique_ptr<uint8_t[]> band(new uint8_t[size_t{bandRows} * record.rowBytes]);
    Progress progress(std::string(kProgram) + ": " + FormatText(Local(Tr("converting %s")), job.file.name().c_str()) +
                          (job.what.empty() ? std::string() : ", " + Local(job.what)),
                      record.height);
    for (uint32_t first = 0, rows = 0; first < record.height; first += rows) {
        rows = record.height - first < bandRows ? record.height - first : bandRows;
        record.bandFirstRow = first;
        record.bandRowCount = rows;
        if (const int32_t code = RDReadBand(&record, band.get()); code != 0) {
            progress.Finish();
            ReportFailure(code, job.file.name(), BandPlace(job.file, job.image, first, rows));
            return false;
        }
        if (!sink.Write(band.get(), rows, record.rowBytes)) {
            progress.Finish();
            Complain(sink.error());
            return false;
        }
        progress.Update(first + rows);
    }
    progress.Finish();
    return true;
}

// One image into `target`. `what` names the image in messages when the
// file's images are converted one after the other.
int ConvertImage(const Options& options, const InputFile& file, uint32_t image, const std::string& target,
                 const std::string& what) {
    if (IsTheInput(file, target)) {
        ComplainAbout(target, Tr("is the input file; writing it would destroy the input"));
        return kExitFailure;
    }
    const ImageJob job{options, file, image, target, what};
    auto conversion = std::make_unique<Conversion>(file.handle(), image);
    RDConvRecord& record = conversion->record;
    PngLayout layout;
    if (const int status = ReadHeader(job, record); status != kGoOn) return status;
    if (const int status = PlanOutput(job, record, &layout); status != kGoOn) return status;
    OutputFile output;
    if (!output.Open(target)) return kExitFailure;
    if (const int32_t code = RDSetupReading(&record); code != 0) {
        ReportFailure(code, file.name(), what);
        return kExitFailure;
    }
    RowSink sink(options.raw, output.stream(), target == "-" ? Local(Tr("standard output")) : target);
    if (!sink.Begin(layout)) {
        Complain(sink.error());
        return kExitFailure;
    }
    if (!WriteBands(job, record, sink)) return kExitFailure;
    if (!sink.End()) {
        Complain(sink.error());
        return kExitFailure;
    }
    return output.Commit() ? kExitOk : kExitFailure;
}

}  // namespace

// Expects a pattern that IsImagePattern accepts, as it does not check the directive again. For
// image 7, "p%03d.png" gives "p007.png", "p%d.png" gives "p7.png", and "50%%-%d" gives "50%-7".
std::string ExpandPattern(const std::string& pattern, uint32_t image) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %d or %0Nd
        size_t k = i + 1;
        unsigned width = 0;
        while (k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9') width = width * 10 + (pattern[k++] - '0');
        // A width of 0, from a plain %d, adds no padding. A number longer than the width is
        // printed in full, so names stay distinct.
        out += Format("%0*u", static_cast<int>(width > 9 ? 9 : width), image);
        i = k;  // at the 'd'
    }
    return out;
}

bool IsImagePattern(const std::string& pattern) {
    int numbers = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t k = i + 1;
        // Digits count only after a leading 0, so "%3d" stops at the 3 and is refused below.
        if (k < pattern.size() && pattern[k] == '0') {
            while (k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9') ++k;
        }
        // From the percent sign to the d may be at most 3 characters: "%09d" passes, "%010d" does
        // not. A percent sign at the very end fails the first test.
        if (k >= pattern.size() || pattern[k] != 'd' || k - i > 3) return false;
        ++numbers;
        i = k;
    }
    // With no number, all images would go to one name; with two, the pattern is refused as well.
    return numbers == 1;
}

int ConvertImages(const Options& options);

int RunConvert(const Options& options) {
    // The conversion's own status is kept until the output has been finished; a failure there
    // overrides even a successful conversion.
    const int status = ConvertImages(options);
    // The JSON headers on standard output must have arrived too.
    if (options.json && !FinishOut()) return kExitFailure;
    return status;
}

int ConvertImages(const Options& options) {
    const std::string& path = options.files[0];
    InputFile file;
    if (!OpenTiffFile(file, path, true)) return kExitFailure;
    const std::string& name = file.name();
    uint16_t count = 0, second = 0;
    if (const int32_t code = RDGetImageCount(file.handle(), 0, &count, &second); code != 0) {
        ReportFailure(code, name);
        return kExitFailure;
    }
    ReportOversizedWrites();
    if (!options.all) {
        if (options.image >= count) {
            ComplainAbout(name,
                          FormatText(TrN("there is no image %u; the file holds %u image, numbered from 0",
                                         "there is no image %u; the file holds %u images, numbered from 0", count),
                                     options.image, count));
            return kExitFailure;
        }
        return ConvertImage(options, file, options.image, options.haveOutput ? options.output : std::string(),
                            std::string());
    }
    if (count == 0) {
        ComplainAbout(name, Tr("the file holds no image"));
        return kExitFailure;
    }
    for (uint32_t image = 0; image < count; ++image) {
        const std::string target = options.haveOutput ? ExpandPattern(options.output, image) : std::string();
        const int status = ConvertImage(options, file, image, target, FormatText(Tr("image %u"), image));
        if (status != kExitOk) return status;
    }
    return kExitOk;
}

}  // namespace cli
