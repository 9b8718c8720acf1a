/*
 * Describes TIFF images as Layout values, writes any of them to disk with reproducible pixels, and
 * does the same for small files that a reader is expected to refuse. The list functions fill in
 * Layouts and pass most of them to Add, which names them and gives each a seed; WriteLayout then
 * sets the fields, has ChunkBytes compute each chunk from that seed and hands the bytes to
 * libtiff. Where libtiff cannot make what is wanted, the LZW is coded here and stored raw, or the
 * closed file's directory is patched afterwards. Refusals come from one table that pairs an
 * expected outcome with its writer, so Refusals and WriteRefusal agree on names. Functions that
 * write a file return an empty string on success and a message otherwise.
 */
#include "matrix.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "full_table_lzw.h"
#include "libtiff_errors.h"
#include "old_style_lzw.h"
#include "pixels/codecs.h"
#include "tiff_builder.h"

namespace vt::interop {

// Gives the samples a photometric uses for colour itself, so that SetCommonFields can count what
// is left as extra samples. CMYK (5) has four, RGB, YCbCr and L*a*b* three, and the rest one: a
// two-sample grey image therefore has one extra.
uint16_t Layout::colorSamples() const {
    switch (photometric) {
        case 2:
        case 6:
        case 8: return 3;
        case 5: return 4;
        default: return 1;
    }
}

namespace {

// ---- Content: gradients with noise, so that a misplaced byte shows.

uint32_t Hash(uint32_t x, uint32_t y, uint32_t s, uint32_t seed) {
    // Depends on nothing but its arguments, so the same layout yields the same pixels on each run
    // and a reader's output can be compared with a fresh computation. The offsets on y and s keep
    // their terms from vanishing at index 0. Unsigned arithmetic wraps by definition, so the
    // overflow is harmless.
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ (s + 1) * 0xC2B2AE3Du ^ seed * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Sample s of the pixel at (x, y) on the chunk grid, below 2^bits.
uint32_t Sample(const Layout& l, uint32_t x, uint32_t y, uint32_t s) {
    uint32_t noise = Hash(x, y, s, l.seed);
    if (l.bits == 1) {
        if (l.longWhiteRuns && y % 2 == 1) {
            // A single black run somewhere in a white row: white runs of
            // up to the whole width, make-up codes included.
            uint32_t a = Hash(0, y, 0, l.seed) % (l.width + 1);
            // The run is 0 to 63 pixels long and may start at the width itself, so some rows are
            // wholly white. An end past the right edge needs no clipping, because each pixel only
            // asks whether it lies between a and b.
            uint32_t b = a + Hash(1, y, 0, l.seed) % 64;
            return x >= a && x < b ? 1 : 0;
        }
        // Slanted stripes, one band in three black, whose width changes with the row from 2 to 10.
        // In row 0 the period is 2, so pixels 0 and 1 are black, 2 to 5 white, 6 and 7 black
        // again, before the noise below flips about one in 17.
        uint32_t period = 2 + (y % 9);
        uint32_t v = ((x + y * 3) / period) % 3 == 0 ? 1 : 0;
        if (noise % 17 == 0) v ^= 1;
        return v;
    }
    // The gradient divides by w - 1, so an image one pixel wide is treated as two wide to avoid
    // dividing by zero.
    uint32_t w = l.width > 1 ? l.width : 2;
    // The mask lets the gradient wrap instead of saturating. Pixels past the image's right or
    // bottom edge, which fill up tiles, go through the same formula and so hold varied values
    // rather than zeros.
    uint32_t v = (x * 255 / (w - 1) + y * 5 + s * 67 + noise % 40) & 0xFF;
    // 16 bits: the gradient in the high byte, noise in the low one, which
    // the filter drops but Predictor 2 carries from.
    if (l.bits == 16) return v << 8 | (noise >> 8 & 0xFF);
    // Narrow samples keep the top bits of the 8-bit value: 0xB7 becomes 0xB at 4 bits and 2 at 2
    // bits. The result is thus below 2^bits, which PutBits relies on.
    return l.bits >= 8 ? v : v >> (8 - l.bits);
}

// The multiplier 53 is odd, so the 256 indices of one table get 256 different high bytes. High and
// low byte of an entry can't be equal either, as their difference modulo 256 is 40i + 90·table +
// 7, which is odd. Entry 1 of table 0 is 0x3C0D.
uint16_t ColorMapEntry(uint32_t i, uint32_t table) {
    // Distinct high bytes, and low bytes that differ from them.
    return static_cast<uint16_t>(((i * 53 + table * 91 + 7) & 0xFF) << 8 | ((i * 13 + table) & 0xFF));
}

// A strip is treated as a chunk as wide as the image, so strips and tiles share the same loops and
// a strip layout simply has one column.
uint32_t ChunkWidth(const Layout& l) {
    return l.tiled() ? l.tileWidth : l.width;
}
// A rowsPerStrip of 0, or one beyond the image, means a single strip and is reduced to the image
// length. SetCommonFields stores this reduced value, so the tag and the chunks written agree.
uint32_t ChunkLength(const Layout& l) {
    if (l.tiled()) return l.tileLength;
    return l.rowsPerStrip == 0 || l.rowsPerStrip > l.length ? l.length : l.rowsPerStrip;
}

// Stores one sample at a sample index, not a byte or pixel index. For widths below 8 it ORs into
// the row, so the row must start zeroed, each index be written once and the value fit in its bits.
void PutBits(std::vector<uint8_t>& row, uint32_t index, uint32_t bits, uint32_t value) {
    if (bits == 8) {
        row[index] = static_cast<uint8_t>(value);
        return;
    }
    if (bits == 16) {  // in the host's byte order, as libtiff takes 16-bit samples
        const uint16_t sample = static_cast<uint16_t>(value);
        std::memcpy(&row[2 * index], &sample, 2);
        return;
    }
    uint32_t bit = index * bits;
    // The first sample takes the high bits. With 4 bits, index 2 starts at bit 8 and is shifted
    // left by 4 into byte 1, and index 3 starts at bit 12 and is not shifted. Widths of 1, 2 and 4
    // divide 8, so no sample crosses a byte boundary.
    row[bit / 8] |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
}

// The decoded bytes of one chunk of one plane, `rows` rows of the grid from
// row y0 and chunk column c: what libtiff is handed to encode.
std::vector<uint8_t> ChunkBytes(const Layout& l, uint32_t plane, uint32_t y0, uint32_t c, uint32_t rows) {
    // The column is turned into a pixel position on the chunk grid, not clipped to the image. A
    // tile that hangs over the right edge is therefore filled completely, as an encoder needs it.
    uint32_t cw = ChunkWidth(l);
    uint32_t x0 = c * cw;
    std::vector<uint8_t> out;
    // A subsampled sample of 8 or 16 bits, the latter in the host's order.
    auto push = [&](uint32_t value) {
        if (l.bits != 16) {
            out.push_back(static_cast<uint8_t>(value));
            return;
        }
        const uint16_t sample = static_cast<uint16_t>(value);
        uint8_t bytes[2];
        std::memcpy(bytes, &sample, 2);
        out.insert(out.end(), bytes, bytes + 2);
    };
    // Chunky subsampled data is a sequence of units, not of pixels: first the H × V luma samples
    // row by row, then one Cb and one Cr. A 2 × 2 unit so holds six samples, Y Y Y Y Cb Cr.
    if (l.subsampled() && !l.planar) {
        uint32_t H = l.subH, V = l.subV;
        for (uint32_t ur = 0; ur < rows / V; ++ur) {
            for (uint32_t u = 0; u < cw / H; ++u) {
                uint32_t ux = x0 + u * H, uy = y0 + ur * V;
                for (uint32_t j = 0; j < V; ++j)
                    for (uint32_t i = 0; i < H; ++i) push(Sample(l, ux + i, uy + j, 0));
                // Both chroma samples are taken at the unit's top left pixel, not averaged. The
                // planar branch below uses the same position, so the two arrangements of one seed
                // hold equal chroma.
                push(Sample(l, ux, uy, 1));
                push(Sample(l, ux, uy, 2));
            }
        }
        return out;
    }
    // Only the chroma planes shrink, to one sample per unit. Plane 0 falls through to the general
    // loop and is written at full resolution.
    if (l.subsampled() && l.planar && (plane == 1 || plane == 2)) {
        for (uint32_t ur = 0; ur < rows / l.subV; ++ur)
            for (uint32_t u = 0; u < cw / l.subH; ++u) push(Sample(l, x0 + u * l.subH, y0 + ur * l.subV, plane));
        return out;
    }
    uint32_t perPixel = l.planar ? 1 : l.samples;
    // Each row starts on a byte boundary, so its bits are rounded up: 37 pixels of 4 bits are 148
    // bits and take 19 bytes. The unused bits at the end stay zero, since every row starts out
    // zeroed.
    uint32_t rowBytes = (cw * perPixel * l.bits + 7) / 8;
    for (uint32_t r = 0; r < rows; ++r) {
        std::vector<uint8_t> row(rowBytes, 0);
        // With separate planes the plane number stands in for the sample number, so a pixel gets
        // the same values whether its samples lie together or apart.
        for (uint32_t x = 0; x < cw; ++x)
            for (uint32_t s = 0; s < perPixel; ++s)
                PutBits(row, x * perPixel + s, l.bits, Sample(l, x0 + x, y0 + r, l.planar ? plane : s));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Order matters here. Compression must come before Predictor, the quality settings and the fax
// mode, because libtiff knows those tags only once their codec is chosen. BitsPerSample must come
// before ColorMap, because libtiff takes the length of the three tables from it.
void SetCommonFields(TIFF* t, const Layout& l) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.length);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (l.fillOrder != 1) TIFFSetField(t, TIFFTAG_FILLORDER, l.fillOrder);
    const bool deflate = l.compression == COMPRESSION_ADOBE_DEFLATE || l.compression == COMPRESSION_DEFLATE;
    // The Predictor tag belongs to the LZW and Deflate codecs, so for other compressions the
    // layout's value is passed over. The value 1 is the default and is left out.
    if ((l.compression == COMPRESSION_LZW || deflate) && l.predictor != 1)
        TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
    // A negative quality leaves zlib's default level in force. Zero is a real setting, which makes
    // stored blocks, so the test must include it.
    if (deflate && l.zipQuality >= 0) TIFFSetField(t, TIFFTAG_ZIPQUALITY, l.zipQuality);
    // JPEG: libtiff's JPEGTables with abbreviated chunk streams; YCbCr is
    // given as the raw subsampled units, which libjpeg codes as they are.
    if (l.compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    if (l.compression == COMPRESSION_CCITTFAX3) {
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, l.t4Options);
        // FaxMode steers the encoder and is not written to the file; a reader has to notice by
        // itself that the end-of-line codes are absent.
        if (!l.eols) TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_NOEOL);
    }
    // The subtraction wraps when a layout has fewer samples than its photometric needs: one sample
    // under RGB would give 65534 extras. The second comparison in the next test keeps such a value
    // from being used.
    uint16_t extra = static_cast<uint16_t>(l.samples - l.colorSamples());
    if (extra > 0 && l.samples > l.colorSamples()) {
        std::vector<uint16_t> kinds(extra, EXTRASAMPLE_UNSPECIFIED);
        // The first extra sample is declared premultiplied alpha and the others unspecified, so an
        // image with two extras shows both kinds.
        kinds[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, extra, kinds.data());
    }
    if (l.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, l.subH, l.subV);
        // Coefficients 1 stores the BT.601 weights and 2 the BT.709 ones. With 0 the tag is left
        // out and the reader must use its default.
        if (l.coefficients == 1) {
            float c[3] = {0.299f, 0.587f, 0.114f};
            TIFFSetField(t, TIFFTAG_YCBCRCOEFFICIENTS, c);
        } else if (l.coefficients == 2) {
            float c[3] = {0.2126f, 0.7152f, 0.0722f};
            TIFFSetField(t, TIFFTAG_YCBCRCOEFFICIENTS, c);
        }
        if (l.referenceBlackWhite) {
            // Pairs of black and white codes for Y, Cb and Cr: luma runs from 16 to 235, and
            // chroma is centred on 128 with 240 as its full value.
            float r[6] = {16, 235, 128, 240, 128, 240};
            TIFFSetField(t, TIFFTAG_REFERENCEBLACKWHITE, r);
        }
    }
    // Chromaticity of the D65 white, stored only when asked for; without the tag a reader has to
    // assume a white point.
    if (l.photometric == PHOTOMETRIC_CIELAB && l.whitePoint) {
        float white[2] = {0.3127f, 0.3290f};
        TIFFSetField(t, TIFFTAG_WHITEPOINT, white);
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        // A colour map has one entry per possible sample value in each of three tables, so 4-bit
        // samples need 16 and 8-bit ones 256. A small map keeps only the high byte, which makes
        // every entry less than 256.
        uint32_t n = 1u << l.bits;
        std::vector<uint16_t> maps[3];
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < n; ++i)
                maps[k].push_back(l.smallColorMap ? ColorMapEntry(i, k) >> 8 : ColorMapEntry(i, k));
        TIFFSetField(t, TIFFTAG_COLORMAP, maps[0].data(), maps[1].data(), maps[2].data());
    }
    if (l.tiled()) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tileLength);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ChunkLength(l));
    }
}

// Refusals are written as BigTIFF while this is set (WriteRefusal).
bool writeRefusalsBig = false;

// The letters of the mode choose the file: b or l after the w sets big- or little-endian order,
// and 8 makes a BigTIFF. Samples are handed over in the host's order either way, and libtiff swaps
// 16-bit ones where needed.
TIFF* Open(const std::string& path, bool motorola, bool big) {
    return TIFFOpen(path.c_str(), big ? (motorola ? "wb8" : "wl8") : (motorola ? "wb" : "wl"));
}

// ---- The matrix.

struct Kind {
    // The tables below fill this by position, so the order of the members must match them: name,
    // photometric, bits, samples.
    const char* name;
    uint16_t photometric, bits, samples;
};

// clang-format off
const Kind kKinds[] = {
    {"bilevel-black0", 1, 1, 1}, {"bilevel-white0", 0, 1, 1}, {"grey4-black0", 1, 4, 1},
    {"grey4-white0", 0, 4, 1},   {"grey8-black0", 1, 8, 1},   {"grey8-white0", 0, 8, 1},
    {"palette1", 3, 1, 1},       {"palette4", 3, 4, 1},       {"palette8", 3, 8, 1},
    {"mask1", 4, 1, 1},          {"grey8-alpha", 1, 8, 2},    {"rgb", 2, 8, 3},
    {"rgb-extra1", 2, 8, 4},     {"rgb-extra2", 2, 8, 5},     {"cmyk", 5, 8, 4},
    {"cmyk-extra1", 5, 8, 5},    {"ycbcr11", 6, 8, 3},
};
// clang-format on

const char* CompressionName(const Layout& l) {
    // The name goes into the layout's own name, so ways of coding that share a tag value are kept
    // apart: Compression 5 alone has six names, by who codes it and whether it is differenced.
    switch (l.compression) {
        case 1: return "none";
        case 32773: return "packbits";
        case 5:
            if (l.oldStyleLzw) return l.predictor == 2 ? "lzwoldpred" : "lzwold";
            if (l.fullTableLzw) return l.predictor == 2 ? "lzwfullpred" : "lzwfull";
            return l.predictor == 2 ? "lzwpred" : "lzw";
        case 2: return "rle";
        case 3: return (l.t4Options & GROUP3OPT_2DENCODING) ? "t4-2d" : "t4";
        case 4: return "t6";
        case 8:
        case 32946: {
            static const char* const names[2][2] = {{"deflate", "deflatepred"}, {"zip", "zippred"}};
            // The two comparisons serve as indices 0 or 1: Compression 32946 with Predictor 2
            // picks names[1][1], "zippred".
            return names[l.compression == 32946][l.predictor == 2];
        }
        case 7: return "jpeg";
        default: return "other";
    }
}

// Puts the properties that set layouts apart into a readable name. An RGB image of 101 × 67 in LZW
// with differencing, strips of 7 rows and little-endian order is
// "rgb-lzwpred-chunky-rps7-101x67-ii".
std::string Describe(const Layout& l, const std::string& kind) {
    char text[200];
    std::string chunks;
    // A strip layout is named by its real strip height, so a rowsPerStrip of 0 on 23 rows reads
    // "rps23". Tiles are named by width and length.
    if (l.tiled()) chunks = "tile" + std::to_string(l.tileWidth) + "x" + std::to_string(l.tileLength);
    else chunks = "rps" + std::to_string(ChunkLength(l));
    if (l.tilesUnderStripTags) chunks += "-as-strips";
    if (l.zipQuality >= 0) chunks += "-q" + std::to_string(l.zipQuality);
    if (l.storedRowsPerStrip != 0) chunks += "-stored" + std::to_string(l.storedRowsPerStrip);
    std::string options = l.whitePoint ? "-d65" : "";
    if (l.smallColorMap) options += "-cmap8";
    std::snprintf(text, sizeof text, "%s%s-%s-%s-%s-%ux%u-%s", kind.c_str(), options.c_str(), CompressionName(l),
                  l.planar ? "planar" : "chunky", chunks.c_str(), l.width, l.length, l.motorola ? "mm" : "ii");
    return text;
}

// Takes the layout by value, so callers can go on changing theirs and add it again. Not every
// property reaches the name, so a layout whose name is taken gets the current list size as a
// suffix, for example "-40".
void Add(std::vector<Layout>& out, Layout l, const std::string& kind) {
    l.name = Describe(l, kind + (l.fillOrder == 2 ? "-lsb" : ""));
    for (const Layout& other : out)
        if (other.name == l.name) l.name += "-" + std::to_string(out.size());
    // The seed is the 1-based place in the list. Putting a layout in the middle of a list
    // therefore changes the pixels of all that are added after it, and may change their suffixes
    // too.
    l.seed = static_cast<uint32_t>(out.size() + 1);
    out.push_back(l);
}

// Only photometric, bits and samples are taken over; everything else keeps the defaults of Layout
// until the caller sets it.
Layout FromKind(const Kind& k) {
    Layout l;
    l.photometric = k.photometric;
    l.bits = k.bits;
    l.samples = k.samples;
    return l;
}

// The four strip layouts of a kind: strips of one row, of a number of rows
// that does not divide the image, one strip, and strips that divide it.
void SetStripVariant(Layout& l, int variant) {
    // Variants 0 and 2 use 37 × 23, variant 1 uses 101 × 67 and variant 3 uses 53 × 48. So variant
    // 1 has seven strips, the last of 7 rows, and variant 3 exactly six of 8.
    const uint32_t rowsPerStrip[] = {1, 10, 0, 8};
    l.rowsPerStrip = rowsPerStrip[variant];
    l.width = variant == 3 ? 53 : variant % 2 ? 101 : 37;
    l.length = variant == 3 ? 48 : variant % 2 ? 67 : 23;
}

// The three tile layouts of a kind: tiles narrower than the image, wider
// than it, and narrower but taller than a row of them.
void SetTileVariant(Layout& l, int variant) {
    // Variant 0 cuts 101 × 67 into 7 × 5 tiles of 16 × 16, variant 1 puts all of 37 × 23 into one
    // tile of 48 × 32, and variant 2 needs 4 × 2 tiles of 32 × 48.
    l.width = variant == 1 ? 37 : 101;
    l.length = variant == 1 ? 23 : 67;
    l.tileWidth = variant == 0 ? 16 : variant == 1 ? 48 : 32;
    l.tileLength = variant == 0 ? 16 : variant == 1 ? 32 : 48;
}

// Separate planes of a kind of several samples: uncompressed, PackBits, LZW
// and differenced LZW, in one strip, strips of 9 rows and tiles.
void AddPlanarVariants(std::vector<Layout>& out, const Kind& k, int& turn) {
    // One sample has no planes to separate. The early return leaves turn as it was, while the loop
    // advances it in the caller, so the byte order goes on alternating from kind to kind.
    if (k.samples <= 1) return;
    const uint16_t compressions[] = {1, 32773, 5};
    for (int variant = 0; variant < 4; ++variant, ++turn) {
        Layout l = FromKind(k);
        l.planar = true;
        // The remainder only keeps variant 3 inside the table; it would pick uncompressed there,
        // and the block below replaces that with differenced LZW.
        l.compression = compressions[variant % 3];
        if (variant == 3) {
            l.compression = 5;
            l.predictor = 2;
        }
        l.motorola = turn % 2 == 1;
        l.width = variant % 2 ? 101 : 37;
        l.length = variant % 2 ? 67 : 23;
        // Variant 0 is one strip and variant 1 strips of 9 rows. Variant 2 puts 16 × 16 tiles on
        // the small image, and variant 3 puts tiles of 112 × 16, wider than the image, on the
        // large one.
        if (variant < 2) l.rowsPerStrip = variant ? 9 : 0;
        else {
            l.tileWidth = variant == 2 ? 16 : 112;
            l.tileLength = 16;
        }
        Add(out, l, k.name);
    }
}

// The sizes of the fax layouts: rows of thousands of pixels whose long
// white runs take make-up codes, and short rows whose runs shift from row
// to row; one strip, strips of 10, 1 and 7 rows.
struct FaxSize {
    // Filled by position from the table below, where a rowsPerStrip of 0 stands for one strip, as
    // ChunkLength reads it.
    uint32_t width, length, rowsPerStrip;
    bool longWhiteRuns;
};
const FaxSize kFaxSizes[] = {{1850, 40, 0, true}, {101, 67, 10, false}, {37, 23, 1, false}, {2900, 30, 7, true}};

// Sets what a fax coding needs and leaves the size to the caller. Fax coding knows only black and
// white, so the samples are always 1 bit.
Layout FaxLayout(uint16_t photometric, uint16_t compression, uint32_t t4Options, uint16_t fillOrder) {
    Layout l;
    l.photometric = photometric;
    l.bits = 1;
    l.compression = compression;
    l.t4Options = t4Options;
    l.fillOrder = fillOrder;
    return l;
}

// The same with a size from kFaxSizes; longWhiteRuns goes along, because it decides which pattern
// Sample draws on the odd rows.
Layout FaxLayout(uint16_t photometric, uint16_t compression, uint32_t t4Options, uint16_t fillOrder,
                 const FaxSize& size) {
    Layout l = FaxLayout(photometric, compression, t4Options, fillOrder);
    l.width = size.width;
    l.length = size.length;
    l.rowsPerStrip = size.rowsPerStrip;
    l.longWhiteRuns = size.longWhiteRuns;
    return l;
}

// A white-is-zero fax image in tiles narrower than the image.
Layout FaxTiles(uint16_t compression, uint32_t t4Options) {
    // Tiles of 32 × 16 on 101 × 67 give 4 × 5 tiles, with the last column and the last row hanging
    // over the edge.
    Layout l = FaxLayout(0, compression, t4Options, 1);
    l.width = 101;
    l.length = 67;
    l.tileWidth = 32;
    l.tileLength = 16;
    return l;
}

// A chunk's decoded bytes as old-style LZW (or TIFF 6.0 LZW on a table
// that fills), differenced first for Predictor 2 (8-bit samples, each less
// the one a pixel before it).
std::vector<uint8_t> OwnLzwChunk(const Layout& l, std::vector<uint8_t> bytes, uint32_t rows) {
    // The bytes come in by value, so differencing them in place leaves the caller's copy alone.
    // With separate planes the neighbour is one byte back, in chunky data a whole pixel, so that
    // red is compared with red.
    if (l.predictor == 2) {
        const uint32_t step = l.planar ? 1 : l.samples;
        const size_t rowBytes = bytes.size() / rows;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* row = bytes.data() + r * rowBytes;
            // Runs from the end of the row to its start, because each byte needs its left
            // neighbour's original value. The values 10, 12, 15 become 10, 2, 3; from the left,
            // the last would be 15 - 2. The first pixel stays as it is, and differences wrap at 8
            // bits.
            for (size_t i = rowBytes; i-- > step;) row[i] = static_cast<uint8_t>(row[i] - row[i - step]);
        }
    }
    // The full-table form wins when a layout asks for both. Either encoder is told how many codes
    // to go on writing once the table is full.
    if (l.fullTableLzw) return test::EncodeFullTableLzw(bytes, l.fullTableCodes);
    return test::EncodeOldStyleLzw(bytes, l.fullTableCodes);
}

// Rewrites the file's first directory as an early writer of tiles made it:
// TileOffsets and TileByteCounts become StripOffsets and StripByteCounts,
// and a RowsPerStrip entry is added when rowsPerStrip is not 0. The new
// directory goes behind everything else; the values stay where they are.
std::string ListTilesUnderStripTags(const std::string& path, uint32_t rowsPerStrip) {
    std::vector<uint8_t> file = test::ReadFileBytes(path);
    // A classic header has 8 bytes and a BigTIFF header 16, so anything shorter can't be a file
    // worth rewriting. A file that could not be read at all is meant to end here too.
    if (file.size() < 16) return "no file " + path;
    const bool motorola = file[0] == 'M';
    // Assembles a number in the file's own byte order. The positions are not compared with the
    // file's size, so this expects the complete file that WriteLayout has just closed.
    auto get = [&](size_t at, int size) {
        uint64_t v = 0;
        for (int k = 0; k < size; ++k) v |= uint64_t{file[at + k]} << 8 * (motorola ? size - 1 - k : k);
        return v;
    };
    auto put = [&](std::vector<uint8_t>& out, uint64_t v, int size) {
        for (int k = 0; k < size; ++k) out.push_back(static_cast<uint8_t>(v >> 8 * (motorola ? size - 1 - k : k)));
    };
    // Classic TIFF, or BigTIFF: 8-byte counts, offsets and links.
    const bool big = get(2, 2) == 43;
    // A classic entry is tag 2, type 2, count 4 and value 4 bytes, 12 in all. In BigTIFF the count
    // and the value field take 8 each, which makes 20, and the number of entries takes 8 bytes
    // instead of 2.
    const int countSize = big ? 8 : 2, field = big ? 8 : 4, entrySize = big ? 20 : 12;
    const size_t firstAt = big ? 8 : 4;
    const uint64_t dir = get(firstAt, field);
    const uint64_t count = get(dir, countSize);
    struct Entry {
        uint16_t tag;
        std::vector<uint8_t> rest;  // type, count and value field, as stored
    };
    std::vector<Entry> entries;
    for (uint64_t e = 0; e < count; ++e) {
        const size_t at = dir + countSize + entrySize * e;
        uint16_t tag = static_cast<uint16_t>(get(at, 2));
        // 324 and 325 are TileOffsets and TileByteCounts, 273 and 279 StripOffsets and
        // StripByteCounts. TileWidth and TileLength keep their entries, so the file still tells
        // that it holds tiles.
        if (tag == 324) tag = 273;
        if (tag == 325) tag = 279;
        // Everything behind the tag is copied as raw bytes. Offsets in it are counted from the
        // start of the file, so they stay right although the directory moves, and nothing needs
        // decoding.
        entries.push_back({tag, std::vector<uint8_t>(file.begin() + at + 2, file.begin() + at + entrySize)});
    }
    if (rowsPerStrip != 0) {
        std::vector<uint8_t> rest;
        // Type 4 is LONG, with a count of 1. The value lies in the first four bytes of its field
        // in either byte order, so BigTIFF's padding follows it.
        put(rest, 4, 2);
        put(rest, 1, field);
        put(rest, rowsPerStrip, 4);
        if (big) put(rest, 0, 4);
        entries.push_back({278, rest});
    }
    // TIFF wants the entries in ascending order of tag. The renumbered ones, formerly 324 and 325,
    // now belong before 322, and the added 278 stands at the end, so the list has to be sorted
    // again.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // The link to the next directory follows the last entry of the old one, so its place depends
    // on the old count, not on entries.size(), which may be one larger by now.
    const uint64_t next = get(dir + countSize + entrySize * count, field);
    while (file.size() % 2 != 0) file.push_back(0);
    // A directory has to begin at an even offset, hence the padding byte before this position is
    // taken.
    const uint64_t moved = file.size();
    put(file, entries.size(), countSize);
    for (const Entry& e : entries) {
        put(file, e.tag, 2);
        file.insert(file.end(), e.rest.begin(), e.rest.end());
    }
    put(file, next, field);
    std::vector<uint8_t> head;
    // Only the header's link is changed in place. The old directory stays in the file with nothing
    // pointing to it, so no other data moves.
    put(head, moved, field);
    std::copy(head.begin(), head.end(), file.begin() + static_cast<long>(firstAt));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "cannot rewrite " + path;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The file is closed first, whether or not the write succeeded, and a failure to flush at that
    // point counts as a failed rewrite.
    return std::fclose(f) == 0 && written ? "" : "cannot rewrite " + path;
}

// Writes `value` as the RowsPerStrip of the file's first directory, made a
// LONG (one value, so it stays in the entry).
std::string OverwriteRowsPerStrip(const std::string& path, uint32_t value) {
    std::vector<uint8_t> file = test::ReadFileBytes(path);
    if (file.size() < 16) return "no file " + path;
    const bool motorola = file[0] == 'M';
    // The version number is 43 for BigTIFF and 42 for classic TIFF. Its other byte is 0, so
    // looking at both bytes finds it in either byte order.
    const bool big = file[2] == 43 || file[3] == 43;
    auto get = [&](uint64_t at, int size) -> uint64_t {
        // Reading past the end yields 0 instead of failing. A directory offset outside the file
        // thus gives a count of 0 entries, and the function ends with its "no RowsPerStrip"
        // message.
        if (at + size > file.size()) return 0;
        uint64_t v = 0;
        for (int k = 0; k < size; ++k) v |= uint64_t{file[at + k]} << 8 * (motorola ? size - 1 - k : k);
        return v;
    };
    // Classic: 2-byte count, 12-byte entries, 4-byte values; BigTIFF: 8, 20, 8.
    const uint64_t dir = big ? get(8, 8) : get(4, 4);
    const uint64_t entries = get(dir, big ? 8 : 2);
    for (uint64_t e = 0; e < entries; ++e) {
        const uint64_t at = dir + (big ? 8 : 2) + (big ? 20 : 12) * e;
        // An entry that would reach past the end stops the search, so the writes below stay inside
        // the buffer even when the count is too large.
        if (at + (big ? 20 : 12) > file.size()) break;
        if (get(at, 2) != 278) continue;
        // Only the type is written; the count is already 1 for this tag. The four bytes of a LONG
        // are needed because a SHORT, which libtiff may have chosen, can't hold a value such as
        // 0x80000001.
        file[at + 2] = static_cast<uint8_t>(motorola ? 0 : 4);  // a LONG, whatever it was
        file[at + 3] = static_cast<uint8_t>(motorola ? 4 : 0);
        const int valueSize = big ? 8 : 4;
        const uint64_t valueAt = at + (big ? 12 : 8);
        // The whole field is cleared first, so that in BigTIFF the four bytes behind the LONG are
        // zero. The value 0x80000001 then becomes 80 00 00 01 in a big-endian file and 01 00 00 80
        // in a little-endian one.
        for (int k = 0; k < valueSize; ++k) file[valueAt + k] = 0;
        // A LONG lies in the first four bytes of the value field.
        for (int k = 0; k < 4; ++k) file[valueAt + k] = static_cast<uint8_t>(value >> 8 * (motorola ? 3 - k : k));
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return "cannot rewrite " + path;
        const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
        return std::fclose(f) == 0 && written ? "" : "cannot rewrite " + path;
    }
    return "no RowsPerStrip in " + path;
}

}  // namespace

// The counter `turn` runs through nearly the whole function, and its parity picks the byte order,
// so both orders get spread over kinds and variants without doubling the list. The order of the
// blocks is part of the result, since Add takes seeds from it.
std::vector<Layout> AcceptedLayouts(bool full) {
    std::vector<Layout> out;
    const uint16_t compressions[] = {1, 32773, 5};
    // Every kind, every general compression, strips with every kind of
    // RowsPerStrip, both byte orders, both odd sizes.
    int turn = 0;
    for (const Kind& k : kKinds) {
        for (uint16_t c : compressions) {
            for (int variant = 0; variant < 4; ++variant, ++turn) {
                Layout l = FromKind(k);
                l.compression = c;
                l.motorola = turn % 2 == 1;
                SetStripVariant(l, variant);
                Add(out, l, k.name);
            }
            // Differencing is tried here only on 8-bit samples, which is also the size OwnLzwChunk
            // can difference. The counter moves on inside the expression, as this layout lies
            // outside the variant loop.
            if (c == 5 && k.bits == 8) {
                Layout l = FromKind(k);
                l.compression = 5;
                l.predictor = 2;
                l.width = 101;
                l.length = 67;
                l.rowsPerStrip = 7;
                l.motorola = turn++ % 2 == 1;
                Add(out, l, k.name);
            }
        }
        // Tiles narrower and wider than the image.
        for (int variant = 0; variant < 3; ++variant, ++turn) {
            Layout l = FromKind(k);
            // The counter and the variant both grow by one, so the index moves by two: 0, 2, 1.
            // The three tile variants of a kind therefore get three different compressions, and
            // the next kind starts from another one.
            l.compression = compressions[(turn + variant) % 3];
            l.motorola = turn % 2 == 0;
            SetTileVariant(l, variant);
            // Predictor 2 needs LZW, and the rotation above brings LZW to this variant only for
            // some kinds; the others keep their undifferenced form.
            if (variant == 2 && k.bits == 8 && l.compression == 5) l.predictor = 2;
            Add(out, l, k.name);
        }
        // Separate planes, strips and tiles.
        AddPlanarVariants(out, k, turn);
    }

    // CCITT: Compression 2, and one-dimensional T.4 with and without EOLs
    // and fill bits, both fill orders, both photometrics.
    for (uint16_t photometric : {0, 1}) {
        const char* kind = photometric == 0 ? "bilevel-white0" : "bilevel-black0";
        for (uint16_t fill : {1, 2}) {
            for (int variant = 0; variant < 2; ++variant, ++turn) {
                // Compression 2 uses the first two sizes, a single strip of long rows and strips
                // of 10. The T.4 loop below counts from the end of the table, which gives it the
                // 2900-pixel rows and the one-row strips.
                Layout l = FaxLayout(photometric, 2, 0, fill, kFaxSizes[variant]);
                l.motorola = turn % 2 == 1;
                Add(out, l, kind);
            }
            for (bool eols : {true, false}) {
                for (bool fillBits : {false, true}) {
                    if (!eols && fillBits) continue;  // fill bits come only before EOLs
                    for (int variant = 0; variant < 2; ++variant, ++turn) {
                        Layout l = FaxLayout(photometric, 3, fillBits ? GROUP3OPT_FILLBITS : 0, fill,
                                             kFaxSizes[3 - variant]);
                        l.eols = eols;
                        l.motorola = turn % 2 == 0;
                        Add(out, l, std::string(kind) + (eols ? "-eol" : "-noeol") + (fillBits ? "-fill" : ""));
                    }
                }
            }
        }
    }
    {
        // CCITT in tiles, narrower than the image.
        Layout l = FaxTiles(3, GROUP3OPT_FILLBITS);
        Add(out, l, "bilevel-white0-eol-fill");
        // The same tiles again under Compression 2. The T.4 options still in the layout have no
        // effect, since SetCommonFields writes them for Compression 3 only.
        l.compression = 2;
        l.motorola = true;
        Add(out, l, "bilevel-white0");
    }

    // YCbCr with subsampled chroma, data units written raw.
    const uint16_t factors[][2] = {{2, 1}, {2, 2}, {4, 2}, {4, 4}};
    for (const auto& f : factors) {
        for (int variant = 0; variant < 5; ++variant, ++turn) {
            Layout l;
            l.photometric = 6;
            l.bits = 8;
            l.samples = 3;
            l.subH = f[0];
            l.subV = f[1];
            l.motorola = turn % 2 == 1;
            l.coefficients = variant % 3;
            l.referenceBlackWhite = variant == 1;
            // Variants 0, 1 and 3 are uncompressed, 2 is LZW and 4 is PackBits. The coefficients
            // cycle separately through 0, 1, 2, 0, 1, and only variant 1 carries a
            // ReferenceBlackWhite.
            l.compression = variant == 2 ? 5 : variant == 4 ? 32773 : 1;
            switch (variant) {
                case 0:  // strips, RowsPerStrip a multiple of V that does not divide
                case 1:
                    // The width is 22 units and the length 24, whatever the factors. At 2 × 2 that
                    // is 44 × 48 pixels, and strips of 10 rows leave a last strip of 8, still a
                    // whole number of units.
                    l.width = 36 * l.subH / 2 + 4 * l.subH;
                    l.length = 8 * l.subV * 3;
                    l.rowsPerStrip = variant == 0 ? l.subV * 5 : 0;
                    break;
                case 2:  // tiles on an odd-sized image
                    l.width = 101;
                    // Neither 101 nor 67 is a multiple of a factor above 1, but the tile sides
                    // are, so each tile holds whole units and the surplus lies outside the image.
                    l.length = 67;
                    l.tileWidth = 16;
                    l.tileLength = 16;
                    break;
                case 3:  // separate planes, strips
                    l.planar = true;
                    // Nine units down in strips of two units give five strips per plane, the last
                    // one unit high. The width of 40 divides by each of the horizontal factors, 2
                    // and 4.
                    l.width = 40;
                    l.length = l.subV * 9;
                    l.rowsPerStrip = l.subV * 2;
                    break;
                case 4:  // separate planes, tiles
                    l.planar = true;
                    l.width = 101;
                    l.length = 67;
                    l.tileWidth = 32;
                    l.tileLength = 16;
                    break;
            }
            char kind[32];
            std::snprintf(kind, sizeof kind, "ycbcr%u%u-coef%d%s", f[0], f[1], l.coefficients,
                          l.referenceBlackWhite ? "-refbw" : "");
            Add(out, l, kind);
        }
    }
    {
        // The 601 weights with 1 × 1 subsampling and a studio-range
        // ReferenceBlackWhite, in tiles across.
        Layout l;
        l.photometric = 6;
        l.samples = 3;
        l.coefficients = 1;
        l.referenceBlackWhite = true;
        l.compression = 5;
        l.width = 101;
        l.length = 67;
        l.tileWidth = 48;
        l.tileLength = 32;
        Add(out, l, "ycbcr11-coef1-refbw");
    }

    // Files as older writers made them. Tiles listed under the strip tags:
    // uncompressed, PackBits and LZW, chunky and separate planes (one with
    // an extra sample, whose plane is stored and counted too).
    struct Older {
        // The table rows below are matched to these members by position, so a member added or
        // moved here needs the same change in each row.
        const char* kind;
        uint16_t photometric, bits, samples, compression, predictor;
        bool planar, oldStyle, underStripTags;
        // With underStripTags set, rowsPerStrip is no strip height: WriteLayout passes it to
        // ListTilesUnderStripTags, which stores it as a RowsPerStrip entry beside the tiles, or
        // adds none when it is 0. Tile sizes of 0 mean real strips.
        uint32_t width, length, rowsPerStrip, tileWidth, tileLength, fullTableCodes;
    };
    const Older older[] = {
        {"grey8-white0", 0, 8, 1, 1, 1, false, false, true, 800, 607, 256, 256, 256, 1},
        {"grey8-white0", 0, 8, 1, 5, 1, false, false, true, 800, 607, 256, 256, 256, 1},
        {"rgb", 2, 8, 3, 32773, 1, false, false, true, 101, 67, 0, 32, 16, 1},
        {"rgb", 2, 8, 3, 1, 1, true, false, true, 101, 67, 16, 16, 16, 1},
        {"rgb-extra1", 2, 8, 4, 5, 2, true, false, true, 37, 23, 0, 16, 16, 1},
        {"bilevel-black0", 1, 1, 1, 5, 1, false, false, true, 101, 67, 0, 32, 16, 1},
        // Old-style LZW: strips and tiles, chunky and separate planes, with
        // and without differencing; strips whose tables fill and clear, at
        // once or after many codes on the full table.
        {"grey8-black0", 1, 8, 1, 5, 1, false, true, false, 101, 67, 10, 0, 0, 1},
        {"rgb", 2, 8, 3, 5, 2, false, true, false, 101, 67, 7, 0, 0, 1},
        {"rgb", 2, 8, 3, 5, 2, false, true, false, 101, 67, 0, 0, 0, 1},
        {"grey8-black0", 1, 8, 1, 5, 1, false, true, false, 1000, 100, 0, 0, 0, 700},
        {"rgb", 2, 8, 3, 5, 1, true, true, false, 101, 67, 9, 0, 0, 1},
        {"palette8", 3, 8, 1, 5, 2, false, true, false, 101, 67, 0, 16, 16, 1},
        {"bilevel-white0", 0, 1, 1, 5, 1, false, true, false, 101, 67, 0, 32, 16, 1},
        {"rgb", 2, 8, 3, 5, 2, false, true, false, 101, 67, 0, 48, 32, 1},
        // Both: old-style LZW in tiles listed under the strip tags.
        {"rgb", 2, 8, 3, 5, 2, false, true, true, 101, 67, 32, 48, 32, 1},
    };
    for (const Older& o : older) {
        Layout l;
        l.photometric = o.photometric;
        l.bits = o.bits;
        l.samples = o.samples;
        l.compression = o.compression;
        l.predictor = o.predictor;
        l.planar = o.planar;
        l.oldStyleLzw = o.oldStyle;
        l.tilesUnderStripTags = o.underStripTags;
        l.width = o.width;
        l.length = o.length;
        l.rowsPerStrip = o.rowsPerStrip;
        l.tileWidth = o.tileWidth;
        l.tileLength = o.tileLength;
        l.fullTableCodes = o.fullTableCodes;
        l.motorola = turn++ % 2 == 1;
        Add(out, l, o.kind);
    }

    // Colour maps whose 16-bit entries hold 8-bit values: taken as 8-bit.
    for (const Kind& k : kKinds) {
        // Only the 4-bit and 8-bit palettes go on, with 16 and 256 entries. The pixels are
        // ordinary ones; just the map is unusual.
        if (k.photometric != 3 || k.bits == 1) continue;
        Layout l = FromKind(k);
        l.smallColorMap = true;
        l.compression = k.bits == 8 ? 5 : 1;
        l.rowsPerStrip = 5;
        l.motorola = turn++ % 2 == 1;
        Add(out, l, k.name);
    }
    // Separate planes whose RowsPerStrip (0x80000001) disagrees with the 3
    // planes of 13 strips the offsets list: the strip height comes from
    // the count.
    for (uint16_t c : compressions) {
        // Picks its row by position, so a row put before "rgb" in kKinds would silently change the
        // kind while the name stayed.
        Layout l = FromKind(kKinds[11]);  // rgb
        l.planar = true;
        l.compression = c;
        l.width = 37;
        l.length = 26;
        // The file is first written properly with 2 rows per strip, 26 rows giving 13 strips in
        // each plane. WriteLayout then puts the other value over the tag once the file is closed,
        // so the offsets still list 39 strips.
        l.rowsPerStrip = 2;
        l.storedRowsPerStrip = 0x80000001;
        l.motorola = turn++ % 2 == 1;
        Add(out, l, "rgb");
    }

    // Only on request, as these take time and space: the first is 5,778,009 bytes of pixels in 172
    // strips, the last of 6 rows. The second has 12 × 11 tiles.
    if (full) {
        // Several megabytes: LZW with differencing, many strips.
        Layout l;
        l.photometric = 2;
        l.samples = 3;
        l.compression = 5;
        l.predictor = 2;
        l.width = 1601;
        l.length = 1203;
        l.rowsPerStrip = 7;
        Add(out, l, "large-rgb");
        Layout g;
        g.photometric = 1;
        g.compression = 32773;
        g.width = 2999;
        g.length = 1301;
        g.tileWidth = 256;
        g.tileLength = 128;
        g.motorola = true;
        Add(out, g, "large-grey8");
    }
    return out;
}

namespace {

// clang-format off
const Kind kDepthKinds[] = {
    {"grey16-black0", 1, 16, 1}, {"grey16-white0", 0, 16, 1}, {"grey16-alpha", 1, 16, 2},
    {"rgb16", 2, 16, 3},         {"rgb16-extra1", 2, 16, 4},  {"cmyk16", 5, 16, 4},
    {"ycbcr11-16", 6, 16, 3},    {"grey2-black0", 1, 2, 1},   {"grey2-white0", 0, 2, 1},
    {"palette2", 3, 2, 1},
};
// clang-format on

// The compressions the extended layouts are written with: Deflate too once
// the filter reads it.
std::vector<uint16_t> DepthCompressions() {
    std::vector<uint16_t> out = {1, 32773, 5};
    // Asks the filter's own codec table at run time, so the list grows once Deflate has a decoder.
    // A longer list also shifts the places, and with them the seeds, of the layouts that follow.
    const Codec* deflate = CodecFor(Compression::kDeflate);
    if (deflate != nullptr && deflate->decoder != nullptr) out.push_back(COMPRESSION_ADOBE_DEFLATE);
    return out;
}

// Names only the Deflate number that DepthCompressions can return; 32946 would get false here.
bool TakesPredictor(uint16_t compression) {
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE;
}

// Writes one kind in every compression available. `turn` belongs to the caller and carries the
// alternation of byte orders on to the next kind.
void AddDepthKind(std::vector<Layout>& out, const Kind& k, int& turn) {
    const std::vector<uint16_t> compressions = DepthCompressions();
    // Strips of every kind of RowsPerStrip, each in both byte orders.
    for (uint16_t c : compressions) {
        for (int variant = 0; variant < 4; ++variant) {
            Layout l = FromKind(k);
            l.compression = c;
            // The counter moves once per compression here, not once per variant. So a strip
            // variant that is little-endian in one compression is big-endian in the next.
            l.motorola = (variant + turn) % 2 == 1;
            SetStripVariant(l, variant);
            Add(out, l, k.name);
        }
        ++turn;
        // Predictor 2 on the 16-bit values, in both byte orders (small
        // enough to seed the fuzzers whole).
        if (TakesPredictor(c) && k.bits == 16) {
            for (bool motorola : {false, true}) {
                Layout l = FromKind(k);
                l.compression = c;
                l.predictor = 2;
                l.motorola = motorola;
                l.width = 53;
                l.length = 37;
                l.rowsPerStrip = 7;
                Add(out, l, k.name);
            }
        }
    }
    // Tiles narrower and wider than the image.
    for (int variant = 0; variant < 3; ++variant, ++turn) {
        Layout l = FromKind(k);
        // With three compressions the three variants reach all of them. With four, a step of two
        // reaches only two, for example 0, 2, 0, and it depends on the kind's starting count
        // which.
        l.compression = compressions[(turn + variant) % compressions.size()];
        l.motorola = turn % 2 == 0;
        SetTileVariant(l, variant);
        // Puts differenced 16-bit samples into tiles for each such kind, whatever compression the
        // rotation gave; LZW has to be set along with the predictor.
        if (variant == 2 && k.bits == 16) {
            l.compression = 5;
            l.predictor = 2;
        }
        Add(out, l, k.name);
    }
    // Separate planes, strips and tiles.
    AddPlanarVariants(out, k, turn);
}

}  // namespace

std::vector<Layout> DepthLayouts() {
    std::vector<Layout> out;
    int turn = 0;
    for (const Kind& k : kDepthKinds) AddDepthKind(out, k, turn);
    // 16-bit YCbCr with subsampled chroma: chunky strips and tiles, planes.
    const uint16_t factors[][2] = {{2, 2}, {4, 2}, {2, 1}};
    for (const auto& f : factors) {
        for (int variant = 0; variant < 4; ++variant, ++turn) {
            Layout l;
            l.photometric = 6;
            l.bits = 16;
            l.samples = 3;
            l.subH = f[0];
            l.subV = f[1];
            l.motorola = turn % 2 == 1;
            l.coefficients = variant % 3;
            // No Predictor 2: libtiff does not write it on subsampled data.
            l.compression = variant == 1 || variant == 2 ? 5 : variant == 3 ? 32773 : 1;
            // The first two variants are chunky and the last two planar, while even ones have
            // strips and the odd one of each pair tiles. Every pairing of plane arrangement and
            // chunk kind so occurs once per pair of factors.
            l.planar = variant >= 2;
            if (variant == 0 || variant == 2) {
                l.width = variant == 0 ? 36 * l.subH / 2 + 4 * l.subH : 40;
                l.length = l.subV * (variant == 0 ? 24 : 9);
                l.rowsPerStrip = l.subV * (variant == 0 ? 5 : 2);
            } else {
                l.width = 101;
                l.length = 67;
                // Sixteen units wide, so a chroma plane's tile is 16 samples across whatever the
                // horizontal factor. At 4 × 2 the luma tile is 64 wide and two tiles cover the 101
                // pixels.
                l.tileWidth = 16 * l.subH;
                l.tileLength = 16;
            }
            char kind[32];
            std::snprintf(kind, sizeof kind, "ycbcr%u%u-16-coef%d", f[0], f[1], l.coefficients);
            Add(out, l, kind);
        }
    }
    return out;
}

std::vector<Layout> JpegLayouts() {
    std::vector<Layout> out;
    // The last member has a default, so the table rows that need no ReferenceBlackWhite can leave
    // it out and only one gives it.
    struct Case {
        const char* kind;
        uint16_t photometric, samples, subH, subV;
        bool planar;
        // A studio-range ReferenceBlackWhite, which libjpeg's conversion
        // to RGB (libtiff's too) leaves aside: JPEG's YCbCr is full range.
        bool referenceBlackWhite = false;
    };
    // clang-format off
    const Case cases[] = {
        {"grey8-black0", 1, 1, 1, 1, false}, {"grey8-white0", 0, 1, 1, 1, false},
        {"rgb", 2, 3, 1, 1, false},          {"rgb-extra1", 2, 4, 1, 1, false},
        {"rgb-planar", 2, 3, 1, 1, true},    {"cmyk", 5, 4, 1, 1, false},
        {"ycbcr11", 6, 3, 1, 1, false},      {"ycbcr21", 6, 3, 2, 1, false},
        {"ycbcr12", 6, 3, 1, 2, false},      {"ycbcr22", 6, 3, 2, 2, false},
        {"ycbcr42", 6, 3, 4, 2, false},      {"ycbcr41", 6, 3, 4, 1, false},
        {"ycbcr22-refbw", 6, 3, 2, 2, false, true},
        {"lab", 8, 3, 1, 1, false},
    };
    // clang-format on
    int turn = 0;
    for (const Case& c : cases) {
        // Strips of several MCU rows (the last one short), one strip, and
        // tiles over an odd-sized image; both byte orders in turn.
        for (int variant = 0; variant < 3; ++variant, ++turn) {
            Layout l;
            l.photometric = c.photometric;
            l.bits = 8;
            l.samples = c.samples;
            l.planar = c.planar;
            l.subH = c.subH;
            l.subV = c.subV;
            l.referenceBlackWhite = c.referenceBlackWhite;
            l.compression = COMPRESSION_JPEG;
            l.motorola = turn % 2 == 1;
            l.width = variant == 1 ? 37 : 101;
            l.length = variant == 1 ? 23 : 75;
            if (variant == 0) l.rowsPerStrip = 32;
            if (variant == 2) {
                // Both sides are whole MCUs for each of the cases: at a horizontal factor of 4 an
                // MCU is 32 pixels wide, and at a vertical factor of 2 it is 16 high, three of
                // them in 48.
                l.tileWidth = 32;
                l.tileLength = 48;
            }
            Add(out, l, c.kind);
        }
    }
    return out;
}

// Thins out DepthLayouts by keeping the first layout of each key. Image size and strip height are
// not in the key, but byte order is, so both orders of a combination survive where the full list
// has them.
std::vector<Layout> DepthWineLayouts() {
    std::vector<Layout> out;
    std::map<std::string, int> seen;
    for (const Layout& l : DepthLayouts()) {
        char key[120];
        std::snprintf(key, sizeof key, "%u/%u/%u/%u/%u/%d/%d/%d/%u/%u", l.photometric, l.bits, l.samples, l.compression,
                      l.predictor, l.planar, l.tiled(), l.motorola, l.subH, l.subV);
        // The count is 0 when a key turns up for the first time. The layout is copied with its
        // name and seed, so it stands for the very same file as in the full list.
        if (seen[key]++ == 0) out.push_back(l);
    }
    return out;
}

std::vector<Layout> TwoDimensionalFaxLayouts(bool full) {
    // Group 4 and two-dimensional T.4 (with and without fill bits), both
    // fill orders, both photometrics, one strip, strips of 1, 7 and 10 rows
    // and tiles; rows of short runs that shift from row to row (every mode)
    // and rows of long white runs (make-up code words, pass modes).
    std::vector<Layout> out;
    int turn = 0;
    struct Coding {
        uint16_t compression;
        uint32_t t4Options;
    };
    // The combination of both options has 2-D coding and fill bits at once. Compression 4 has no
    // T.4 options, so it takes 0.
    const Coding codings[] = {{4, 0}, {3, GROUP3OPT_2DENCODING}, {3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS}};
    for (const Coding& coding : codings) {
        for (uint16_t photometric : {0, 1}) {
            const char* kind = photometric == 0 ? "bilevel-white0" : "bilevel-black0";
            for (uint16_t fill : {1, 2}) {
                for (int variant = 0; variant < 4; ++variant, ++turn) {
                    Layout l = FaxLayout(photometric, coding.compression, coding.t4Options, fill, kFaxSizes[variant]);
                    l.motorola = turn % 2 == 1;
                    Add(out, l, std::string(kind) + (coding.t4Options & GROUP3OPT_FILLBITS ? "-fill" : ""));
                }
            }
        }
        // Added once per coding, outside the loops over photometric and fill order, so tiles come
        // only white-is-zero and in fill order 1.
        Layout t = FaxTiles(coding.compression, coding.t4Options);
        t.motorola = coding.compression == 4;
        Add(out, t, "bilevel-white0-tiles");
    }
    // Rows of 5003 pixels leave bits unused in the last byte, and 1501 rows in strips of 300 end
    // in a strip of a single row.
    if (full) {
        for (const Coding& coding : codings) {
            Layout l = FaxLayout(0, coding.compression, coding.t4Options, 1);
            l.width = 5003;
            l.length = 1501;
            l.rowsPerStrip = 300;
            Add(out, l, "large-bilevel");
        }
    }
    return out;
}

// The layout is not looked at: each one gets the same answer, the number that the "ccitt-t6" and
// "ccitt-t4-2d" rows of the refusal table carry too.
int32_t StandardRefusalOf(const Layout&) {
    return 24;  // RE_CCITT_2D
}

std::vector<Layout> WineLayouts() {
    // The first layout of each group: every kind with every compression,
    // chunky and separate, strips and tiles, every CCITT and YCbCr variant.
    std::vector<Layout> out;
    std::map<std::string, int> seen;
    for (const Layout& l : AcceptedLayouts(false)) {
        char key[160];
        // Byte order, size and strip height are left out on purpose of grouping, so layouts that
        // differ only in those collapse into the first. A property added to Layout has to be added
        // here too, or its variants may drop out.
        std::snprintf(key, sizeof key, "%u/%u/%u/%u/%u/%d/%d/%u/%u/%d/%u/%u/%d/%d/%d/%d/%u", l.photometric, l.bits,
                      l.samples, l.compression, l.predictor, l.planar, l.tiled(), l.fillOrder, l.t4Options, l.eols,
                      l.subH, l.subV, l.coefficients, l.oldStyleLzw, l.tilesUnderStripTags, l.smallColorMap,
                      l.storedRowsPerStrip);
        if (seen[key]++ == 0) out.push_back(l);
    }
    return out;
}

std::vector<Layout> DeflateLayouts() {
    std::vector<Layout> out;
    int turn = 0;
    // Every kind in Deflate under both numbers, with and without
    // differencing where the samples allow it: strips of one row, of a
    // number of rows that does not divide the image and one strip; tiles
    // narrower and wider than the image; separate planes in strips and tiles.
    for (const Kind& k : kKinds) {
        for (uint16_t c : {uint16_t{8}, uint16_t{32946}}) {
            for (uint16_t predictor : {uint16_t{1}, uint16_t{2}}) {
                // SetCommonFields would write the predictor at any depth, so it has to be kept to
                // 8-bit samples here. Kinds of 1 and 4 bits get the plain form only.
                if (predictor == 2 && k.bits != 8) continue;
                for (int variant = 0; variant < 5; ++variant, ++turn) {
                    Layout l = FromKind(k);
                    l.compression = c;
                    l.predictor = predictor;
                    l.motorola = turn % 2 == 1;
                    l.width = 101;
                    l.length = 67;
                    switch (variant) {
                        case 0: l.rowsPerStrip = 1; break;
                        case 1: l.rowsPerStrip = 10; break;
                        case 2:
                            l.width = 37;
                            l.length = 23;
                            l.rowsPerStrip = 0;
                            break;
                        case 3:
                            l.tileWidth = 16;
                            l.tileLength = 16;
                            break;
                        case 4:
                            l.width = 37;
                            l.length = 23;
                            l.tileWidth = 48;
                            l.tileLength = 32;
                            break;
                    }
                    Add(out, l, k.name);
                }
                // Only kinds with several samples have planes. The byte order uses the opposite
                // parity from the loop above, but the same counter.
                if (k.samples > 1) {
                    for (int variant = 0; variant < 2; ++variant, ++turn) {
                        Layout l = FromKind(k);
                        l.compression = c;
                        l.predictor = predictor;
                        l.planar = true;
                        l.motorola = turn % 2 == 0;
                        l.width = 101;
                        l.length = 67;
                        if (variant == 0) l.rowsPerStrip = 9;
                        else {
                            l.tileWidth = 32;
                            l.tileLength = 16;
                        }
                        Add(out, l, k.name);
                    }
                }
            }
        }
    }
    // Subsampled YCbCr, chunky and in planes.
    for (int variant = 0; variant < 3; ++variant, ++turn) {
        Layout l;
        l.photometric = 6;
        l.samples = 3;
        l.subH = 2;
        l.subV = 2;
        l.compression = variant == 1 ? 32946 : 8;
        l.motorola = turn % 2 == 1;
        l.width = 40;
        l.length = 36;
        // Ten rows are five units of two rows, and 36 rows leave a last strip of 6, three units.
        // Variant 2 clears the height again and uses tiles, because 101 × 67 has no whole number
        // of units.
        l.rowsPerStrip = 10;
        if (variant == 1) l.planar = true;
        if (variant == 2) {
            l.width = 101;
            l.length = 67;
            l.rowsPerStrip = 0;
            l.tileWidth = 16;
            l.tileLength = 16;
        }
        Add(out, l, "ycbcr22");
    }
    // Every block type: stored (quality 0), the fastest and the best
    // compression; wide rows that zlib decodes in place and narrow ones it
    // decodes ahead, several megabytes in many strips and in tiles.
    for (int quality : {0, 1, 9}) {
        Layout l;
        l.photometric = 2;
        l.samples = 3;
        l.compression = 8;
        // Differencing goes with quality 1 only, and quality 9 gets a single strip of all 403
        // rows, 1,935,609 bytes, where the other two have 58 strips.
        l.predictor = quality == 1 ? 2 : 1;
        l.zipQuality = quality;
        l.width = 1601;
        l.length = 403;
        l.rowsPerStrip = quality == 9 ? 0 : 7;
        l.motorola = quality == 1;
        Add(out, l, "large-rgb");
    }
    {
        Layout g;
        g.photometric = 1;
        g.compression = 32946;
        g.predictor = 2;
        g.width = 2999;
        g.length = 701;
        g.tileWidth = 256;
        g.tileLength = 128;
        g.motorola = true;
        Add(out, g, "large-grey8");
    }
    return out;
}

std::vector<Layout> WineDeflateLayouts() {
    // One of each compression number, predictor, planar configuration and
    // chunk kind, and the large ones.
    std::vector<Layout> out;
    std::map<std::string, int> seen;
    for (const Layout& l : DeflateLayouts()) {
        char key[80];
        // Photometric and bits are not in the key, so kinds with the same number of samples share
        // one place. The quality is, which keeps the layouts of quality 0, 1 and 9 apart.
        std::snprintf(key, sizeof key, "%u/%u/%u/%d/%d/%u/%d", l.compression, l.predictor, l.samples, l.planar,
                      l.tiled(), l.subH, l.zipQuality);
        if (seen[key]++ == 0) out.push_back(l);
    }
    return out;
}

// Changes only the container and the name of a copied list. The seeds stay, so a BigTIFF holds the
// same pixels as its classic twin and both can be held to one result.
std::vector<Layout> BigTiffLayouts(const std::vector<Layout>& classic) {
    std::vector<Layout> out = classic;
    for (Layout& l : out) {
        l.bigTiff = true;
        l.name += "-big";
    }
    return out;
}

std::vector<Layout> ExtendedLayouts() {
    std::vector<Layout> out;
    int turn = 0;
    const uint16_t compressions[] = {1, 32773, 5};
    // CIE L*a*b*: chunky and separate planes, strips and tiles, with and
    // without WhitePoint, with an extra sample.
    for (int variant = 0; variant < 8; ++variant, ++turn) {
        Layout l;
        l.photometric = 8;
        l.samples = variant == 6 ? 4 : 3;
        l.compression = compressions[variant % 3];
        // Variants 0 to 2 and 6 are chunky, the others planar. Variant 6 is the one with a fourth
        // sample, which SetCommonFields declares as alpha because L*a*b* uses three.
        l.planar = variant >= 3 && variant != 6;
        l.whitePoint = variant % 2 == 1;
        l.motorola = turn % 2 == 1;
        l.width = variant % 2 ? 101 : 37;
        l.length = variant % 2 ? 67 : 23;
        if (variant == 4 || variant == 7) {
            l.tileWidth = 32;
            l.tileLength = 16;
        } else {
            l.rowsPerStrip = variant == 2 ? 0 : 7;
        }
        // The rotation already gives LZW at variant 5, so the predictor is what this adds.
        if (variant == 5) {
            l.compression = 5;
            l.predictor = 2;
        }
        Add(out, l, l.samples == 4 ? "lab-extra1" : "lab");
    }
    // YCbCr: every accepted layout, with and without ReferenceBlackWhite.
    for (const Layout& l : AcceptedLayouts(false))
        if (l.photometric == 6) out.push_back(l);
    // The accepted layouts above were copied with their old names and seeds; those from here on
    // are numbered by their place in this list. The size of 102 × 68 is even both ways, so units
    // of 2 × 2 fit, and strips of 8 rows leave a last one of 4.
    for (int variant = 0; variant < 4; ++variant, ++turn) {
        Layout l;
        l.photometric = 6;
        l.samples = 3;
        l.referenceBlackWhite = true;
        l.coefficients = variant % 3;
        l.subH = variant < 2 ? 1 : 2;
        l.subV = variant < 2 ? 1 : 2;
        l.planar = variant == 1;
        l.compression = compressions[variant % 3];
        l.width = 102;
        l.length = 68;
        l.rowsPerStrip = 8;
        l.motorola = turn % 2 == 1;
        char kind[32];
        std::snprintf(kind, sizeof kind, "ycbcr%u%u-coef%d-refbw", l.subH, l.subV, l.coefficients);
        Add(out, l, kind);
    }
    // Images of 1 and 2 pixels across or down: every kind but subsampled
    // YCbCr, in strips and tiles, each compression.
    const struct {
        const char* name;
        uint16_t photometric, bits, samples;
    } small[] = {{"bilevel-black0", 1, 1, 1}, {"grey4-white0", 0, 4, 1}, {"grey8-black0", 1, 8, 1},
                 {"palette8", 3, 8, 1},       {"rgb", 2, 8, 3},          {"cmyk-extra1", 5, 8, 5},
                 {"ycbcr11", 6, 8, 3},        {"lab", 8, 8, 3}};
    for (const auto& k : small) {
        for (int variant = 0; variant < 6; ++variant, ++turn) {
            Layout l;
            l.photometric = k.photometric;
            l.bits = k.bits;
            l.samples = k.samples;
            l.compression = compressions[(turn + variant) % 3];
            l.motorola = turn % 2 == 0;
            // The first three variants are 1 × 23, 2 × 23 and, through the line after next, 1 × 2
            // pixels. The other three are 37 wide and 2, 1 and 2 rows long.
            l.width = variant < 3 ? 1 + variant % 2 : 37;
            l.length = variant < 3 ? 23 : 1 + variant % 2;
            if (variant == 2) l.length = 2;
            // Variants 1 and 4 are one strip, the others strips of a single row; for variant 5 the
            // tile size set below makes this height irrelevant.
            l.rowsPerStrip = variant % 3 == 1 ? 0 : 1;
            if (variant == 5) {
                l.tileWidth = 16;
                l.tileLength = 16;
            }
            if (variant == 4 && l.bits == 8 && l.compression == 5) l.predictor = 2;
            if (variant == 3 && l.samples > 1) l.planar = true;
            Add(out, l, k.name);
        }
    }
    // LZW tables that fill to 4095 before Clear, after one code on the
    // full table or hundreds: strips and tiles, grey and RGB, differenced.
    const struct {
        const char* name;
        uint16_t photometric, samples, predictor;
        uint32_t width, length, rowsPerStrip, tileWidth, fullTableCodes;
    } full[] = {{"grey8-black0", 1, 1, 1, 1000, 100, 0, 0, 1},
                {"grey8-black0", 1, 1, 2, 1000, 100, 50, 0, 700},
                {"rgb", 2, 3, 2, 400, 120, 0, 0, 1000},
                {"grey8-black0", 1, 1, 1, 600, 300, 0, 256, 5},
                {"rgb", 2, 3, 1, 301, 200, 0, 128, 1}};
    for (const auto& f : full) {
        Layout l;
        l.photometric = f.photometric;
        l.samples = f.samples;
        l.compression = 5;
        l.predictor = f.predictor;
        l.fullTableLzw = true;
        l.fullTableCodes = f.fullTableCodes;
        l.width = f.width;
        l.length = f.length;
        l.rowsPerStrip = f.rowsPerStrip;
        l.tileWidth = f.tileWidth;
        // The table gives one number for both sides, so tiles are square, and a 0 leaves the
        // layout in strips.
        l.tileLength = f.tileWidth;
        l.motorola = turn++ % 2 == 1;
        Add(out, l, f.name);
    }
    return out;
}

std::string WriteLayout(const Layout& l, const std::string& path) {
    // Must exist before the file is opened, so that a failure to open is collected too, and must
    // outlive the last use of its text below.
    LibtiffErrors errors;
    TIFF* t = Open(path, l.motorola, l.bigTiff);
    if (!t) return "cannot create " + path + ": " + errors.text();
    SetCommonFields(t, l);
    uint32_t cw = ChunkWidth(l);
    uint32_t cl = ChunkLength(l);
    // Rounds up, so a partly covered column counts: 101 pixels in tiles of 16 need 7. The rows of
    // chunks are counted the same way.
    uint32_t across = (l.width + cw - 1) / cw;
    uint32_t down = (l.length + cl - 1) / cl;
    uint32_t planes = l.planar ? l.samples : 1;
    bool ok = true;
    for (uint32_t p = 0; p < planes && ok; ++p) {
        for (uint32_t r = 0; r < down && ok; ++r) {
            for (uint32_t c = 0; c < across && ok; ++c) {
                // A tile is always written at full height, while the last strip is cut to what is
                // left: 67 rows in strips of 10 end with one of 7.
                uint32_t rows = l.tiled() ? cl : std::min(cl, l.length - r * cl);
                std::vector<uint8_t> bytes = ChunkBytes(l, p, r * cl, c, rows);
                // Chunks are numbered across, then down, then plane by plane. With 7 × 5 tiles,
                // column 3 of row 2 in plane 1 is (1·5 + 2)·7 + 3 = 52.
                uint32_t index = (p * down + r) * across + c;
                const tmsize_t size = static_cast<tmsize_t>(bytes.size());
                tmsize_t written;
                // These codes come from the encoders here, so they are stored through the raw
                // calls, which libtiff does not encode again. The directory still says LZW, and
                // Predictor where it applies, so the data must already be differenced.
                if (l.oldStyleLzw || l.fullTableLzw) {
                    std::vector<uint8_t> coded = OwnLzwChunk(l, bytes, rows);
                    const tmsize_t n = static_cast<tmsize_t>(coded.size());
                    written = l.tiled() ? TIFFWriteRawTile(t, index, coded.data(), n)
                                        : TIFFWriteRawStrip(t, index, coded.data(), n);
                } else {
                    written = l.tiled() ? TIFFWriteEncodedTile(t, index, bytes.data(), size)
                                        : TIFFWriteEncodedStrip(t, index, bytes.data(), size);
                }
                // The write calls return -1 on failure. The flag is tested by all three loops, so
                // the first failure ends the writing but still reaches the close below.
                ok = written >= 0;
            }
        }
    }
    // Closing would write the directory as well, but gives no result. The explicit call lets a
    // failure be reported.
    if (ok) ok = TIFFWriteDirectory(t) == 1;
    TIFFClose(t);
    if (!ok) return "libtiff could not write " + path + ": " + errors.text();
    // The patches reopen the file by its path, so they have to come after the close. Only one is
    // applied: a stored RowsPerStrip takes precedence over the strip-tag form.
    if (l.storedRowsPerStrip != 0) return OverwriteRowsPerStrip(path, l.storedRowsPerStrip);
    return l.tilesUnderStripTags ? ListTilesUnderStripTags(path, l.rowsPerStrip) : "";
}

// ---- Refusals.

namespace {

// Keeps what is expected of a file next to the function that makes it. The function takes the path
// and returns a message, or an empty string on success.
struct RefusalWriter {
    Refusal outcome;
    std::function<std::string(const std::string&)> write;
};

// A small image through libtiff, with the fields the caller changes.
std::string WriteSmall(const std::string& path, const std::function<void(Layout&)>& change,
                       const std::function<void(TIFF*)>& extra = nullptr, bool raw = false) {
    LibtiffErrors errors;
    Layout l;
    l.width = 37;
    l.length = 23;
    // Runs before the file is opened, since the byte order it may set is part of the open mode.
    change(l);
    TIFF* t = Open(path, l.motorola, writeRefusalsBig);
    if (!t) return "cannot create " + path;
    SetCommonFields(t, l);
    // Comes after the common fields so that it can replace one. That yields files whose tags
    // contradict each other, which a Layout alone would not give.
    if (extra) extra(t);
    uint32_t cl = ChunkLength(l);
    uint32_t down = l.tiled() ? 1 : (l.length + cl - 1) / cl;
    bool ok = true;
    for (uint32_t r = 0; r < down && ok; ++r) {
        uint32_t rows = std::min(cl, l.length - r * cl);
        std::vector<uint8_t> bytes = ChunkBytes(l, 0, r * cl, 0, rows);
        // A raw write stores the plain sample bytes under whatever Compression the directory
        // names, without running an encoder. It serves codings libtiff can't or won't produce.
        ok = (raw ? TIFFWriteRawStrip(t, r, bytes.data(), static_cast<tmsize_t>(bytes.size()))
                  : TIFFWriteEncodedStrip(t, r, bytes.data(), static_cast<tmsize_t>(bytes.size()))) >= 0;
    }
    if (ok) ok = TIFFWriteDirectory(t) == 1;
    TIFFClose(t);
    return ok ? "" : "libtiff could not write " + path + ": " + errors.text();
}

// A small 8-bit grey strip image built entry by entry, for directories
// that libtiff will not write. `skip` leaves a tag out; `set` adds or
// replaces entries.
std::string WriteBuilt(const std::string& path, uint16_t skip, const std::function<void(test::TiffBuilder&)>& set,
                       bool motorola = false) {
    test::TiffBuilder b(motorola, writeRefusalsBig);
    std::vector<uint8_t> pixels(37 * 23 * 3, 0x55);
    // The pixels are placed first, because StripOffsets needs their position. The buffer has room
    // for three 8-bit samples per pixel, though the byte count below speaks of one.
    uint32_t at = b.AddData(pixels);
    b.Directory();
    std::map<uint16_t, bool> present;
    auto entry = [&](uint16_t tag, uint32_t value) {
        // A skipped tag either stays absent, as in the cases of missing tags, or is supplied by
        // `set` with another type, count or value.
        if (tag != skip) b.Short(tag, value);
    };
    entry(256, 37);
    entry(257, 23);
    entry(258, 8);
    entry(259, 1);
    entry(262, 1);
    if (skip != 273) b.Long(273, at);
    entry(277, 1);
    entry(278, 23);
    if (skip != 279) b.Long(279, 37 * 23);
    set(b);
    std::vector<uint8_t> bytes = b.Build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "cannot create " + path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return "";
}

const std::vector<RefusalWriter>& RefusalWriters() {
    // Built once, on the first call, and then shared. Refusals and WriteRefusal both read this
    // table, so each name that one lists is a name the other can write.
    static const std::vector<RefusalWriter> writers = [] {
        std::vector<RefusalWriter> w;
        auto add = [&](Refusal r, std::function<std::string(const std::string&)> f) { w.push_back({r, f}); };
        const char* bad = "Bad or Missing TIFF Tag ";
        // libtiff has no encoder for Compression 6, so the last argument asks for a raw write. The
        // size of 38 × 24 suits the 2 × 2 subsampling and so offers no second ground for refusal.
        add({"jpeg-old", 31, 0, 0, false, "JPEG-in-TIFF not yet implemented"}, [](const std::string& p) {
            return WriteSmall(
                p,
                [](Layout& l) {
                    l.photometric = 6;
                    l.samples = 3;
                    l.compression = 6;
                    l.subH = l.subV = 2;
                    l.width = 38;
                    l.length = 24;
                },
                nullptr, true);
        });
        add({"jpeg-new", 27, 259, 7, false, "Unsupported Compression value 7 (0007h)"}, [](const std::string& p) {
            return WriteSmall(p, [](Layout& l) {
                l.photometric = 2;
                l.samples = 3;
                l.compression = 7;
                l.rowsPerStrip = 8;
            });
        });
        add({"ccitt-t6", 24, 0, 0, false, "CCITT 2-D compression mode unsupported"}, [](const std::string& p) {
            return WriteSmall(p, [](Layout& l) {
                l.photometric = 0;
                l.bits = 1;
                l.compression = 4;
            });
        });
        add({"ccitt-t4-2d", 24, 0, 0, false, "CCITT 2-D compression mode unsupported"}, [](const std::string& p) {
            return WriteSmall(p, [](Layout& l) {
                l.photometric = 0;
                l.bits = 1;
                l.compression = 3;
                l.t4Options = GROUP3OPT_2DENCODING;
            });
        });
        add({"bits2", 27, 258, 2, false, "Unsupported BitsPerSample value 2 (0002h)"},
            [](const std::string& p) { return WriteSmall(p, [](Layout& l) { l.bits = 2; }); });
        add({"bits16", 27, 258, 16, false, "Unsupported BitsPerSample value 16 (0010h)"}, [](const std::string& p) {
            return WriteSmall(p, [](Layout& l) {
                l.bits = 16;
                l.motorola = true;
            });
        });
        add({"deflate", 27, 259, 8, false, "Unsupported Compression value 8 (0008h)"}, [](const std::string& p) {
            return WriteSmall(p, [](Layout& l) { l.compression = COMPRESSION_ADOBE_DEFLATE; });
        });
        add({"deflate-old", 27, 259, 32946, false, "Unsupported Compression value 32946 (80B2h)"},
            [](const std::string& p) {
                return WriteSmall(p, [](Layout& l) {
                    l.compression = COMPRESSION_DEFLATE;
                    l.motorola = true;
                });
            });
        add({"lab", 32, 0, 0, true, "L*a*b* TIFF not yet implemented"}, [](const std::string& p) {
            return WriteSmall(p, [](Layout& l) {
                l.photometric = PHOTOMETRIC_CIELAB;
                l.samples = 3;
                l.compression = 5;
                l.rowsPerStrip = 5;
            });
        });
        // Written as a grey image and turned into a palette one afterwards. Set earlier, the
        // photometric would have made SetCommonFields store a ColorMap.
        add({"palette-no-colormap", 26, 320, 0, false, std::string(bad) + "ColorMap"}, [](const std::string& p) {
            return WriteSmall(
                p, [](Layout& l) { l.photometric = 1; },
                [](TIFF* t) { TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE); });
        });
        add({"width2", 26, 256, 0, false, std::string(bad) + "ImageWidth"},
            [](const std::string& p) { return WriteSmall(p, [](Layout& l) { l.width = 2; }); });
        // Only the directory claims 32753 rows; the data is the same small block as in the other
        // built files, so no large file is needed.
        add({"length32753", 26, 257, 0, false, std::string(bad) + "ImageLength"},
            [](const std::string& p) { return WriteBuilt(p, 257, [](test::TiffBuilder& b) { b.Short(257, 32753); }); });
        add({"no-width", 26, 256, 0, false, std::string(bad) + "ImageWidth"}, [](const std::string& p) {
            return WriteBuilt(
                p, 256, [](test::TiffBuilder&) {}, true);
        });
        add({"no-strip-offsets", 26, 273, 0, false, std::string(bad) + "StripOffsets"},
            [](const std::string& p) { return WriteBuilt(p, 273, [](test::TiffBuilder&) {}); });
        add({"rows-per-strip0", 26, 278, 0, false, std::string(bad) + "RowsPerStrip"}, [](const std::string& p) {
            return WriteBuilt(
                p, 278, [](test::TiffBuilder& b) { b.Short(278, 0); }, true);
        });
        // Leaves out StripOffsets and gives TileOffsets instead, so the file is taken as tiled,
        // with a TileWidth of 0 beside a usable TileLength of 16.
        add({"tile-width0", 26, 322, 0, false, std::string(bad) + "TileWidth"}, [](const std::string& p) {
            return WriteBuilt(p, 273, [](test::TiffBuilder& b) { b.Short(322, 0).Short(323, 16).Long(324, 8); });
        });
        add({"rgb4", 20, 0, 0, false, "Unsupported BitsPerSample / SamplesPerPixel combination"},
            [](const std::string& p) {
                return WriteSmall(p, [](Layout& l) {
                    l.photometric = 2;
                    l.samples = 3;
                    l.bits = 4;
                });
            });
        // The fields are set for grey with one extra sample, which is consistent; switching to RGB
        // afterwards leaves two samples where three are needed.
        add({"rgb-2-samples", 26, 277, 0, false, std::string(bad) + "SamplesPerPixel"}, [](const std::string& p) {
            return WriteSmall(
                p,
                [](Layout& l) {
                    l.photometric = 1;
                    l.samples = 2;
                },
                [](TIFF* t) { TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB); });
        });
        add({"grey4-extra", 21, 0, 0, false, "Extra Samples with BitsPerSample other than 8 unsupported"},
            [](const std::string& p) {
                return WriteSmall(p, [](Layout& l) {
                    l.bits = 4;
                    l.samples = 2;
                });
            });
        // The standard BitsPerSample entry is skipped and one with three SHORT values put in its
        // place. Photometric and SamplesPerPixel are changed to match it, so that only the unequal
        // depths are odd.
        add({"mixed-bits", 19, 0, 0, false, "Different BitsPerSample unsupported"}, [](const std::string& p) {
            return WriteBuilt(p, 258, [](test::TiffBuilder& b) {
                b.Entry(258, 3, {8, 8, 4}).Short(262, 2).Short(277, 3);
            });
        });
        add({"ccitt-grey8", 22, 0, 0, false, "CCITT compression requires bilevel image"},
            [](const std::string& p) { return WriteBuilt(p, 259, [](test::TiffBuilder& b) { b.Short(259, 2); }); });
        add({"lzw-lsb-fill", 23, 0, 0, false, "LSB FillOrder supported only for CCITT compression"},
            [](const std::string& p) {
                return WriteSmall(p, [](Layout& l) {
                    l.compression = 5;
                    l.fillOrder = 2;
                });
            });
        // The raw write keeps the fax encoder out of it, so the unknown option bit reaches the
        // file without being acted on.
        add({"t4-options8", 27, 292, 8, false, "Unsupported T4Options value 8 (0008h)"}, [](const std::string& p) {
            return WriteSmall(
                p,
                [](Layout& l) {
                    l.photometric = 0;
                    l.bits = 1;
                    l.compression = 3;
                    l.t4Options = 8;
                },
                nullptr, true);
        });
        add({"lzw-predictor3", 26, 317, 0, false, std::string(bad) + "Predictor"}, [](const std::string& p) {
            return WriteBuilt(p, 259, [](test::TiffBuilder& b) { b.Short(259, 5).Short(317, 3); });
        });
        // The format allows the factors 1, 2 and 4, so 3 is outside it. The other entries describe
        // ordinary 8-bit YCbCr.
        add({"ycbcr-subsampling3", 26, 530, 0, false, std::string(bad) + "YCbCrSubSampling"}, [](const std::string& p) {
            return WriteBuilt(p, 258, [](test::TiffBuilder& b) {
                b.Entry(258, 3, {8, 8, 8}).Short(262, 6).Short(277, 3).Entry(530, 3, {3, 1});
            });
        });
        // Only the width breaks the rule: 101 is odd, while the 24 rows divide by 2.
        add({"ycbcr22-width101", 25, 0, 0, false,
             "Width and Height are not integer multiplies of YCbCrSubSampling factors"},
            [](const std::string& p) {
                return WriteSmall(
                    p,
                    [](Layout& l) {
                        l.photometric = 6;
                        l.samples = 3;
                        l.subH = l.subV = 2;
                        l.width = 101;
                        l.length = 24;
                    },
                    nullptr, true);
            });
        add({"photometric9", 27, 262, 9, false, "Unsupported PhotometricInterpretation value 9 (0009h)"},
            [](const std::string& p) {
                return WriteSmall(
                    p, [](Layout& l) { l.samples = 3; },
                    [](TIFF* t) { TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_ICCLAB); });
            });
        // PlanarConfiguration is defined as 1 or 2. Everything else makes a plain RGB directory,
        // so that this entry is what gets noticed.
        add({"planar3", 26, 284, 0, false, std::string(bad) + "PlanarConfiguration"}, [](const std::string& p) {
            return WriteBuilt(p, 258, [](test::TiffBuilder& b) {
                b.Entry(258, 3, {8, 8, 8}).Short(262, 2).Short(277, 3).Short(284, 3);
            });
        });
        return w;
    }();
    return writers;
}

}  // namespace

// Copies the outcomes alone, in table order, without writing any file.
std::vector<Refusal> Refusals() {
    std::vector<Refusal> out;
    for (const auto& w : RefusalWriters()) out.push_back(w.outcome);
    return out;
}

std::string WriteRefusal(const std::string& name, const std::string& path, bool bigTiff) {
    for (const auto& w : RefusalWriters()) {
        if (w.outcome.name != name) continue;
        // WriteSmall and WriteBuilt read this shared flag when they create their file, which
        // spares every writer in the table a parameter. It is set back right after the call, and
        // two calls must not run at the same time.
        writeRefusalsBig = bigTiff;
        std::string problem = w.write(path);
        writeRefusalsBig = false;
        return problem;
    }
    // Reached when the loop finds no such name; nothing has been written then, and the flag was
    // not touched.
    return "no refusal named " + name;
}

}  // namespace vt::interop
