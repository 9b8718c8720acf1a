/*
 * Encodes rows of pixels as a PNG on the caller's stdio stream, which stays open afterwards. Begin
 * must succeed before WriteRow is called, once per image row from the top, and End then writes the
 * closing chunk. A failure inside libpng or in the stream callbacks goes through OnError, which
 * fills error_ and jumps back to the setjmp of the method then running, so that it returns false.
 */
#include "png_out.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <png.h>

#include "text.h"

namespace cli {
namespace {

// libpng requires that its error handler does not return. The error pointer is the writer's
// error_, handed over in Begin, so the message outlives the jump.
void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message ? message : "libpng failed";
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {
}

// Writes through stdio, so that a failure gives the system's reason
// ("No space left on device", "File too large") rather than libpng's own.
void WriteToStream(png_structp png, png_bytep data, png_size_t size) {
    auto* stream = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, stream) != size) png_error(png, Reason(errno ? errno : EIO).c_str());
}

void FlushStream(png_structp png) {
    auto* stream = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fflush(stream) != 0) png_error(png, Reason(errno ? errno : EIO).c_str());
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

PngWriter::~PngWriter() {
    if (png_ != nullptr) {
        auto png = static_cast<png_structp>(png_);
        auto info = static_cast<png_infop>(info_);
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
}

bool PngWriter::Begin(FILE* stream, const PngLayout& layout) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, OnError, OnWarning);
    if (png == nullptr) {
        error_ = "libpng could not start";
        return false;
    }
    // Stored at once, so that the destructor frees it even if a later step fails.
    png_ = png;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        error_ = "libpng could not start";
        return false;
    }
    info_ = info;
    // A jump target is valid only while the function that set it is running, so WriteRow and End
    // each set their own.
    if (setjmp(png_jmpbuf(png))) return false;

    png_set_write_fn(png, stream, WriteToStream, FlushStream);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color colours[256];
        // The source holds three planes of 256 bytes; depth 4 takes the first 16 of each.
        const int entries = 1 << layout.bitDepth;
        for (int i = 0; i < entries; ++i) {
            colours[i].red = layout.hostPalette[i];
            colours[i].green = layout.hostPalette[256 + i];
            colours[i].blue = layout.hostPalette[512 + i];
        }
        png_set_PLTE(png, info, colours, entries);
    }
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
    png_write_info(png, info);
    return true;
}

bool PngWriter::WriteRow(const uint8_t* row) {
    auto png = static_cast<png_structp>(png_);
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, const_cast<png_bytep>(row));
    return true;
}

bool PngWriter::End() {
    auto png = static_cast<png_structp>(png_);
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, static_cast<png_infop>(info_));
    return true;
}

}  // namespace cli
