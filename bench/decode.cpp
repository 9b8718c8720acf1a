/*
 * Reads one TIFF file in different ways so that their cost and results can be compared: band by
 * band through the filter, chunk by chunk or as a whole through libtiff, and as bare bytes without
 * decoding. The timed paths take their buffers from the caller and only ever enlarge them, so
 * repeated runs reuse the same memory. Another function builds, with libtiff, the image in the
 * layout the filter delivers. Each function opens and closes the file itself and reports failure
 * in its result.
 */
#include "decode.h"

#include <tiffio.h>
#include <vantorel.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bench {
namespace {

std::string CodeText(const char* call, int32_t code) {
    return std::string(call) + " returned " + std::to_string(code);
}

}  // namespace

// The filter's calls go in a fixed order: header, setup, one read per band, then cleanup.
// hostBuffer holds one band at a time, so a sink must use or copy the rows before it returns.
Outcome DecodeWithFilter(const std::string& path, Buffer& hostBuffer, const BandSink* sink) {
    Outcome out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        out.error = "cannot open " + path;
        return out;
    }
    uint8_t palette[768];
    RDConvRecord record;
    // Fields not set below reach the filter as zero.
    std::memset(&record, 0, sizeof record);
    record.fileHandle = uint32_t(fd);
    record.imageIndex = 0;
    // The record points into this function's stack, so it must not outlive the call.
    record.palette = palette;

    int32_t code = RDReadHeader(&record, 0, 0);
    if (code != 0) {
        out.error = CodeText("RDReadHeader", code);
    } else if ((code = RDSetupReading(&record)) != 0) {
        out.error = CodeText("RDSetupReading", code);
    } else {
        uint32_t bandRows = record.bandRows;
        uint32_t rowBytes = record.rowBytes;
        out.bandRows = bandRows;
        // Widened before multiplying, since the product of two 32-bit numbers may not fit in 32
        // bits.
        size_t need = size_t(bandRows) * rowBytes;
        if (hostBuffer.size() < need) hostBuffer.resize(need);
        // With a band height of 0 the loop below would never advance.
        out.ok = bandRows > 0;
        if (!out.ok) out.error = "bandRows is 0";
        for (uint32_t first = 0; out.ok && first < record.height; first += bandRows) {
            // The last band may be shorter: 100 rows in bands of 32 start at 0, 32, 64 and 96, and
            // the last holds 4.
            uint32_t rows = std::min(bandRows, record.height - first);
            record.bandFirstRow = first;
            record.bandRowCount = rows;
            code = RDReadBand(&record, hostBuffer.data());
            if (code != 0) {
                out.ok = false;
                out.error = CodeText("RDReadBand", code) + " at row " + std::to_string(first);
                break;
            }
            if (sink) (*sink)(first, rows, hostBuffer.data(), rowBytes);
            out.delivered += uint64_t(rows) * rowBytes;
        }
    }
    // Reached after success and after each failure above, and before close, while the record's
    // file handle is still valid.
    RDCleanUp(&record);
    close(fd);
    return out;
}

// Decodes the whole image and keeps only the last chunk or the raster, as only the time and the
// byte count matter. The "m" in the open mode turns off libtiff's memory mapping.
Outcome DecodeWithLibtiff(const std::string& path, Buffer& buffer, RasterBuffer& raster, bool mapped) {
    Outcome out;
    TIFF* tif = TIFFOpen(path.c_str(), mapped ? "r" : "rm");
    if (!tif) {
        out.error = "libtiff cannot open " + path;
        return out;
    }
    uint16_t photometric = 0;
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    out.ok = true;
    uint16_t compression = 1;
    // The defaulted call also gives a value when the tag is absent.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        // libjpeg's conversion to RGB, chunk by chunk: libtiff's fastest
        // way to the RGB rows the filter delivers.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // From here on the image counts as RGB and takes the tile or strip path. The colour mode
        // is set before the chunk sizes are asked for, because it changes them.
        photometric = PHOTOMETRIC_RGB;
    }
    // Chunks of these kinds would not hold RGB, so libtiff converts the whole image into one
    // 32-bit value per pixel. The count uses 3 bytes per pixel, the size of the RGB rows.
    if (photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_CIELAB) {
        size_t need = size_t(width) * height;
        if (raster.size() < need) raster.resize(need);
        out.ok = TIFFReadRGBAImage(tif, width, height, raster.data(), 0) != 0;
        out.delivered = uint64_t(width) * height * 3;
    } else if (TIFFIsTiled(tif)) {
        tmsize_t size = TIFFTileSize(tif);
        if (buffer.size() < size_t(size)) buffer.resize(size);
        for (uint32_t t = 0, n = TIFFNumberOfTiles(tif); out.ok && t < n; ++t) {
            // A whole tile is counted, including the padding of tiles that reach past the image's
            // edge.
            tmsize_t got = TIFFReadEncodedTile(tif, t, buffer.data(), size);
            out.ok = got >= 0;
            out.delivered += uint64_t(std::max<tmsize_t>(got, 0));
        }
    } else {
        tmsize_t size = TIFFStripSize(tif);
        if (buffer.size() < size_t(size)) buffer.resize(size);
        for (uint32_t s = 0, n = TIFFNumberOfStrips(tif); out.ok && s < n; ++s) {
            tmsize_t got = TIFFReadEncodedStrip(tif, s, buffer.data(), size);
            out.ok = got >= 0;
            // A failed read returns -1, which would wrap to a huge number if added unclamped.
            out.delivered += uint64_t(std::max<tmsize_t>(got, 0));
        }
    }
    if (!out.ok) out.error = "libtiff failed to decode " + path;
    TIFFClose(tif);
    return out;
}

// True with an empty image means there is nothing to compare with, so a caller must check for that
// before comparing.
bool LibtiffDeliveredImage(const std::string& path, const Case& c, std::vector<uint8_t>& image, std::string& error) {
    image.clear();
    // The standard set's YCbCr formula is its own; L*a*b* and the reference
    // range are converted as libtiff's RGBA interface converts them.
    if (c.ycbcr && !c.referenceRange) return true;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        error = "libtiff cannot open " + path;
        return false;
    }
    if (c.lab || c.referenceRange) {
        std::vector<uint32_t> raster(size_t(c.width) * c.height);
        // The top-left orientation gives the rows from the top down; the plain RGBA call starts at
        // the bottom.
        const bool read = TIFFReadRGBAImageOriented(tif, c.width, c.height, raster.data(), ORIENTATION_TOPLEFT, 0);
        TIFFClose(tif);
        if (!read) {
            error = "libtiff failed to decode " + path;
            return false;
        }
        image.reserve(raster.size() * 3);
        for (uint32_t p : raster)
            image.insert(image.end(), {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p))});
        return true;
    }
    uint32_t rowBytes = DeliveredRowBytes(c);
    image.assign(size_t(rowBytes) * c.height, 0);
    bool ok = true;
    if (c.tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        std::vector<uint8_t> tile(TIFFTileSize(tif));
        uint32_t px = c.samples;
        for (uint32_t y0 = 0; ok && y0 < c.height; y0 += th)
            for (uint32_t x0 = 0; ok && x0 < c.width; x0 += tw) {
                ok = TIFFReadTile(tif, tile.data(), x0, y0, 0, 0) >= 0;
                // Tiles at the right edge are cut to the image: at width 100 with tiles 64 wide,
                // the second column copies 36 pixels. Rows below the image are skipped the same
                // way.
                uint32_t cols = std::min(tw, c.width - x0);
                for (uint32_t r = 0; ok && r < th && y0 + r < c.height; ++r)
                    std::memcpy(&image[size_t(y0 + r) * rowBytes + size_t(x0) * px], &tile[size_t(r) * tw * px],
                                size_t(cols) * px);
            }
    } else if (c.planes) {
        // Each sample has its own plane, and the strips of one plane follow those of the one
        // before, so strip s of plane p is p * strips + s. Byte i of it belongs to pixel s * rps *
        // width + i, and its place in the image is that pixel times samples, plus p.
        uint32_t strips = TIFFNumberOfStrips(tif) / c.samples;
        uint32_t rps = 0;
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        std::vector<uint8_t> strip(TIFFStripSize(tif));
        for (uint32_t p = 0; ok && p < c.samples; ++p)
            for (uint32_t s = 0; ok && s < strips; ++s) {
                tmsize_t got = TIFFReadEncodedStrip(tif, p * strips + s, strip.data(), -1);
                ok = got >= 0;
                for (tmsize_t i = 0; ok && i < got; ++i)
                    image[(size_t(s) * rps * c.width + i) * c.samples + p] = strip[i];
            }
    } else {
        size_t at = 0;
        for (uint32_t s = 0, n = TIFFNumberOfStrips(tif); ok && s < n; ++s) {
            tmsize_t got = TIFFReadEncodedStrip(tif, s, &image[at], image.size() - at);
            ok = got >= 0;
            at += size_t(std::max<tmsize_t>(got, 0));
        }
        // The strips must fill the image exactly; too little data counts as a failure.
        ok = ok && at == image.size();
    }
    TIFFClose(tif);
    if (!ok) {
        error = "libtiff failed to decode " + path;
        return false;
    }
    if (c.fax) {
        // Min-is-white data; the filter delivers black as 0. The bits past
        // the width in each row's last byte carry no pixel and are cleared.
        uint8_t last = uint8_t(0xFF00 >> (((c.width - 1) & 7) + 1));
        // Invert first, then mask, or the unused bits would end up as ones. At width 10 the last
        // byte holds 2 pixels: 0xFF00 >> 2 is 0x3FC0, whose low byte 0xC0 keeps the top two bits.
        // At width 8 the mask is 0xFF.
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = uint8_t(~image[i]);
            if (i % rowBytes == rowBytes - 1) image[i] &= last;
        }
    }
    return true;
}

// Finds the file range of the strips, in the form PlainRead takes. It succeeds only if they lie
// back to back: after a strip at 8 with 100 bytes, the next must start at 108.
bool PixelDataSpan(const std::string& path, uint64_t& offset, uint64_t& bytes) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    // Both arrays belong to libtiff and are valid only until TIFFClose.
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    bool ok = TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    if (ok) {
        uint32_t n = TIFFNumberOfStrips(tif);
        offset = offsets[0];
        bytes = 0;
        for (uint32_t s = 0; s < n; ++s) {
            ok = ok && offsets[s] == offset + bytes;  // back to back
            bytes += counts[s];
        }
    }
    TIFFClose(tif);
    return ok;
}

// Reads the range in pieces without decoding. pieceBytes must be above 0, or the loop would not
// advance.
Outcome PlainRead(const std::string& path, uint64_t offset, uint64_t bytes, uint32_t pieceBytes, Buffer& buffer) {
    Outcome out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        out.error = "cannot open " + path;
        return out;
    }
    if (buffer.size() < pieceBytes) buffer.resize(pieceBytes);
    out.ok = lseek(fd, off_t(offset), SEEK_SET) == off_t(offset);
    while (out.ok && out.delivered < bytes) {
        size_t want = size_t(std::min<uint64_t>(pieceBytes, bytes - out.delivered));
        ssize_t got = read(fd, buffer.data(), want);
        // A short read counts as a failure, so a file that ends inside the range is reported.
        out.ok = got == ssize_t(want);
        out.delivered += want;
    }
    if (!out.ok) out.error = "read failed";
    close(fd);
    return out;
}

}  // namespace bench
