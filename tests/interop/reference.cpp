/*
 * Works out the pixels and header values a converted TIFF should give, as a yardstick for tests.
 * ExpectedImage reads the file twice: as plain bytes, from which RawTag takes integers libtiff
 * would hand over as floats, and through a libtiff handle that decodes the chunks. The decoded
 * chunks are laid into one grid per plane, 16-bit and 2-bit samples are brought to 8 and 4 bits,
 * and the grid is then mapped row by row to the delivered layout. Colour goes through the integer
 * formulas here or, for some extended cases, through LibtiffColour, which must be set up before
 * its first pixel.
 */
#include "reference.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "libtiff_colour.h"
#include "libtiff_errors.h"
#include "tiff_builder.h"  // ReadFileBytes

namespace vt::interop {
namespace {

// The values of one tag of directory `index`, read straight from the file
// bytes (libtiff keeps YCbCrCoefficients and the resolutions only as
// floating-point numbers, and the filter works on the stored integers).
// RATIONAL values come as numerator, denominator pairs. Classic TIFF or
// BigTIFF (8-byte counts, offsets and links, 20-byte entries, values inline
// up to 8 bytes).
bool RawTag(const std::vector<uint8_t>& file, uint16_t index, uint16_t tag, std::vector<uint32_t>* values) {
    // Returns false when the directory or tag is not found, or when the type is not SHORT, LONG or
    // RATIONAL. In those cases `values` keeps what it held before, so a caller that reuses one
    // vector has to test the result.
    if (file.size() < 8) return false;
    bool motorola = file[0] == 'M';
    // Reads n bytes in the file's byte order, most significant first in the sum: Intel bytes 2A 00
    // are taken as 00 then 2A and give 42. A read past the end gives 0, which the directory walk
    // below treats as the end of the chain.
    auto un = [&](size_t at, int n) -> uint64_t {
        if (at + n > file.size()) return 0;
        uint64_t v = 0;
        for (int k = 0; k < n; ++k) v = v << 8 | file[at + (motorola ? k : n - 1 - k)];
        return v;
    };
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(un(at, 2)); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(un(at, 4)); };
    const bool big = u16(2) == 43;
    const int field = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    uint64_t dir = un(big ? 8 : 4, field);
    // The link to the next directory lies right behind the entries, so each step needs the entry
    // count of the directory it leaves. A classic directory of 10 entries has its link at 2 + 12 *
    // 10 = 122 bytes from its start.
    for (uint16_t i = 0; i < index && dir != 0 && dir < file.size(); ++i)
        dir = un(dir + countBytes + entryBytes * un(dir, countBytes), field);
    if (dir == 0 || dir >= file.size()) return false;
    uint64_t entries = un(dir, countBytes);
    // The caps on entries and on values bound the work when a damaged file states an enormous
    // count.
    for (uint64_t e = 0; e < entries && e < 4096; ++e) {
        size_t at = dir + countBytes + entryBytes * e;
        if (u16(at) != tag) continue;
        uint32_t type = u16(at + 2);
        uint64_t count = un(at + 4, field);
        uint32_t size = type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 0;
        if (size == 0 || count > 4096) return false;
        // Values that fit the entry's own field stand in it, otherwise the field holds their
        // offset. Three SHORTs take 6 bytes: an offset in classic TIFF with its 4-byte field,
        // inline in BigTIFF with its 8-byte field.
        size_t data = size * count <= uint64_t(field) ? at + 4 + field : un(at + 4 + field, field);
        values->clear();
        for (uint32_t k = 0; k < count; ++k) {
            if (type == 3) values->push_back(u16(data + 2 * k));
            if (type == 4) values->push_back(u32(data + 4 * k));
            if (type == 5) {
                values->push_back(u32(data + 8 * k));
                values->push_back(u32(data + 8 * k + 4));
            }
        }
        return true;
    }
    return false;
}

// Whole part of a numerator and denominator pair, cut to 16 bits: 720000/10000 gives 72. A
// denominator of 0 counts as 1, and a missing pair gives 0.
uint32_t Quotient(const std::vector<uint32_t>& r) {
    if (r.size() < 2) return 0;
    uint32_t d = r[1] == 0 ? 1 : r[1];
    return (r[0] / d) & 0xFFFF;
}

// A right shift would not do here, since it rounds negative values down: -300 / 256 is -1, while
// -300 >> 8 is -2.
int64_t TruncDiv256(int64_t v) {
    return v / 256;
}  // C++ division truncates toward zero

uint8_t Clamp(int64_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// libtiff's colour conversions for L*a*b* (initCIELabConversion) and for
// YCbCr (initYCbCrConversion), set up as its RGBA interface sets them up.
struct LibtiffColour {
    // The byte vectors own the memory and `lab` and `ycbcr` point into them, so a copy of this
    // struct would still point into the original's blocks.
    std::vector<uint8_t> labBlock;    // a TIFFCIELabToRGB
    std::vector<uint8_t> ycbcrBlock;  // a TIFFYCbCrToRGB and its tables
    TIFFCIELabToRGB* lab = nullptr;
    TIFFYCbCrToRGB* ycbcr = nullptr;

    std::string SetUpLab(TIFF* t) {
        float* white = nullptr;
        TIFFGetFieldDefaulted(t, TIFFTAG_WHITEPOINT, &white);
        // Leaves before `lab` is set, so Lab must not be called after a non-empty result.
        if (white[1] == 0.0f) return "WhitePoint y is 0";
        float ref[3];
        test::LibtiffWhite(white[0], white[1], ref);
        labBlock.assign(sizeof(TIFFCIELabToRGB), 0);
        lab = reinterpret_cast<TIFFCIELabToRGB*>(labBlock.data());
        return TIFFCIELabToRGBInit(lab, &test::kLibtiffSrgb, ref) < 0 ? "TIFFCIELabToRGBInit failed" : "";
    }
    // False where libtiff's RGBA interface would refuse the values (the
    // filter then keeps its own conversion).
    bool SetUpYCbCr(TIFF* t) {
        float *luma = nullptr, *reference = nullptr;
        TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
        TIFFGetFieldDefaulted(t, TIFFTAG_REFERENCEBLACKWHITE, &reference);
        // A value that differs from itself is NaN. The green weight must not be 0 because
        // libtiff's set-up divides by it.
        if (luma[0] != luma[0] || luma[1] != luma[1] || luma[1] == 0.0 || luma[2] != luma[2]) return false;
        // The limits keep the values within what a 32-bit integer can hold. The test is written as
        // a negated "inside the range" so that NaN, for which each comparison is false, is refused
        // as well.
        for (int k = 0; k < 6; ++k)
            if (!(reference[k] > static_cast<float>(-0x7FFFFFFF + 128) &&
                  reference[k] < static_cast<float>(0x7FFFFFFF)))
                return false;
        // libtiff places its lookup tables directly behind the struct, starting at its size
        // rounded up to a multiple of sizeof(long). The block must therefore hold the struct and
        // all the tables: one clamping table of 4 * 256 bytes, two of int and three of int32_t,
        // with 64 bytes to spare.
        const size_t head = (sizeof(TIFFYCbCrToRGB) + sizeof(long) - 1) / sizeof(long) * sizeof(long);
        ycbcrBlock.assign(
            head + 4 * 256 * sizeof(TIFFRGBValue) + 2 * 256 * sizeof(int) + 3 * 256 * sizeof(int32_t) + 64, 0);
        ycbcr = reinterpret_cast<TIFFYCbCrToRGB*>(ycbcrBlock.data());
        return TIFFYCbCrToRGBInit(ycbcr, luma, reference) >= 0;
    }
    void Lab(int l, int a, int b, uint8_t rgb[3]) const {
        float x, y, z;
        uint32_t r, g, bl;
        // L* is unsigned but a* and b* are signed bytes, so a stored 246 has to reach libtiff as
        // -10.
        TIFFCIELabToXYZ(lab, static_cast<uint8_t>(l), static_cast<int8_t>(a), static_cast<int8_t>(b), &x, &y, &z);
        TIFFXYZToRGB(lab, x, y, z, &r, &g, &bl);
        rgb[0] = static_cast<uint8_t>(r);
        rgb[1] = static_cast<uint8_t>(g);
        rgb[2] = static_cast<uint8_t>(bl);
    }
    void YCbCr(int y, int cb, int cr, uint8_t rgb[3]) const {
        uint32_t r, g, b;
        TIFFYCbCrtoRGB(ycbcr, static_cast<uint32_t>(y), cb, cr, &r, &g, &b);
        rgb[0] = static_cast<uint8_t>(r);
        rgb[1] = static_cast<uint8_t>(g);
        rgb[2] = static_cast<uint8_t>(b);
    }
};

}  // namespace

YCbCrFactors FactorsFromCoefficients(const uint32_t words[6]) {
    using u128 = unsigned __int128;
    // 128 bits are needed because a product such as nR * dG * 256 of 32-bit words can take 72
    // bits.
    u128 nR = words[0], dR = words[1], nG = words[2], dG = words[3], nB = words[4], dB = words[5];
    // One zero among the six words replaces all three weights, so an absent tag and a fraction
    // with a zero part end up with the same defaults.
    if (!nR || !dR || !nG || !dG || !nB || !dB) {
        nR = 85, dR = 256, nG = 85, dG = 256, nB = 86, dB = 256;
    }
    YCbCrFactors f;
    // Factors are scaled by 256, and each division drops its remainder. The default weights give
    // crToRed 512 - 170 = 342, cbToBlue 512 - 172 = 340, yToGreen 65536 / 85 = 771, redToGreen 256
    // and blueToGreen 259.
    f.crToRed = 512 - static_cast<int64_t>(nR * 512 / dR);
    f.cbToBlue = 512 - static_cast<int64_t>(nB * 512 / dB);
    f.yToGreen = static_cast<int64_t>(dG * 256 / nG);
    f.redToGreen = static_cast<int64_t>(nR * dG * 256 / (dR * nG));
    f.blueToGreen = static_cast<int64_t>(nB * dG * 256 / (dB * nG));
    return f;
}

void YCbCrPixelToRgb(const YCbCrFactors& f, int y, int cb, int cr, uint8_t rgb[3]) {
    // Green is derived from red and blue before they are clamped; clamping first would change it
    // for colours outside the RGB range. With the default factors, y 100, cb 128 and cr 178 give r
    // = 100 + 17100 / 256 = 166, b = 100 and g = (77100 - 42496 - 25900) / 256 = 34.
    int64_t r = y + TruncDiv256(int64_t(cr - 128) * f.crToRed);
    int64_t b = y + TruncDiv256(int64_t(cb - 128) * f.cbToBlue);
    int64_t g = TruncDiv256(int64_t(y) * f.yToGreen - r * f.redToGreen - b * f.blueToGreen);
    rgb[0] = Clamp(r);
    rgb[1] = Clamp(g);
    rgb[2] = Clamp(b);
}

void CmykPixelToRgb(int c, int m, int y, int k, uint8_t rgb[3]) {
    // The product is formed before the one division, so only a single remainder is lost: c 100
    // with k 55 gives 200 * 155 / 255 = 121. A k of 255 gives black whatever the inks.
    rgb[0] = static_cast<uint8_t>((255 - k) * (255 - c) / 255);
    rgb[1] = static_cast<uint8_t>((255 - k) * (255 - m) / 255);
    rgb[2] = static_cast<uint8_t>((255 - k) * (255 - y) / 255);
}

std::string ExpectedImage(const std::string& path, uint16_t index, Expected* out, bool extended) {
    LibtiffErrors errors;

    const std::vector<uint8_t> file = test::ReadFileBytes(path);

    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return "libtiff cannot open " + path + ": " + errors.text();
    // Closes the handle on each return below. Being declared after `errors`, it is destroyed
    // first, so `errors` still exists while TIFFClose runs.
    struct Closer {
        TIFF* t;
        ~Closer() { TIFFClose(t); }
    } closer{t};
    if (!TIFFSetDirectory(t, index)) return "libtiff cannot select the directory: " + errors.text();

    uint32_t width = 0, length = 0;
    uint16_t bits = 1, spp = 1, photometric = 1, planarConfig = 1, compression = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                 compression == COMPRESSION_CCITTFAX4;
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
        // libjpeg turns the stream into RGB, with the upsampling the
        // filter's decoder has too.
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // From here on the image counts as plain RGB, which also keeps the subsampling and the
        // YCbCr factors below from being applied to pixels already converted.
        photometric = PHOTOMETRIC_RGB;
    }

    // Samples that take part in the colour. Any beyond these are extra samples: their planes are
    // not read, and in interleaved data they are stepped over.
    uint16_t colour = photometric == 2 || photometric == 6 || photometric == 8 ? 3 : photometric == 5 ? 4 : 1;
    bool planar = spp > 1 && planarConfig == PLANARCONFIG_SEPARATE;
    bool tiled = TIFFIsTiled(t);
    uint32_t cw, cl;
    if (tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &cw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &cl);
    } else {
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
        cw = width;
        // RowsPerStrip may exceed the image, as its TIFF default of 2^32 - 1 does. Without the
        // minimum, the rounding up for `down` would overflow.
        cl = std::min(rps, length);
    }
    uint16_t H = 1, V = 1;
    if (photometric == PHOTOMETRIC_YCBCR) TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &H, &V);
    bool sub = H != 1 || V != 1;
    uint32_t across = (width + cw - 1) / cw;
    uint32_t down = (length + cl - 1) / cl;
    uint32_t planes = planar ? colour : 1;

    // Each decoded plane over the whole chunk grid, in stored layout.
    std::vector<std::vector<uint8_t>> grid(planes);
    std::vector<uint32_t> gridRowBytes(planes);
    for (uint32_t p = 0; p < planes; ++p) {
        uint32_t rowBytes, rowsPerChunk;
        // True where a stored row stands for V pixel rows: interleaved subsampled data and the two
        // chroma planes, but not a separate luma plane.
        bool unitRows = sub && (!planar || p > 0);
        const uint32_t sampleBytes = bits == 16 ? 2 : 1;
        if (sub && !planar) {
            // Interleaved subsampled data come in units of H * V luma samples followed by one Cb
            // and one Cr. A 16-pixel chunk at 2 by 2 holds 8 units of 6 samples in a row, which
            // covers two pixel rows.
            rowBytes = cw / H * (H * V + 2) * sampleBytes;
            rowsPerChunk = cl / V;
        } else if (unitRows) {
            rowBytes = cw / H * sampleBytes;
            rowsPerChunk = cl / V;
        } else {
            rowBytes = (cw * (planar ? 1 : spp) * bits + 7) / 8;
            rowsPerChunk = cl;
        }
        gridRowBytes[p] = rowBytes * across;
        grid[p].assign(size_t(gridRowBytes[p]) * rowsPerChunk * down, 0);
        for (uint32_t r = 0; r < down; ++r) {
            for (uint32_t c = 0; c < across; ++c) {
                uint32_t rows = rowsPerChunk;
                // The last strip holds just the rows that remain, while tiles are stored at full
                // size with padding. With V 2, 7 remaining pixel rows make (7 + 1) / 2 = 4 stored
                // rows.
                if (!tiled && r == down - 1) rows = (length - r * cl + (unitRows ? V - 1 : 0)) / (unitRows ? V : 1);
                tmsize_t want = tmsize_t(rows) * rowBytes;
                std::vector<uint8_t> chunk(static_cast<size_t>(want));
                // Separate planes store all chunks of one plane before those of the next. With 3
                // across and 2 down, plane 1, row 1, column 2 is chunk (2 + 1) * 3 + 2 = 11.
                uint32_t chunkIndex = (p * down + r) * across + c;
                tmsize_t got = tiled ? TIFFReadEncodedTile(t, chunkIndex, chunk.data(), want)
                                     : TIFFReadEncodedStrip(t, chunkIndex, chunk.data(), want);
                if (got != want)
                    return "libtiff decoded " + std::to_string(got) + " of " + std::to_string(want) +
                           " bytes of chunk " + std::to_string(chunkIndex) + ": " + errors.text();
                for (uint32_t k = 0; k < rows; ++k)
                    std::copy_n(chunk.data() + size_t(k) * rowBytes, rowBytes,
                                grid[p].data() + size_t(r * rowsPerChunk + k) * gridRowBytes[p] + size_t(c) * rowBytes);
            }
        }
    }

    // Extended decoding: 16-bit samples are delivered as their high bytes,
    // 2-bit ones as 4-bit (grey values times 5, palette indices as they are).
    const uint16_t fileBits = bits;
    if (bits == 16) {
        for (uint32_t p = 0; p < planes; ++p) {
            std::vector<uint8_t> narrow(grid[p].size() / 2);
            for (size_t i = 0; i < narrow.size(); ++i) {
                uint16_t sample;
                std::memcpy(&sample, grid[p].data() + 2 * i, 2);  // libtiff gives the host's order
                narrow[i] = static_cast<uint8_t>(sample >> 8);
            }
            grid[p] = std::move(narrow);
            gridRowBytes[p] /= 2;
        }
        // The code below now sees 8-bit samples; `fileBits` keeps the stored depth for the header
        // value and the colour map.
        bits = 8;
    } else if (bits == 2) {
        // Each chunk row starts on a byte boundary, so samples are located per chunk and not by
        // one running bit position. A chunk 37 pixels wide takes 10 bytes at 2 bits and 19 at 4
        // bits.
        const uint32_t fileChunkRow = (cw * 2 + 7) / 8, chunkRow = (cw * 4 + 7) / 8;
        const uint32_t factor = photometric == PHOTOMETRIC_PALETTE ? 1 : 5;
        const size_t rows = grid[0].size() / gridRowBytes[0];
        std::vector<uint8_t> wide(rows * chunkRow * across, 0);
        for (size_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < across * cw; ++x) {
                const uint32_t c = x / cw, i = x % cw;
                const uint8_t in = grid[0][y * gridRowBytes[0] + c * fileChunkRow + i / 4];
                // The first pixel sits in the highest bits. A grey byte E4 holds 3, 2, 1, 0, which
                // become 15, 10, 5, 0 and are stored as FA 50.
                const uint32_t value = (in >> (6 - 2 * (i % 4)) & 3) * factor;
                wide[(y * across + c) * chunkRow + i / 2] |= static_cast<uint8_t>(value << (i % 2 ? 0 : 4));
            }
        grid[0] = std::move(wide);
        gridRowBytes[0] = chunkRow * across;
        bits = 4;
    }

    Expected e;
    e.width = width;
    e.height = length;
    e.imageType = photometric == 0 || photometric == 1 || photometric == 4 ? 0 : photometric == 3 ? 2 : 3;
    e.bitsPerPixel = colour == 4 ? 24 : bits * colour;
    uint32_t outWidth = across * cw;
    // Rounded up to whole bytes per chunk and then multiplied, because chunk rows are joined at
    // byte boundaries. The padding to the right of the last tile column is part of the row.
    e.rowBytes = across * ((e.bitsPerPixel * cw + 7) / 8);
    e.storedBitsPerPixel = static_cast<uint16_t>(fileBits * spp);
    std::vector<uint32_t> raw;
    if (RawTag(file, index, 282, &raw)) e.xResolution = Quotient(raw);
    if (RawTag(file, index, 283, &raw)) e.yResolution = Quotient(raw);
    if (RawTag(file, index, 296, &raw) && !raw.empty() && raw[0] >= 1 && raw[0] <= 3)
        e.resolutionUnit = static_cast<uint16_t>(raw[0]);

    if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red, *green, *blue;
        if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue)) return "no ColorMap";
        e.palette.assign(768, 0);
        // checkcmap of tif_getimage.c: 16-bit when any entry reaches 256.
        int shift = 0;
        // The map has one entry for each value of the stored depth, hence `fileBits`: for a 2-bit
        // file `bits` is 4 by now and would run past its 4 entries. Palette bytes beyond the map
        // stay 0.
        for (uint32_t i = 0; i < (1u << fileBits); ++i)
            if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) shift = 8;
        for (uint32_t i = 0; i < (1u << fileBits); ++i) {
            e.palette[i] = static_cast<uint8_t>(red[i] >> shift);
            e.palette[256 + i] = static_cast<uint8_t>(green[i] >> shift);
            e.palette[512 + i] = static_cast<uint8_t>(blue[i] >> shift);
        }
    }

    YCbCrFactors factors{};
    if (photometric == PHOTOMETRIC_YCBCR) {
        uint32_t words[6] = {0, 0, 0, 0, 0, 0};
        if (RawTag(file, index, 529, &raw) && raw.size() == 6) std::copy(raw.begin(), raw.end(), words);
        factors = FactorsFromCoefficients(words);
    }
    LibtiffColour convert;
    bool ycbcrRange = false;
    if (extended && photometric == PHOTOMETRIC_CIELAB) {
        const std::string problem = convert.SetUpLab(t);
        if (!problem.empty()) return problem;
    }
    // RawTag serves here to test that the tag is present, since TIFFGetFieldDefaulted in
    // SetUpYCbCr supplies values even without it. When the set-up is refused, the integer factors
    // are used.
    if (extended && photometric == PHOTOMETRIC_YCBCR && RawTag(file, index, 532, &raw))
        ycbcrRange = convert.SetUpYCbCr(t);

    e.rows.assign(size_t(e.rowBytes) * length, 0);
    // Stops at the image length, so padding rows at the foot of the last tiles are dropped, unlike
    // the padding columns.
    for (uint32_t y = 0; y < length; ++y) {
        uint8_t* row = e.rows.data() + size_t(y) * e.rowBytes;
        if (bits < 8) {
            // One sample per pixel (extra samples need 8 bits): the decoded
            // chunk rows side by side. CCITT data come from libtiff with 1
            // for black whatever the photometric; the filter gives black as 0.
            const uint8_t* g = grid[0].data() + size_t(y) * gridRowBytes[0];
            bool invert = photometric == PHOTOMETRIC_MINISWHITE || ccitt;
            for (uint32_t b = 0; b < e.rowBytes; ++b) row[b] = invert ? static_cast<uint8_t>(~g[b]) : g[b];
            continue;
        }
        for (uint32_t x = 0; x < outWidth; ++x) {
            int s[4] = {0, 0, 0, 0};
            if (sub && !planar) {
                // At 2 by 2, pixel x 5, y 3 lies in unit 2 of unit row 1, at byte 12 of that row.
                // Its luma is sample 1 * 2 + 1 = 3 of the unit, and Cb and Cr are samples 4 and 5,
                // shared by all four pixels.
                const uint8_t* unit = grid[0].data() + size_t(y / V) * gridRowBytes[0] + size_t(x / H) * (H * V + 2);
                s[0] = unit[(y % V) * H + x % H];
                s[1] = unit[H * V];
                s[2] = unit[H * V + 1];
            } else if (sub) {
                s[0] = grid[0][size_t(y) * gridRowBytes[0] + x];
                s[1] = grid[1][size_t(y / V) * gridRowBytes[1] + x / H];
                s[2] = grid[2][size_t(y / V) * gridRowBytes[2] + x / H];
            } else {
                for (uint32_t k = 0; k < colour; ++k)
                    s[k] = planar ? grid[k][size_t(y) * gridRowBytes[k] + x]
                                  : grid[0][size_t(y) * gridRowBytes[0] + size_t(x) * spp + k];
            }
            switch (photometric) {
                case PHOTOMETRIC_MINISWHITE: row[x] = static_cast<uint8_t>(255 - s[0]); break;
                case PHOTOMETRIC_RGB:
                    row[3 * x] = static_cast<uint8_t>(s[0]);
                    row[3 * x + 1] = static_cast<uint8_t>(s[1]);
                    row[3 * x + 2] = static_cast<uint8_t>(s[2]);
                    break;
                case PHOTOMETRIC_SEPARATED: CmykPixelToRgb(s[0], s[1], s[2], s[3], row + 3 * x); break;
                case PHOTOMETRIC_YCBCR:
                    if (ycbcrRange) convert.YCbCr(s[0], s[1], s[2], row + 3 * x);
                    else YCbCrPixelToRgb(factors, s[0], s[1], s[2], row + 3 * x);
                    break;
                case PHOTOMETRIC_CIELAB:
                    // Standard decoding delivers the three stored L*a*b* samples unconverted, as
                    // the lines after this branch do.
                    if (extended) {
                        convert.Lab(s[0], s[1], s[2], row + 3 * x);
                        break;
                    }
                    row[3 * x] = static_cast<uint8_t>(s[0]);
                    row[3 * x + 1] = static_cast<uint8_t>(s[1]);
                    row[3 * x + 2] = static_cast<uint8_t>(s[2]);
                    break;
                default: row[x] = static_cast<uint8_t>(s[0]); break;
            }
        }
    }
    *out = std::move(e);
    return "";
}

}  // namespace vt::interop
