// vantorel convert: one image, band by band, as a host converts it.
//
// The calling order is the host's: RDCheckFile and RDGetImageCount for the
// file, then on one record RDReadHeader, RDSetupReading, RDReadBand for
// consecutive bands of at most bandRows rows from row 0 down, and RDCleanUp
// on every path. The tool holds one band and libpng one row, whatever the
// size of the image.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "cli.h"
#include "json.h"
#include "output.h"
#include "png_out.h"
#include "progress.h"

namespace cli {
namespace {

// The record of one conversion, released on every path.
struct Conversion {
    RDConvRecord record{};
    uint8_t palette[768] = {};
    Conversion(uint32_t handle, uint32_t image) {
        record.fileHandle = handle;
        record.imageIndex = static_cast<uint16_t>(image);
        record.palette = palette;
        record.reader = nullptr;
    }
    ~Conversion() { RDCleanUp(&record); }
};

void PrintHeaderJson(const std::string& path, uint32_t image, const RDConvRecord& r) {
    std::string out = "{\"file\": " + JsonString(path);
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
        const uint32_t entries = r.bitsPerPixel >= 1 && r.bitsPerPixel <= 8 ? 1u << r.bitsPerPixel : 256u;
        out += ", \"palette\": [";
        for (uint32_t i = 0; i < entries; ++i) {
            if (i) out += ", ";
            out += "[" + std::to_string(r.palette[i]) + ", " + std::to_string(r.palette[256 + i]) + ", " +
                   std::to_string(r.palette[512 + i]) + "]";
        }
        out += "]";
    }
    out += "}";
    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
}

// How the delivered rows go into a PNG; false when PNG has no form for them.
bool ChoosePngLayout(const RDConvRecord& r, PngLayout* layout) {
    layout->width = r.width;
    layout->height = r.height;
    layout->hostPalette = r.palette;
    layout->resolutionUnit = r.resolutionUnit;
    layout->xResolution = r.xResolution;
    layout->yResolution = r.yResolution;
    const uint16_t bits = r.bitsPerPixel;
    switch (r.imageType) {
        case VT_IMAGE_GREY:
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
            layout->bitDepth = 8;
            return true;
        default: return false;
    }
}

}  // namespace

int RunConvert(const Options& options) {
    const std::string& path = options.files[0];
    InputFile file;
    if (!OpenTiffFile(file, path)) return kExitFailure;
    uint16_t count = 0, second = 0;
    if (const int32_t code = RDGetImageCount(file.handle(), 0, &count, &second); code != 0) {
        ReportFailure(code, path);
        return kExitFailure;
    }
    if (options.image >= count) {
        Complain(path + ": there is no image " + std::to_string(options.image) + "; the file holds " +
                 std::to_string(count) + (count == 1 ? " image" : " images") + ", numbered from 0");
        return kExitFailure;
    }

    auto conversion = std::make_unique<Conversion>(file.handle(), options.image);
    RDConvRecord& record = conversion->record;
    if (const int32_t code = RDReadHeader(&record, 0, 0); code != 0) {
        ReportFailure(code, path);
        return kExitFailure;
    }
    if (options.json) PrintHeaderJson(path, options.image, record);
    if (!options.haveOutput) return kExitOk;

    // The filter promises rows of at least the pixels' bytes and bands of
    // 1 to bandRows rows; a host checks before it trusts the sizes.
    const uint64_t pixelBytes = (uint64_t{record.width} * record.bitsPerPixel + 7) / 8;
    if (record.width == 0 || record.height == 0 || record.bandRows == 0 || record.rowBytes < pixelBytes) {
        Complain(path + ": the filter describes the image as " + std::to_string(record.width) + " x " +
                 std::to_string(record.height) + " with rows of " + std::to_string(record.rowBytes) +
                 " bytes and bands of " + std::to_string(record.bandRows) + " rows; nothing to write");
        return kExitFailure;
    }
    PngLayout layout;
    if (!options.raw && !ChoosePngLayout(record, &layout)) {
        Complain(path + ": rows of type " + std::to_string(record.imageType) + " with " +
                 std::to_string(record.bitsPerPixel) + " bits per pixel have no PNG form; try --raw");
        return kExitFailure;
    }
    if (options.output == "-" && isatty(STDOUT_FILENO)) {
        Complain("will not write image data to a terminal; give -o with a file name");
        return kExitUsage;
    }

    OutputFile output;
    if (!output.Open(options.output)) return kExitFailure;
    const std::string outName = options.output == "-" ? std::string("standard output") : options.output;

    if (const int32_t code = RDSetupReading(&record); code != 0) {
        ReportFailure(code, path);
        return kExitFailure;
    }

    PngWriter png;
    if (!options.raw && !png.Begin(output.stream(), layout)) {
        Complain(outName + ": " + png.error());
        return kExitFailure;
    }

    const uint32_t bandRows = record.bandRows < record.height ? record.bandRows : record.height;
    std::unique_ptr<uint8_t[]> band(new uint8_t[size_t{bandRows} * record.rowBytes]);
    Progress progress(std::string(kProgram) + ": converting " + path, record.height);
    for (uint32_t first = 0, rows = 0; first < record.height; first += rows) {
        rows = record.height - first < bandRows ? record.height - first : bandRows;
        record.bandFirstRow = first;
        record.bandRowCount = rows;
        if (const int32_t code = RDReadBand(&record, band.get()); code != 0) {
            progress.Finish();
            ReportFailure(code, path);
            return kExitFailure;
        }
        if (options.raw) {
            const size_t bytes = size_t{rows} * record.rowBytes;
            if (std::fwrite(band.get(), 1, bytes, output.stream()) != bytes) {
                progress.Finish();
                Complain(outName + ": " + std::strerror(errno));
                return kExitFailure;
            }
        } else {
            for (uint32_t i = 0; i < rows; ++i) {
                if (!png.WriteRow(band.get() + size_t{i} * record.rowBytes)) {
                    progress.Finish();
                    Complain(outName + ": " + png.error());
                    return kExitFailure;
                }
            }
        }
        progress.Update(first + rows);
    }
    progress.Finish();
    if (!options.raw && !png.End()) {
        Complain(outName + ": " + png.error());
        return kExitFailure;
    }
    return output.Commit() ? kExitOk : kExitFailure;
}

}  // namespace cli
