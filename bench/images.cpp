// Natural-looking content for the benchmark, and the cases written with
// libtiff. Rows are generated one at a time, so that even the largest image
// is written without holding it in memory.
#include "images.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace bench {
namespace {

// Bumped whenever the generated content or layout changes, so that a stale
// cache is never measured.
const char kContentVersion[] = "v2";

// A decoded photograph kept whole in memory as the source for MosaicRow, which reads it by index
// and checks no bounds beyond clamping to the last row and column.
struct Photo {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3, top row first
};

// Filled by LoadPhoto and then only read. MosaicRow takes an index modulo its size, so it must
// hold at least one photograph before a row other than a fax row is made.
std::vector<Photo> photos;

// The fax page: 1 bits are black (min-is-white), rows of pageRowBytes.
uint32_t pageWidth = 0;
uint32_t pageHeight = 0;
uint32_t pageRowBytes = 0;
std::vector<uint8_t> page;

// Lets libtiff convert whatever the file holds to 32-bit RGBA with the top row first, then keeps
// red, green and blue and drops alpha. A photograph is added to the list only after the whole
// image has been read, so a failure leaves the list as it was.
bool LoadPhoto(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    bool ok = w > 1 && h > 1 && TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok) return false;
    Photo p;
    p.width = w;
    p.height = h;
    p.rgb.resize(size_t(w) * h * 3);
    for (size_t i = 0; i < raster.size(); ++i) {
        p.rgb[3 * i] = TIFFGetR(raster[i]);
        p.rgb[3 * i + 1] = TIFFGetG(raster[i]);
        p.rgb[3 * i + 2] = TIFFGetB(raster[i]);
    }
    photos.push_back(std::move(p));
    return true;
}

// Reads the page row by row into packed bits and sets the page's dimensions only on success. Until
// then pageWidth stays 0, which Cases takes to mean that no page is loaded.
bool LoadFaxPage(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    uint32_t w = 0, h = 0;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    uint32_t rowBytes = (w + 7) / 8;
    page.assign(size_t(rowBytes) * h, 0);
    bool ok = w > 0 && h > 0;
    for (uint32_t y = 0; ok && y < h; ++y) ok = TIFFReadScanline(tif, &page[size_t(y) * rowBytes], y, 0) >= 0;
    TIFFClose(tif);
    if (!ok) return false;
    // Brings a min-is-black file to the page's convention of 1 for black. The padding bits at a
    // row's end flip too, but Row never looks at them because its source column stays below
    // pageWidth.
    if (photometric == PHOTOMETRIC_MINISBLACK)
        for (auto& b : page) b = uint8_t(~b);
    pageWidth = w;
    pageHeight = h;
    pageRowBytes = rowBytes;
    return true;
}

// A mosaic of the photographs: cells of kCell x kCell pixels, each showing
// one photograph stretched over the cell with bilinear interpolation, every
// other cell mirrored, so that neighbouring cells differ.
const uint32_t kCell = 384;

// Writes width x 3 bytes of row y. Each cell picks its photograph from its position: with three
// photographs, cells 0, 1 and 2 of the top row show numbers 0, 2 and 1. The result depends only on
// y and the loaded photographs, so rows can be made in any order and repeated.
void MosaicRow(uint32_t y, uint32_t width, uint8_t* rgb) {
    uint32_t cellY = y / kCell;
    uint32_t v = y % kCell;
    for (uint32_t x0 = 0; x0 < width; x0 += kCell) {
        uint32_t cellX = x0 / kCell;
        const Photo& p = photos[(cellX * 5 + cellY * 3 + cellX * cellY) % photos.size()];
        bool mirror = ((cellX ^ cellY) & 1) != 0;
        // Source row in 8.8 fixed point.
        uint32_t fy = v * ((p.height - 1) << 8) / (kCell - 1);
        uint32_t sy = fy >> 8, wy = fy & 255;
        // At the cell's last row, v = 383, sy is already the photograph's last row, so the next
        // one is clamped to stay inside the data.
        uint32_t sy1 = std::min(sy + 1, p.height - 1);
        const uint8_t* r0 = &p.rgb[size_t(sy) * p.width * 3];
        const uint8_t* r1 = &p.rgb[size_t(sy1) * p.width * 3];
        uint32_t end = std::min(width, x0 + kCell);
        for (uint32_t x = x0; x < end; ++x) {
            uint32_t u = x - x0;
            if (mirror) u = kCell - 1 - u;
            uint32_t fx = u * ((p.width - 1) << 8) / (kCell - 1);
            uint32_t sx = fx >> 8, wx = fx & 255;
            uint32_t sx1 = std::min(sx + 1, p.width - 1);
            for (int k = 0; k < 3; ++k) {
                uint32_t a = r0[sx * 3 + k], b = r0[sx1 * 3 + k];
                uint32_t c = r1[sx * 3 + k], d = r1[sx1 * 3 + k];
                uint32_t top = a * (256 - wx) + b * wx;
                uint32_t bottom = c * (256 - wx) + d * wx;
                // The horizontal and vertical weights each sum to 256, so the total is scaled by
                // 65536; adding 32768 rounds to nearest, and the result cannot exceed 255.
                rgb[size_t(x) * 3 + k] = uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
        }
    }
}

// The weights sum to 256, so white stays 255 and grey values are unchanged; 128 rounds before the
// shift.
uint8_t Luma(const uint8_t* px) {
    return uint8_t((77 * px[0] + 150 * px[1] + 29 * px[2] + 128) >> 8);
}

// Needed where rounding or the chroma formulas can leave 0 to 255, since a plain cast to a byte
// would wrap around.
uint8_t Clamp(int v) {
    return uint8_t(std::min(255, std::max(0, v)));
}

// The palette images' colour map: a cube of 6 reds, 7 greens and 6 blues.
enum : uint32_t { kCubeR = 6, kCubeG = 7, kCubeB = 6 };

// Rounds an 8-bit value to the nearest of the evenly spaced levels 0 to levels - 1. With 6 levels,
// 127 gives 762 / 255 = 2 and 128 gives 767 / 255 = 3.
uint32_t CubeLevel(uint32_t v, uint32_t levels) {
    return (v * (levels - 1) + 127) / 255;
}

// Blue varies fastest and red slowest, so the highest index is (5 * 7 + 6) * 6 + 5 = 251 and fits
// a byte. WriteCase takes the index apart in the same order to build the colour map; change both
// together.
uint8_t CubeIndex(const uint8_t* px) {
    return uint8_t((CubeLevel(px[0], kCubeR) * kCubeG + CubeLevel(px[1], kCubeG)) * kCubeB + CubeLevel(px[2], kCubeB));
}

// One row of the image in its stored chunky layout (YCbCr: one row of data
// units from two image rows). 'row' counts stored rows.
class RowSource {
public:
    explicit RowSource(const Case& c) : c_(c), rgb_(size_t(c.width) * 3 * 2) {}

    // A stored YCbCr row covers two image rows, and an odd last image row still takes a whole one.
    uint32_t StoredRows() const { return c_.ycbcr ? (c_.height + 1) / 2 : c_.height; }

    uint32_t StoredRowBytes() const {
        if (c_.fax) return (c_.width + 7) / 8;
        // A data unit is four luma bytes, then Cb and Cr, for 2 x 2 pixels. A width of 4096 gives
        // 2048 units, or 12288 bytes.
        if (c_.ycbcr) return (c_.width + 1) / 2 * 6;
        return c_.width * c_.samples;
    }

    // Fills exactly StoredRowBytes bytes at out. The layouts are tested in order, fax and YCbCr
    // before the sample count, because a YCbCr case also has three samples.
    void Row(uint32_t row, uint8_t* out) {
        if (c_.fax) {
            // Pages side by side and one below the other; each column of
            // pages starts at another height of the page, and successive
            // pages down are shifted by a few pixels, as scanned pages are.
            uint32_t shift = (row / pageHeight) % 7;
            // Cleared to white first, since the loop only sets black bits; the pixels left of the
            // shift and the padding bits stay 0.
            std::memset(out, 0, StoredRowBytes());
            for (uint32_t x = shift; x < c_.width; ++x) {
                uint32_t column = (x - shift) / pageWidth;
                uint32_t s = (x - shift) % pageWidth;
                // With a page 2453 pixels wide and no shift, x = 2460 falls in column 1 at source
                // pixel 7, and its page row is 977 further down than in column 0, wrapping at the
                // page's end.
                uint32_t y = (row + column * 977) % pageHeight;
                const uint8_t* src = &page[size_t(y) * pageRowBytes];
                if (src[s >> 3] & (0x80 >> (s & 7))) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
            return;
        }
        if (c_.ycbcr) {
            uint8_t* top = rgb_.data();
            uint8_t* bottom = top + size_t(c_.width) * 3;
            MosaicRow(2 * row, c_.width, top);
            // With an odd height the last unit has no second image row, so the first is repeated;
            // x1 below does the same for an odd width.
            if (2 * row + 1 < c_.height) MosaicRow(2 * row + 1, c_.width, bottom);
            else std::memcpy(bottom, top, size_t(c_.width) * 3);
            for (uint32_t x = 0; x < c_.width; x += 2) {
                uint32_t x1 = std::min(x + 1, c_.width - 1);
                const uint8_t* px[4] = {top + x * 3, top + x1 * 3, bottom + x * 3, bottom + x1 * 3};
                int r = 0, g = 0, b = 0;
                uint8_t* unit = out + x / 2 * 6;
                for (int i = 0; i < 4; ++i) {
                    unit[i] = Clamp((299 * px[i][0] + 587 * px[i][1] + 114 * px[i][2] + 500) / 1000);
                    // Squeezes luma from 0..255 into 16..235, matching the ReferenceBlackWhite
                    // values that WriteCase stores.
                    if (c_.referenceRange) unit[i] = uint8_t(16 + unit[i] * 219 / 255);
                    r += px[i][0];
                    g += px[i][1];
                    b += px[i][2];
                }
                // Chroma of the unit's mean colour, full range about 128.
                unit[4] = Clamp(128 + (-1687 * r - 3313 * g + 5000 * b) / 40000);
                unit[5] = Clamp(128 + (5000 * r - 4187 * g - 813 * b) / 40000);
                if (c_.referenceRange) {
                    // Scales about the neutral 128, so grey stays at 128: 0 becomes 16 and 255
                    // becomes 239.
                    unit[4] = uint8_t(128 + (unit[4] - 128) * 112 / 128);
                    unit[5] = uint8_t(128 + (unit[5] - 128) * 112 / 128);
                }
            }
            return;
        }
        if (c_.samples == 3) {
            MosaicRow(row, c_.width, out);
            if (c_.lab) {
                // Roughly L*, a*, b* (signed bytes) of the colours.
                for (uint8_t* p = out; p != out + size_t(c_.width) * 3; p += 3) {
                    // All three values are copied first because the pixel is converted in place.
                    // The halved differences stay within -127..127 and so fit a signed byte; (200,
                    // 100, 50) becomes 124, 50, 25.
                    const int r = p[0], g = p[1], b = p[2];
                    p[0] = Luma(p);
                    p[1] = uint8_t(int8_t((r - g) / 2));
                    p[2] = uint8_t(int8_t((g - b) / 2));
                }
            }
            return;
        }
        MosaicRow(row, c_.width, rgb_.data());
        if (c_.palette) {
            for (uint32_t x = 0; x < c_.width; ++x) out[x] = CubeIndex(&rgb_[size_t(x) * 3]);
            return;
        }
        for (uint32_t x = 0; x < c_.width; ++x) out[x] = Luma(&rgb_[size_t(x) * 3]);
    }

private:
    const Case& c_;
    std::vector<uint8_t> rgb_;
};

// Rows per strip: strips of about 32 KB decoded, one row at least; a whole
// number of data units for YCbCr.
uint32_t RowsPerStrip(const Case& c, uint32_t planeRowBytes) {
    uint32_t rows = std::max<uint32_t>(1, 32768 / planeRowBytes);
    if (c.ycbcr) rows = std::max<uint32_t>(2, rows & ~1u);
    return std::min(rows, c.height);
}

// JPEG as tiffcp -c jpeg writes photographs: YCbCr 2 x 2 from RGB rows
// (libtiff converts and subsamples), quality 75, strips of one MCU row.
bool JpegYCbCr(const Case& c) {
    return c.compression == COMPRESSION_JPEG && c.ycbcr;
}

// Works on its own copy, so the caller's case keeps ycbcr for the tags. With the flag cleared, the
// case describes plain RGB rows instead of packed data units.
Case RgbSourceOf(Case c) {
    if (JpegYCbCr(c)) c.ycbcr = false;
    return c;
}

// Writes one case as a complete TIFF file: tags first, then pixel data as tiles, separate planes
// or chunky strips, and the directory last. On failure it returns false and leaves the partial
// file for CachedFile to remove.
bool WriteCase(const Case& c, const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), c.bigTiff ? "w8" : "w");
    if (!tif) return false;
    RowSource source(RgbSourceOf(c));
    uint32_t rowBytes = source.StoredRowBytes();

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.fax ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    // Must come before the JPEG, predictor and Group 3 tags below, which libtiff recognises only
    // once their codec has been chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    uint16_t photometric = c.fax            ? PHOTOMETRIC_MINISWHITE
                           : c.palette      ? PHOTOMETRIC_PALETTE
                           : c.ycbcr        ? PHOTOMETRIC_YCBCR
                           : c.lab          ? PHOTOMETRIC_CIELAB
                           : c.samples == 3 ? PHOTOMETRIC_RGB
                                            : PHOTOMETRIC_MINISBLACK;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (c.ycbcr) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    if (c.referenceRange) {
        float coefficients[3] = {0.299f, 0.587f, 0.114f};
        float range[6] = {16, 235, 128, 240, 128, 240};
        TIFFSetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, coefficients);
        TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, range);
    }
    if (JpegYCbCr(c)) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 75);
        // Makes libtiff's JPEG codec accept RGB samples and do the conversion to YCbCr and the
        // subsampling itself.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    std::vector<uint16_t> map(3 * 256, 0);
    if (c.palette) {
        for (uint32_t i = 0; i < kCubeR * kCubeG * kCubeB; ++i) {
            // Spreads each level over the 16-bit range. Index 100 is red 2, green 2, blue 4, which
            // gives 26214, 21845 and 52428. Entries 252 to 255 stay 0, as CubeIndex never produces
            // them.
            map[i] = uint16_t(i / (kCubeG * kCubeB) * 65535 / (kCubeR - 1));
            map[256 + i] = uint16_t(i / kCubeB % kCubeG * 65535 / (kCubeG - 1));
            map[512 + i] = uint16_t(i % kCubeB * 65535 / (kCubeB - 1));
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, &map[0], &map[256], &map[512]);
    }
    if (c.compression == COMPRESSION_LZW && c.predictor == 2)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (c.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, c.t4Options);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, c.fax ? 200.0f : 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, c.fax ? 200.0f : 300.0f);

    bool ok = true;
    std::vector<uint8_t> row(rowBytes);
    if (c.tiled) {
        const uint32_t tw = 256, th = 256;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, th);
        uint32_t across = (c.width + tw - 1) / tw;
        // One row of tiles at full tile width, so that the image's right edge is padded with
        // zeros. The layout assumes one chunky row for each image row.
        std::vector<uint8_t> band(size_t(th) * across * tw * c.samples, 0);
        std::vector<uint8_t> tile(size_t(tw) * th * c.samples);
        uint32_t stride = across * tw * c.samples;
        for (uint32_t y0 = 0; ok && y0 < c.height; y0 += th) {
            // The last band may have fewer rows than a tile; without clearing, the rest would
            // repeat the band above. At 3414 rows, the fourteenth band holds 86.
            std::fill(band.begin(), band.end(), 0);
            for (uint32_t y = y0; y < std::min(c.height, y0 + th); ++y) source.Row(y, &band[size_t(y - y0) * stride]);
            for (uint32_t t = 0; ok && t < across; ++t) {
                for (uint32_t r = 0; r < th; ++r)
                    std::memcpy(&tile[size_t(r) * tw * c.samples],
                                &band[size_t(r) * stride + size_t(t) * tw * c.samples], size_t(tw) * c.samples);
                ok = TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, t * tw, y0, 0, 0), tile.data(), tile.size()) >= 0;
            }
        }
    } else if (c.planes) {
        uint32_t rps = RowsPerStrip(c, c.width);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
        std::vector<uint8_t> strip(size_t(rps) * c.width);
        uint32_t strips = (c.height + rps - 1) / rps;
        // Strips are numbered through plane 0 first, then plane 1 and so on. With 3414 rows and 8
        // rows a strip there are 427 strips a plane, so plane 1 starts at strip 427. Rows are
        // generated again for each plane, which costs time but avoids holding the image.
        for (uint16_t plane = 0; ok && plane < c.samples; ++plane) {
            for (uint32_t s = 0; ok && s < strips; ++s) {
                uint32_t rows = std::min(rps, c.height - s * rps);
                for (uint32_t r = 0; r < rows; ++r) {
                    source.Row(s * rps + r, row.data());
                    for (uint32_t x = 0; x < c.width; ++x) strip[size_t(r) * c.width + x] = row[size_t(x) * 3 + plane];
                }
                ok = TIFFWriteEncodedStrip(tif, plane * strips + s, strip.data(), size_t(rows) * c.width) >= 0;
            }
        }
    } else {
        uint32_t rps = JpegYCbCr(c) ? 16 : RowsPerStrip(c, rowBytes);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
        // RowsPerStrip counts image rows, but a packed YCbCr row holds two of them, so the loop
        // below advances by half as many stored rows. Only the last strip may be shorter.
        uint32_t unitRows = c.ycbcr && !JpegYCbCr(c) ? rps / 2 : rps;
        uint32_t storedRows = source.StoredRows();
        std::vector<uint8_t> strip(size_t(unitRows) * rowBytes);
        for (uint32_t s = 0, r0 = 0; ok && r0 < storedRows; ++s, r0 += unitRows) {
            uint32_t rows = std::min(unitRows, storedRows - r0);
            for (uint32_t r = 0; r < rows; ++r) source.Row(r0 + r, &strip[size_t(r) * rowBytes]);
            ok = TIFFWriteEncodedStrip(tif, s, strip.data(), size_t(rows) * rowBytes) >= 0;
        }
    }
    // Written explicitly because TIFFClose returns nothing, so a failure to write the directory
    // could not be reported from there.
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

}  // namespace

// The divisor shrinks the images for shorter runs and must not be 0; the fax width is not divided.
// Call it after LoadSources, as the fax width follows the loaded page. The entries are positional,
// so their values must keep the order of Case's fields.
std::vector<Case> Cases(uint32_t divisor) {
    // RGB 4096 x 3414 and grey or palette 8192 x 5120 are 41.9 MB delivered; the fax
    // pages, four across (9812 pixels, 1227 bytes a row) and 32600 rows
    // down, are 40.0 MB. The filter takes images of at most 32752 rows.
    uint32_t w = 4096 / divisor, h = 3414 / divisor;
    uint32_t gw = 8192 / divisor, gh = 5120 / divisor;
    uint32_t fw = 4 * (pageWidth ? pageWidth : 2453), fh = 32600 / divisor;
    h &= ~1u;  // whole YCbCr data units
    return {
        {"none rgb strips", 1, 3, 1, false, false, false, false, w, h},
        {"packbits rgb", 32773, 3, 1, false, false, false, false, w, h},
        {"packbits grey", 32773, 1, 1, false, false, false, false, gw, gh},
        {"lzw rgb", 5, 3, 1, false, false, false, false, w, h},
        {"lzw rgb planes", 5, 3, 1, true, false, false, false, w, h},
        {"lzw palette", 5, 1, 1, false, false, false, false, gw, gh, true},
        {"lzw pred2 grey", 5, 1, 2, false, false, false, false, gw, gh},
        {"lzw pred2 rgb", 5, 3, 2, false, false, false, false, w, h},
        {"lzw rgb tiles", 5, 3, 1, false, true, false, false, w, h},
        {"none rgb planes", 1, 3, 1, true, false, false, false, w, h},
        {"none ycbcr 2x2", 1, 3, 1, false, false, true, false, w, h},
        // palette, bigTiff, lab, referenceRange
        {"ycbcr 2x2 refbw", 1, 3, 1, false, false, true, false, w, h, false, false, false, true},
        {"none lab", 1, 3, 1, false, false, false, false, w, h, false, false, true},
        {"lzw lab", 5, 3, 1, false, false, false, false, w, h, false, false, true},
        {"jpeg ycbcr strips", 7, 3, 1, false, false, true, false, w, h},
        {"jpeg ycbcr tiles", 7, 3, 1, false, true, true, false, w, h},
        {"ccitt rle (2)", 2, 1, 1, false, false, false, true, fw, fh},
        {"ccitt g3 1d (3)", 3, 1, 1, false, false, false, true, fw, fh},
        {"ccitt g3 2d (3)", 3, 1, 1, false, false, false, true, fw, fh, false, false, false, false, 1},
        {"ccitt g4 (4)", 4, 1, 1, false, false, false, true, fw, fh},
        // BigTIFF: 8-byte offsets and entries, read through the same paths.
        {"bigtiff none rgb strips", 1, 3, 1, false, false, false, false, w, h, false, true},
        {"bigtiff lzw rgb tiles", 5, 3, 1, false, true, false, false, w, h, false, true},
    };
}

Case JpegMemoryCase(uint32_t width, uint32_t height) {
    return {"memory jpeg ycbcr", 7, 3, 1, false, false, true, false, width, height};
}

Case MemoryCase(uint32_t width, uint32_t height) {
    return {"memory lzw rgb", 5, 3, 1, false, false, false, false, width, height};
}

// Counts bytes for one image row, unlike StoredRowBytes: a YCbCr row is counted at full resolution
// with three samples a pixel, and a palette row stays one index byte a pixel.
uint32_t DeliveredRowBytes(const Case& c) {
    return c.fax ? (c.width + 7) / 8 : c.width * c.samples;
}

// Must succeed before a case is written. The warning handler it removes is libtiff's global one,
// so warnings are silenced for the whole process.
bool LoadSources(const std::string& imagesDir) {
    TIFFSetWarningHandler(nullptr);
    if (!photos.empty()) return true;
    // The photographs among the samples (the others are renderings, charts
    // or single pixels).
    const char* names[] = {"ojpeg_chewey_subsamp21_multi_strip.tiff", "rgb-3c-8b.tiff",
                           "ojpeg_zackthecat_subsamp22_single_strip.tiff"};
    // Unreadable photographs are skipped and one is enough. Their order matters, because MosaicRow
    // picks by index: changing the list changes the generated images.
    for (const char* name : names) LoadPhoto(imagesDir + "/" + name);
    if (photos.empty()) {
        std::fprintf(stderr, "bench: no sample photograph readable in %s\n", imagesDir.c_str());
        return false;
    }
    if (!LoadFaxPage(imagesDir + "/testfax4.tiff")) {
        std::fprintf(stderr, "bench: the fax page %s/testfax4.tiff is not readable\n", imagesDir.c_str());
        return false;
    }
    return true;
}

// Returns the path of the case's file, writing it only when it does not exist yet, or an empty
// string on failure. The name carries the size and content version, so "ccitt g3 1d (3)" becomes
// ccitt_g3_1d__3_-9812x32600-v2.tif. An existing file is accepted without being opened.
std::string CachedFile(const Case& c, const std::string& cacheDir) {
    std::string name = c.name;
    for (char& ch : name)
        if (ch == ' ' || ch == '(' || ch == ')') ch = '_';
    char dims[64];
    std::snprintf(dims, sizeof dims, "-%ux%u-%s.tif", c.width, c.height, kContentVersion);
    std::string path = cacheDir + "/" + name + dims;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return path;
    mkdir(cacheDir.c_str(), 0777);
    // Written under a temporary name and renamed when complete, so an interrupted run does not
    // leave a partial file that the stat above would accept.
    std::string temp = path + ".part";
    std::fprintf(stderr, "bench: writing %s\n", path.c_str());
    if (!WriteCase(c, temp) || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return "";
    }
    return path;
}

}  // namespace bench
