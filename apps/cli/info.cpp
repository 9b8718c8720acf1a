// vantorel info: for each file, whether it is TIFF and what each of its
// images is, as a host's file dialog learns it: RDCheckFile, then
// RDGetImageCount, then RDGetImageInfo for every image.
#include <cerrno>
#include <cstring>
#include <string>

#include "cli.h"
#include "json.h"

namespace cli {
namespace {

// What the filter says about one image, or the failure that stopped it.
struct ImageReport {
    uint32_t index = 0;
    int32_t code = 0;
    RDImageInfo info{};
};

struct FileReport {
    std::string path;
    std::string openError;  // strerror text when the file could not be opened
    bool tiff = false;
    int32_t countCode = 0;  // RDGetImageCount's failure, 0 when it counted
    uint16_t count = 0;
    std::vector<ImageReport> images;
};

std::string Field(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

std::string KindName(const RDImageInfo& info) {
    switch (info.imageKind) {
        case 0: return info.colorBits == 1 ? "bilevel" : "grey";
        case 2: return "palette";
        case 3: return "RGB";
        case 4: return "grey with extra samples";
        case 5: return "RGB with extra samples";
        case 6: return "YCbCr";
        case 7: return "CIE L*a*b*";
        case 8: return "CMYK";
        default: return "kind " + std::to_string(info.imageKind);
    }
}

std::string ResolutionText(const RDImageInfo& info) {
    const std::string both = std::to_string(info.xResolution) + " x " + std::to_string(info.yResolution);
    switch (info.resolutionUnit) {
        case 1: return both + " (no absolute unit)";
        case 2: return both + " per inch";
        case 3: return both + " per centimetre";
        default:
            if (info.xResolution == 0 && info.yResolution == 0) return "no resolution";
            return both + " (unit unknown)";
    }
}

// The filter's message without the file name it appends.
std::string MessageOnly(int32_t code, const std::string& path) {
    std::string text = FilterMessage(code, path);
    const size_t cr = text.rfind('\r');
    if (cr != std::string::npos) text.erase(cr);
    return text;
}

FileReport Examine(const std::string& path, bool* failed) {
    FileReport report;
    report.path = path;
    InputFile file;
    if (!file.Open(path)) {
        report.openError = std::strerror(file.error());
        *failed = true;
        return report;
    }
    report.tiff = RDCheckFile(file.handle(), 0) == 1;
    if (!report.tiff) return report;

    uint16_t second = 0;
    report.countCode = RDGetImageCount(file.handle(), 0, &report.count, &second);
    if (report.countCode != 0) {
        ReportFailure(report.countCode, path);
        *failed = true;
        return report;
    }
    for (uint32_t i = 0; i < report.count; ++i) {
        ImageReport image;
        image.index = i;
        image.code = RDGetImageInfo(file.handle(), i, 0, &image.info);
        if (image.code != 0) {
            ReportFailure(image.code, path);
            *failed = true;
        }
        report.images.push_back(image);
    }
    return report;
}

void PrintText(const FileReport& r) {
    if (!r.openError.empty()) return;  // already named on standard error
    if (!r.tiff) {
        std::printf("%s: not a TIFF file\n", r.path.c_str());
        return;
    }
    if (r.countCode != 0) {
        std::printf("%s: TIFF, images cannot be counted\n", r.path.c_str());
        return;
    }
    std::printf("%s: TIFF, %u image%s\n", r.path.c_str(), r.count, r.count == 1 ? "" : "s");
    for (const ImageReport& image : r.images) {
        if (image.code != 0) {
            std::printf("  image %u: %s\n", image.index, MessageOnly(image.code, r.path).c_str());
            continue;
        }
        const RDImageInfo& info = image.info;
        const std::string compression = Field(info.compressionName, sizeof info.compressionName);
        std::printf("  image %u: %u x %u, %s, %u colour bit%s, %s, %s, %s\n", image.index, info.width, info.height,
                    KindName(info).c_str(), info.colorBits, info.colorBits == 1 ? "" : "s",
                    ResolutionText(info).c_str(), Field(info.formatName, sizeof info.formatName).c_str(),
                    compression.empty() ? "uncompressed" : compression.c_str());
    }
}

std::string JsonError(int32_t code, const std::string& path) {
    return "{\"code\": " + std::to_string(code) + ", \"message\": " + JsonString(MessageOnly(code, path)) + "}";
}

void PrintJson(const FileReport& r) {
    std::string out = "{\"file\": " + JsonString(r.path);
    if (!r.openError.empty()) {
        out += ", \"error\": {\"message\": " + JsonString(r.openError) + "}}";
        std::printf("%s\n", out.c_str());
        return;
    }
    out += std::string(", \"tiff\": ") + (r.tiff ? "true" : "false");
    if (r.tiff && r.countCode != 0) out += ", \"error\": " + JsonError(r.countCode, r.path);
    if (r.tiff && r.countCode == 0) {
        out += ", \"imageCount\": " + std::to_string(r.count) + ", \"images\": [";
        for (size_t i = 0; i < r.images.size(); ++i) {
            const ImageReport& image = r.images[i];
            const RDImageInfo& info = image.info;
            if (i) out += ", ";
            out += "{\"index\": " + std::to_string(image.index);
            if (image.code != 0) {
                out += ", \"error\": " + JsonError(image.code, r.path) + "}";
                continue;
            }
            const std::string compression = Field(info.compressionName, sizeof info.compressionName);
            out += ", \"width\": " + std::to_string(info.width);
            out += ", \"height\": " + std::to_string(info.height);
            out += ", \"imageKind\": " + std::to_string(info.imageKind);
            out += ", \"kind\": " + JsonString(KindName(info));
            out += ", \"colorBits\": " + std::to_string(info.colorBits);
            out += ", \"resolutionUnit\": " + std::to_string(info.resolutionUnit);
            out += ", \"xResolution\": " + std::to_string(info.xResolution);
            out += ", \"yResolution\": " + std::to_string(info.yResolution);
            out += ", \"formatName\": " + JsonString(Field(info.formatName, sizeof info.formatName));
            out += ", \"compressionName\": " + (compression.empty() ? "null" : JsonString(compression));
            out += "}";
        }
        out += "]";
    }
    out += "}";
    std::printf("%s\n", out.c_str());
}

}  // namespace

int RunInfo(const Options& options) {
    bool failed = false;
    for (const std::string& path : options.files) {
        const FileReport report = Examine(path, &failed);
        if (options.json) PrintJson(report);
        else PrintText(report);
    }
    std::fflush(stdout);
    return failed ? kExitFailure : kExitOk;
}

}  // namespace cli
