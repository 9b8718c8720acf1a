// The differential matrix: TIFF files written with libtiff's own writing
// API in every layout the filter reads, and files it must refuse. Used by
// the interop tests (which compare the filter's bands with libtiff's
// decoding) and by the Windows sample writer (which has the DLL under Wine
// convert the same files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::interop {

struct Layout {
    std::string name;
    bool motorola = false;
    uint32_t width = 37;
    uint32_t length = 23;
    uint16_t photometric = 1;
    uint16_t bits = 8;
    uint16_t samples = 1;  // SamplesPerPixel, extra samples included
    bool planar = false;
    uint16_t compression = 1;
    uint16_t predictor = 1;  // 2: horizontal differencing (LZW, 8-bit)
    uint16_t fillOrder = 1;
    uint32_t t4Options = 0;     // Compression 3
    bool eols = true;           // Compression 3: an EOL before every row
    uint32_t rowsPerStrip = 0;  // 0: one strip for the whole image
    uint32_t tileWidth = 0;     // both non-zero: tiles
    uint32_t tileLength = 0;
    uint16_t subH = 1;  // YCbCr subsampling
    uint16_t subV = 1;
    // YCbCr: 0 no YCbCrCoefficients tag, 1 the 601 weights, 2 the 709 weights.
    int coefficients = 0;
    bool referenceBlackWhite = false;  // YCbCr: a studio-range ReferenceBlackWhite
    bool longWhiteRuns = false;        // bilevel: rows with runs of thousands of pixels
    // As older writers made files: LZW in the old style (codes least
    // significant bit first; our writer, the chunks written raw), with this
    // many codes on a full table before each Clear; tiles whose offsets and
    // byte counts are stored as StripOffsets and StripByteCounts, with a
    // RowsPerStrip of rowsPerStrip when that is not 0.
    bool oldStyleLzw = false;
    uint32_t fullTableCodes = 1;
    bool tilesUnderStripTags = false;
    bool bigTiff = false;  // written as BigTIFF (libtiff's "w8")
    // TIFF 6.0 LZW whose writer fills the table to 4095 and goes on
    // fullTableCodes codes before Clear (our writer, chunks written raw).
    bool fullTableLzw = false;
    bool whitePoint = false;     // CIE L*a*b*: a WhitePoint tag of D65 (without it libtiff takes D50)
    bool smallColorMap = false;  // palette: 16-bit entries holding 8-bit values, as some writers stored them
    // Written over the RowsPerStrip entry once libtiff has written the file
    // (libtiff's decoding then comes from the file as it was written).
    uint32_t storedRowsPerStrip = 0;
    uint32_t seed = 1;

    bool tiled() const { return tileWidth != 0 && tileLength != 0; }
    uint16_t colorSamples() const;
    bool subsampled() const { return subH != 1 || subV != 1; }
};

// Every layout the filter reads; `full` adds the large image of several
// megabytes.
std::vector<Layout> AcceptedLayouts(bool full);

// JPEG (Compression 7) as libtiff writes it, which only extended decoding
// reads: every colour model and subsampling in strips and tiles.
std::vector<Layout> JpegLayouts();

// A small selection covering each kind of image, compression and layout
// once, for the Windows comparison.
std::vector<Layout> WineLayouts();

// The layouts only extended decoding reads (the standard set refuses each
// with code 24): Group 4 and two-dimensional T.4. `full` adds the large
// ones.
std::vector<Layout> TwoDimensionalFaxLayouts(bool full);
int32_t StandardRefusalOf(const Layout& layout);
// The same layouts written as BigTIFF files, named with "-big": read with
// extended decoding, each must give the bytes of its classic twin.
std::vector<Layout> BigTiffLayouts(const std::vector<Layout>& classic);
// What only extended decoding reads, or reads otherwise: CIE L*a*b*, YCbCr
// with ReferenceBlackWhite (the accepted YCbCr layouts too, since the
// conversion changes with the tag), images of 1 and 2 pixels, LZW tables
// that fill before Clear. All of them go into the Windows comparison.
std::vector<Layout> ExtendedLayouts();

// Writes the layout with libtiff. Returns "" or what libtiff complained of.
std::string WriteLayout(const Layout& layout, const std::string& path);

// Files the filter refuses, each with the outcome it must give.
struct Refusal {
    std::string name;
    int32_t code;
    uint16_t tag;         // lastTag for codes 26 and 27, else 0
    uint16_t value;       // lastValue for code 27, else 0
    bool atFirstBand;     // refused by the first RDReadBand, not by RDReadHeader
    std::string message;  // the English message (without the file name)
};

std::vector<Refusal> Refusals();
// Writes refusal `name` to path, as a BigTIFF file when `bigTiff`; "" or
// what went wrong.
std::string WriteRefusal(const std::string& name, const std::string& path, bool bigTiff = false);

}  // namespace vt::interop
