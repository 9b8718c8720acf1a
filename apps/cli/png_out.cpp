#include "png_out.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "text.h"

namespace cli {
namespace {

// libpng reports a failure by a long jump back to the setjmp of the call
// that started it, skipping every frame between: the callbacks and the
// frames they jump over hold nothing with a destructor. They leave the
// failure here, plain data, and the text is made once the jump has landed.
struct PngFailure {
    int error = 0;           // the system's error number of a failed write, else 0
    char message[256] = {};  // libpng's own message
};

void OnError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    if (failure->message[0] == '\0')
        std::snprintf(failure->message, sizeof failure->message, "%s", message ? message : "libpng failed");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {
}

// Writes through stdio, so that a failure gives the system's reason
// ("No space left on device", "File too large") rather than libpng's own.
void WriteToStream(png_structp png, png_bytep data, png_size_t size) {
    auto* stream = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, stream) != size) {
        static_cast<PngFailure*>(png_get_error_ptr(png))->error = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

void FlushStream(png_structp png) {
    auto* stream = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fflush(stream) != 0) {
        static_cast<PngFailure*>(png_get_error_ptr(png))->error = errno ? errno : EIO;
        png_error(png, "flush failed");
    }
}

}  // namespace

uint32_t PixelsPerMetre(uint16_t unit, uint32_t resolution) {
    uint64_t ppm;
    // Adding half the divisor rounds to the nearest whole number: 72 per inch is 2834.65 per
    // metre, and (720000 + 127) / 254 gives 2835.
    if (unit == 2) ppm = (uint64_t{resolution} * 10000 + 127) / 254;  // 1 inch = 0.0254 m
    else if (unit == 3) ppm = uint64_t{resolution} * 100;
    else return 0;
    // PNG limits its four-byte integers to 2^31 - 1, so larger results are clamped.
    return ppm > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(ppm);
}

namespace {

// The host's colour map (all reds, then greens, then blues) as PLTE.
void SetPalette(png_structp png, png_infop info, const PngLayout& layout) {
    png_color colours[256];
    const int entries = 1 << layout.bitDepth;
    for (int i = 0; i < entries; ++i) {
        colours[i].red = layout.hostPalette[i];
        colours[i].green = layout.hostPalette[256 + i];
        colours[i].blue = layout.hostPalette[512 + i];
    }
    png_set_PLTE(png, info, colours, entries);
}

void SetResolution(png_structp png, png_infop info, const PngLayout& layout) {
    if (layout.resolutionUnit == 1) {
        // No absolute unit: the numbers give the ratio of the pixel's sides.
        const uint32_t x = layout.xResolution > 0x7FFFFFFFu ? 0x7FFFFFFFu : layout.xResolution;
        const uint32_t y = layout.yResolution > 0x7FFFFFFFu ? 0x7FFFFFFFu : layout.yResolution;
        if (x != 0 && y != 0) png_set_pHYs(png, info, x, y, PNG_RESOLUTION_UNKNOWN);
    } else {
        const uint32_t x = PixelsPerMetre(layout.resolutionUnit, layout.xResolution);
        const uint32_t y = PixelsPerMetre(layout.resolutionUnit, layout.yResolution);
        if (x != 0 && y != 0) png_set_pHYs(png, info, x, y, PNG_RESOLUTION_METER);
    }
}

}  // namespace

PngWriter::~PngWriter() {
    if (png_ != nullptr) {
        auto png = static_cast<png_structp>(png_);
        auto info = static_cast<png_infop>(info_);
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    delete static_cast<PngFailure*>(failure_);
}

bool PngWriter::Failed() {
    const auto* failure = static_cast<const PngFailure*>(failure_);
    error_ = failure->error != 0 ? Reason(failure->error) : std::string(failure->message);
    return false;
}

bool PngWriter::Begin(FILE* stream, const PngLayout& layout) {
    if (failure_ == nullptr) failure_ = new PngFailure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure_, OnError, OnWarning);
    if (png == nullptr) {
        error_ = "libpng could not start";
        return false;
    }
    png_ = png;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        error_ = "libpng could not start";
        return false;
    }
    info_ = info;
    if (setjmp(png_jmpbuf(png))) return Failed();

    png_set_write_fn(png, stream, WriteToStream, FlushStream);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) SetPalette(png, info, layout);
    SetResolution(png, info, layout);
    png_write_info(png, info);
    return true;
}

bool PngWriter::WriteRow(const uint8_t* row) {
    auto png = static_cast<png_structp>(png_);
    if (setjmp(png_jmpbuf(png))) return Failed();
    png_write_row(png, const_cast<png_bytep>(row));
    return true;
}

bool PngWriter::End() {
    auto png = static_cast<png_structp>(png_);
    if (setjmp(png_jmpbuf(png))) return Failed();
    png_write_end(png, static_cast<png_infop>(info_));
    return true;
}

}  // namespace cli
