// Shared by the hostile-input tests: files held in memory behind a real
// descriptor (cut shorter in place), a small matrix of valid files written
// by libtiff in every layout the filter reads (and two as older writers
// made them), and a host that runs every export on a file and checks that
// each call ends in a code and leaks nothing.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "full_table_lzw.h"
#include "jpeg_files.h"
#include "old_style_lzw.h"
#include "platform/posix/posix_test.h"
#include "raised.h"
#include "tiff_builder.h"
#include "vantorel.h"

extern "C" {
#include <jpeglib.h>
}

namespace vt::test {

// A file in memory (memfd), so that it can be cut to any length in place.
class MemoryFile {
public:
    explicit MemoryFile(const std::vector<uint8_t>& bytes) {
        fd_ = memfd_create("vantorel-test", 0);
        if (fd_ < 0) throw std::runtime_error("memfd_create");
        if (!bytes.empty() && pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("pwrite");
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    void CutTo(size_t length) {
        if (ftruncate(fd_, static_cast<off_t>(length)) != 0) throw std::runtime_error("ftruncate");
    }
    uint32_t handle() const { return static_cast<uint32_t>(fd_); }

private:
    int fd_ = -1;
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

inline std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (dir.empty()) return names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

inline bool IsReaderCode(int32_t code) {
    return code == 0 || code == RE_NO_MEMORY || code == RE_NOT_TIFF || (code >= RE_UNKNOWN && code <= RE_JPEG_DATA) ||
           code == RE_FAR_POSITION;
}

struct NamedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// One layout of the matrix, written by libtiff.
struct Layout {
    const char* name;
    uint16_t compression, photometric, bits, samples, planar, predictor, fillOrder;
    uint32_t t4Options;
    uint32_t width, height, rowsPerStrip, tile;  // tile 0: strips
    bool extraAlpha, subsample;
};

// `big`: as a BigTIFF file; `motorola`: big-endian.
inline std::vector<uint8_t> WriteLayout(const Layout& l, bool big = false, bool motorola = false) {
    char path[] = "/tmp/vantorel-matrix-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path, big ? (motorola ? "w8b" : "w8") : (motorola ? "wb" : "w"));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    if (l.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, l.predictor);
    if (l.fillOrder == 2) TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    if (l.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, l.t4Options);
    if (l.extraAlpha) {
        uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (l.subsample) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> map(1u << l.bits);
        for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i * 4099);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 150.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "matrix file");
    uint32_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
    uint32_t perPixel = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples;
    auto pattern = [](size_t i, uint32_t salt) { return static_cast<uint8_t>((i * 37 + salt * 11) ^ (i >> 5)); };
    if (l.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tile);
        tmsize_t bytes = TIFFTileSize(tif);
        std::vector<uint8_t> buf(static_cast<size_t>(bytes));
        for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
            for (size_t i = 0; i < buf.size(); ++i) buf[i] = pattern(i, t);
            TIFFWriteEncodedTile(tif, t, buf.data(), bytes);
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
        uint32_t strips = TIFFNumberOfStrips(tif);
        for (uint32_t s = 0; s < strips; ++s) {
            uint32_t rows = std::min(l.rowsPerStrip, l.height - (s % (strips / planes)) * l.rowsPerStrip);
            tmsize_t bytes;
            if (l.subsample) {
                uint32_t units = ((l.width + 1) / 2) * ((rows + 1) / 2);
                bytes = units * 6 * (l.bits / 8);
            } else {
                bytes = static_cast<tmsize_t>((l.width * perPixel * l.bits + 7) / 8) * rows;
            }
            std::vector<uint8_t> buf(static_cast<size_t>(bytes));
            for (size_t i = 0; i < buf.size(); ++i) buf[i] = pattern(i, s);
            if (l.bits == 1)  // long runs: the fax coders have something to code
                for (size_t i = 0; i < buf.size(); ++i) buf[i] = (i / 5) % 3 == 0 ? 0xFF : (i % 7 ? 0 : 0x0F);
            TIFFWriteEncodedStrip(tif, s, buf.data(), bytes);
        }
    }
    TIFFWriteDirectory(tif);
    TIFFClose(tif);
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    std::remove(path);
    return bytes;
}

// Files as older writers made them, built here since libtiff writes
// neither: RGB in old-style LZW strips with differencing, and grey tiles
// listed under the strip tags.
inline std::vector<NamedFile> OlderWriterFiles() {
    auto pattern = [](size_t n, uint32_t salt) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 37 + salt * 11) ^ (i >> 5));
        return bytes;
    };
    std::vector<NamedFile> out;
    {
        TiffBuilder b;
        std::vector<uint32_t> offsets, counts;
        for (uint32_t s = 0; s < 4; ++s) {
            const std::vector<uint8_t> coded = EncodeOldStyleLzw(pattern(40 * 3 * std::min(8u, 30 - 8 * s), s));
            offsets.push_back(b.AddData(coded));
            counts.push_back(static_cast<uint32_t>(coded.size()));
        }
        b.Directory().Short(256, 40).Short(257, 30).Entry(258, 3, {8, 8, 8}).Short(259, 5).Short(262, 2);
        b.Entry(273, 4, offsets).Short(277, 3).Short(278, 8).Entry(279, 4, counts).Short(317, 2);
        out.push_back({"rgb-old-style-lzw", b.Build()});
    }
    {
        TiffBuilder b;
        std::vector<uint32_t> offsets;
        for (uint32_t t = 0; t < 9; ++t) offsets.push_back(b.AddData(pattern(16 * 16, t)));
        b.Directory().Short(256, 40).Short(257, 33).Short(258, 8).Short(259, 1).Short(262, 1);
        b.Entry(273, 4, offsets).Short(277, 1).Entry(279, 4, std::vector<uint32_t>(9, 256));
        b.Short(322, 16).Short(323, 16);
        out.push_back({"grey8-tiles-as-strips", b.Build()});
    }
    return out;
}

// The sets of valid files libtiff writes for the hostile tests.
enum class FileSet {
    kMatrix,    // what the standard set reads
    kDeflate,   // Deflate under both its numbers (extended decoding)
    kDepth,     // 16- and 2-bit samples (extended decoding)
    kExtended,  // CIE L*a*b*, 1 pixel wide, 2 pixels high (extended decoding)
    kJpeg,      // JPEG with libtiff's JPEGTables (extended decoding)
    kFax2D,     // Group 4 and two-dimensional T.4 (extended decoding)
};

struct SetLayout {
    FileSet set;
    Layout layout;
    bool alsoBigEndian;  // written again big-endian, named with "-mm"
};

// Every layout of every set, one row each, in the order each set lists its
// files.
inline const std::vector<SetLayout>& SetLayouts() {
    const uint16_t MB = PHOTOMETRIC_MINISBLACK, MW = PHOTOMETRIC_MINISWHITE, RGB = PHOTOMETRIC_RGB,
                   PAL = PHOTOMETRIC_PALETTE, SEP = PLANARCONFIG_SEPARATE, CON = PLANARCONFIG_CONTIG,
                   LAB = PHOTOMETRIC_CIELAB, CMYK = PHOTOMETRIC_SEPARATED, YCC = PHOTOMETRIC_YCBCR,
                   NONE = COMPRESSION_NONE, PB = COMPRESSION_PACKBITS, LZW = COMPRESSION_LZW,
                   ZIP = COMPRESSION_ADOBE_DEFLATE, OLDZIP = COMPRESSION_DEFLATE, J = COMPRESSION_JPEG,
                   RLE = COMPRESSION_CCITTRLE, FAX3 = COMPRESSION_CCITTFAX3, FAX4 = COMPRESSION_CCITTFAX4;
    const uint32_t FILL = GROUP3OPT_FILLBITS, TWO_D = GROUP3OPT_2DENCODING;
    const FileSet M = FileSet::kMatrix, D = FileSet::kDeflate, S = FileSet::kDepth, X = FileSet::kExtended,
                  JP = FileSet::kJpeg, F = FileSet::kFax2D;
    // clang-format off
    static const std::vector<SetLayout> rows = {
        {M, {"grey8-none-strips", NONE, MB, 8, 1, CON, 1, 1, 0, 37, 29, 5, 0, false, false}, false},
        {M, {"grey8-none-tiles", NONE, MB, 8, 1, CON, 1, 1, 0, 40, 33, 0, 16, false, false}, false},
        {M, {"grey4-packbits", PB, MW, 4, 1, CON, 1, 1, 0, 41, 23, 7, 0, false, false}, false},
        {M, {"palette8-packbits", PB, PAL, 8, 1, CON, 1, 1, 0, 30, 20, 6, 0, false, false}, false},
        {M, {"grey8-lzw", LZW, MB, 8, 1, CON, 1, 1, 0, 50, 31, 8, 0, false, false}, false},
        {M, {"rgb-lzw-predictor", LZW, RGB, 8, 3, CON, 2, 1, 0, 33, 21, 4, 0, false, false}, false},
        {M, {"rgb-planar-lzw", LZW, RGB, 8, 3, SEP, 1, 1, 0, 27, 19, 5, 0, false, false}, false},
        {M, {"rgba-lzw-tiles", LZW, RGB, 8, 4, CON, 1, 1, 0, 40, 20, 0, 16, true, false}, false},
        {M, {"rgb-planar-tiles", PB, RGB, 8, 3, SEP, 1, 1, 0, 36, 18, 0, 16, false, false}, false},
        {M, {"cmyk-none", NONE, CMYK, 8, 4, CON, 1, 1, 0, 15, 9, 4, 0, false, false}, false},
        {M, {"ycbcr-2x2", NONE, YCC, 8, 3, CON, 1, 1, 0, 20, 12, 4, 0, false, true}, false},
        {M, {"bilevel-rle", RLE, MW, 1, 1, CON, 1, 1, 0, 120, 40, 9, 0, false, false}, false},
        {M, {"bilevel-fax3-fill", FAX3, MW, 1, 1, CON, 1, 1, FILL, 90, 30, 30, 0, false, false}, false},
        {M, {"bilevel-fax3-lsb", FAX3, MB, 1, 1, CON, 1, 2, 0, 70, 25, 25, 0, false, false}, false},

        {D, {"grey8-deflate", ZIP, MB, 8, 1, CON, 1, 1, 0, 50, 31, 8, 0, false, false}, false},
        {D, {"rgb-deflate-predictor", ZIP, RGB, 8, 3, CON, 2, 1, 0, 33, 21, 4, 0, false, false}, false},
        {D, {"rgb-planar-zip", OLDZIP, RGB, 8, 3, SEP, 1, 1, 0, 27, 19, 5, 0, false, false}, false},
        {D, {"rgba-deflate-tiles-predictor", ZIP, RGB, 8, 4, CON, 2, 1, 0, 40, 20, 0, 16, true, false}, false},
        {D, {"palette4-zip-tiles", OLDZIP, PAL, 4, 1, CON, 1, 1, 0, 36, 18, 0, 16, false, false}, false},
        {D, {"ycbcr-2x2-deflate", ZIP, YCC, 8, 3, CON, 1, 1, 0, 20, 12, 4, 0, false, true}, false},

        {S, {"grey16-none-strips", NONE, MB, 16, 1, CON, 1, 1, 0, 37, 29, 5, 0, false, false}, true},
        {S, {"rgb16-lzw-predictor", LZW, RGB, 16, 3, CON, 2, 1, 0, 33, 21, 4, 0, false, false}, true},
        {S, {"rgba16-planar-tiles", PB, RGB, 16, 4, SEP, 1, 1, 0, 36, 18, 0, 16, true, false}, true},
        {S, {"cmyk16-lzw", LZW, CMYK, 16, 4, CON, 1, 1, 0, 15, 9, 4, 0, false, false}, false},
        {S, {"ycbcr16-2x2", NONE, YCC, 16, 3, CON, 1, 1, 0, 20, 12, 4, 0, false, true}, false},
        {S, {"grey2-packbits", PB, MW, 2, 1, CON, 1, 1, 0, 41, 23, 7, 0, false, false}, false},
        {S, {"palette2-lzw-tiles", LZW, PAL, 2, 1, CON, 1, 1, 0, 40, 33, 0, 16, false, false}, false},

        {X, {"lab-lzw-planar", LZW, LAB, 8, 3, SEP, 1, 1, 0, 27, 19, 5, 0, false, false}, false},
        {X, {"lab-packbits-tiles", PB, LAB, 8, 3, CON, 1, 1, 0, 40, 20, 0, 16, false, false}, false},
        {X, {"grey8-lzw-1-wide", LZW, MB, 8, 1, CON, 2, 1, 0, 1, 40, 7, 0, false, false}, false},
        {X, {"rgb-packbits-2-high", PB, RGB, 8, 3, CON, 1, 1, 0, 40, 2, 1, 0, false, false}, false},

        {JP, {"ycbcr-2x2-jpeg-strips", J, YCC, 8, 3, CON, 1, 1, 0, 40, 35, 16, 0, false, true}, false},
        {JP, {"grey8-jpeg-tiles", J, MB, 8, 1, CON, 1, 1, 0, 40, 33, 0, 16, false, false}, false},
        {JP, {"cmyk-jpeg", J, CMYK, 8, 4, CON, 1, 1, 0, 15, 9, 8, 0, false, false}, false},
        {JP, {"rgb-planar-jpeg", J, RGB, 8, 3, SEP, 1, 1, 0, 27, 19, 8, 0, false, false}, false},
        {JP, {"lab-jpeg", J, LAB, 8, 3, CON, 1, 1, 0, 30, 20, 8, 0, false, false}, false},

        {F, {"bilevel-fax4", FAX4, MW, 1, 1, CON, 1, 1, 0, 120, 40, 9, 0, false, false}, false},
        {F, {"bilevel-fax4-lsb-tiles", FAX4, MB, 1, 1, CON, 1, 2, 0, 40, 33, 0, 16, false, false}, false},
        {F, {"bilevel-fax3-2d-fill", FAX3, MW, 1, 1, CON, 1, 1, TWO_D | FILL, 90, 30, 30, 0, false, false}, false},
        {F, {"bilevel-fax3-2d-lsb", FAX3, MB, 1, 1, CON, 1, 2, TWO_D, 70, 25, 7, 0, false, false}, false},
    };
    // clang-format on
    return rows;
}

// The files of a set's layouts (with `big` as BigTIFF, named with "-big"),
// then the big-endian copies of those that have one.
inline std::vector<NamedFile> SetFiles(FileSet set, bool big = false) {
    std::vector<NamedFile> out;
    for (const SetLayout& row : SetLayouts())
        if (row.set == set)
            out.push_back({std::string(row.layout.name) + (big ? "-big" : ""), WriteLayout(row.layout, big)});
    for (const SetLayout& row : SetLayouts())
        if (row.set == set && row.alsoBigEndian)
            out.push_back({std::string(row.layout.name) + "-mm", WriteLayout(row.layout, big, true)});
    return out;
}

// The matrix, or with `big` the same layouts as BigTIFF files (read only
// with extended decoding).
inline const std::vector<NamedFile>& MatrixFiles(bool big = false) {
    static std::vector<NamedFile> classicFiles, bigFiles;
    std::vector<NamedFile>& files = big ? bigFiles : classicFiles;
    if (!files.empty()) return files;
    files = SetFiles(FileSet::kMatrix, big);
    if (!big)
        for (NamedFile& f : OlderWriterFiles()) files.push_back(std::move(f));
    return files;
}

// Files only extended decoding reads, written by libtiff as the matrix is:
// Deflate under both its numbers, with and without differencing, strips,
// tiles and planes.
inline const std::vector<NamedFile>& DeflateFiles() {
    static std::vector<NamedFile> files = SetFiles(FileSet::kDeflate);
    return files;
}

// The sample depths only extended decoding reads: 16-bit samples (both byte orders,
// Predictor 2, planes, tiles, subsampled YCbCr) and 2-bit grey and palette.
inline const std::vector<NamedFile>& DepthFiles() {
    static std::vector<NamedFile> files = SetFiles(FileSet::kDepth);
    return files;
}

// Files of what extended decoding reads: CIE L*a*b* (chunky with a
// WhitePoint, separate planes), YCbCr with ReferenceBlackWhite, an image
// one pixel wide, LZW whose table fills before Clear; and the repairs of
// both modes (a colour map of 8-bit values, separate planes whose
// RowsPerStrip disagrees with the offsets).
inline const std::vector<NamedFile>& ExtendedFiles() {
    static std::vector<NamedFile> files = [] {
        std::vector<NamedFile> out = SetFiles(FileSet::kExtended);
        auto pattern = [](size_t n, uint32_t salt) {
            std::vector<uint8_t> bytes(n);
            for (size_t i = 0; i < n; ++i)
                bytes[i] = static_cast<uint8_t>((i * 37 + salt * 11) ^ (i >> 5) ^ (i * i >> 9));
            return bytes;
        };
        {
            TiffBuilder b;
            const uint32_t at = b.AddData(pattern(30 * 20 * 3, 1));
            b.Directory().Short(256, 30).Short(257, 20).Entry(258, 3, {8, 8, 8}).Short(259, 1).Short(262, 8);
            b.Long(273, at).Short(277, 3).Short(278, 20).Long(279, 30 * 20 * 3);
            b.Entry(318, 5, {3127, 10000, 3290, 10000});
            out.push_back({"lab-none-whitepoint", b.Build()});
        }
        {
            TiffBuilder b;
            const uint32_t at = b.AddData(pattern(32 * 16 * 3 / 2, 2));
            b.Directory().Short(256, 32).Short(257, 16).Entry(258, 3, {8, 8, 8}).Short(259, 1).Short(262, 6);
            b.Long(273, at).Short(277, 3).Short(278, 16).Long(279, 32 * 16 * 3 / 2).Entry(530, 3, {2, 2});
            b.Entry(529, 5, {299, 1000, 587, 1000, 114, 1000});
            b.Entry(532, 5, {16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1});
            out.push_back({"ycbcr22-refbw", b.Build()});
        }
        {
            TiffBuilder b;
            const std::vector<uint8_t> coded = EncodeFullTableLzw(pattern(400 * 60, 3), 300);
            const uint32_t at = b.AddData(coded);
            b.Directory().Short(256, 400).Short(257, 60).Short(258, 8).Short(259, 5).Short(262, 1);
            b.Long(273, at).Short(277, 1).Short(278, 60).Long(279, static_cast<uint32_t>(coded.size()));
            out.push_back({"grey8-lzw-full-table", b.Build()});
        }
        {
            TiffBuilder b;
            const uint32_t at = b.AddData(pattern(20 * 12, 4));
            std::vector<uint32_t> map;
            for (uint32_t i = 0; i < 3 * 256; ++i) map.push_back(i * 7 % 256);
            b.Directory().Short(256, 20).Short(257, 12).Short(258, 8).Short(259, 1).Short(262, 3);
            b.Long(273, at).Short(277, 1).Short(278, 12).Long(279, 20 * 12).Entry(320, 3, map);
            out.push_back({"palette8-cmap8", b.Build()});
        }
        {
            TiffBuilder b;
            std::vector<uint32_t> offsets, counts;
            for (uint32_t p = 0; p < 3; ++p)
                for (uint32_t s = 0; s < 13; ++s) {
                    offsets.push_back(b.AddData(pattern(2 * 24, p * 13 + s)));
                    counts.push_back(2 * 24);
                }
            b.Directory().Short(256, 24).Short(257, 26).Entry(258, 3, {8, 8, 8}).Short(259, 1).Short(262, 2);
            b.Entry(273, 4, offsets).Short(277, 3).Long(278, 0x80000001u).Entry(279, 4, counts).Short(284, 2);
            out.push_back({"rgb-planar-rps-0x80000001", b.Build()});
        }
        return out;
    }();
    return files;
}

// JPEG files, which only extended decoding reads: libtiff's JPEGTables
// with abbreviated streams, complete streams per strip, the old style.
inline const std::vector<NamedFile>& JpegFiles() {
    static std::vector<NamedFile> files = [] {
        std::vector<NamedFile> out = SetFiles(FileSet::kJpeg);
        const JpegImage image = PatternImage(30, 20, 3, JCS_RGB, JCS_YCbCr, 2, 2, 5);
        out.push_back({"ycbcr-jpeg-complete-strips", JpegStripsFile(image, PHOTOMETRIC_YCBCR, 8)});
        out.push_back({"ycbcr-old-style-jpeg", OldStyleJpegFile(image, 8)});
        return out;
    }();
    return files;
}

// Files only extended decoding reads: Group 4 and two-dimensional T.4.
inline const std::vector<NamedFile>& ExtendedMatrixFiles() {
    static std::vector<NamedFile> files = SetFiles(FileSet::kFax2D);
    return files;
}

// What one run of every export on a file came to.
struct HostRun {
    std::vector<int32_t> codes;  // every code returned, in call order
    uint64_t delivered = 0;      // band bytes delivered
};

// Converts image `image` band by band, as a host that follows the band rule.
// Returns the first code that is not 0, or 0. `delivered` grows by the band
// bytes delivered.
inline int32_t Convert(uint32_t handle, uint16_t image, uint64_t* delivered = nullptr,
                       uint64_t deliverLimit = 64u << 20) {
    RDConvRecord record{};
    record.fileHandle = handle;
    record.imageIndex = image;
    std::vector<uint8_t> palette(768);
    record.palette = palette.data();
    int32_t rc = RDReadHeader(&record, 0, 0);
    if (rc == 0) rc = RDSetupReading(&record);
    uint64_t done = 0;
    std::vector<uint8_t> band;
    for (uint32_t row = 0; rc == 0 && row < record.height && done < deliverLimit;) {
        uint32_t rows = std::min(record.bandRows, record.height - row);
        record.bandFirstRow = row;
        record.bandRowCount = rows;
        band.assign(static_cast<size_t>(rows) * record.rowBytes, 0);
        rc = RDReadBand(&record, band.data());
        if (rc == 0) done += band.size();
        row += rows;
    }
    RDCleanUp(&record);
    EXPECT_EQ(record.reader, nullptr);
    if (delivered) *delivered += done;
    return rc;
}

// Every export a host calls on a file: recognition, count, the summary of
// each image (at most `images` of them, and one past the end), the report,
// and the conversion of each image. Checks that every call returns a code
// and that no block outlives its call.
inline HostRun RunEveryExport(uint32_t handle, const std::string& context, uint32_t images = 4) {
    HostRun run;
    uint32_t live = PosixLiveBlocks();
    int32_t check = RDCheckFile(handle, 0);
    EXPECT_TRUE(check == 0 || check == 1) << context;
    uint16_t count = 0, second = 1;
    int32_t rc = RDGetImageCount(handle, 0, &count, &second);
    run.codes.push_back(rc);
    uint32_t n = rc == 0 ? std::min<uint32_t>(count, images) : 0;
    for (uint32_t i = 0; i <= n; ++i) {
        RDImageInfo info{};
        run.codes.push_back(RDGetImageInfo(handle, i, 0, &info));
    }
    EXPECT_EQ(PosixLiveBlocks(), live) << context << ": after the summaries";
    EXPECT_EQ(RDShowDetails(nullptr, handle, 0, "hostile.tif"), 0) << context;
    EXPECT_EQ(PosixLiveBlocks(), live) << context << ": after the report";
    for (uint32_t i = 0; i < std::max<uint32_t>(n, 1); ++i)
        run.codes.push_back(Convert(handle, static_cast<uint16_t>(i), &run.delivered));
    EXPECT_EQ(PosixLiveBlocks(), live) << context << ": after the conversions";
    for (int32_t code : run.codes) EXPECT_TRUE(IsReaderCode(code)) << context << ": code " << code;
    return run;
}

// Byte ranges a reader of the structure touches: the header, every
// directory of the chain and every value stored outside an entry. Found by
// a walk of our own that stops at anything odd.
inline std::vector<std::pair<uint32_t, uint32_t>> StructureRanges(const std::vector<uint8_t>& f) {
    std::vector<std::pair<uint32_t, uint32_t>> ranges = {{0, 8}};
    if (f.size() < 8) return ranges;
    bool mm = f[0] == 'M';
    auto u16 = [&](size_t at) -> uint32_t {
        if (at + 2 > f.size()) return 0;
        return mm ? (f[at] << 8 | f[at + 1]) : (f[at + 1] << 8 | f[at]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return mm ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at));
    };
    static const uint32_t kSize[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    uint32_t dir = u32(4);
    for (int steps = 0; dir != 0 && dir + 2 <= f.size() && steps < 64; ++steps) {
        uint32_t entries = u16(dir);
        uint32_t end = dir + 2 + entries * 12 + 4;
        ranges.push_back({dir, end});
        for (uint32_t e = 0; e < entries && dir + 2 + e * 12 + 12 <= f.size(); ++e) {
            size_t at = dir + 2 + e * 12;
            uint32_t type = u16(at + 2);
            uint64_t bytes = static_cast<uint64_t>(u32(at + 4)) * (type < 13 ? kSize[type] : 1);
            if (bytes > 4 && bytes < (1u << 20)) {
                uint32_t value = u32(at + 8);
                ranges.push_back({value, static_cast<uint32_t>(value + bytes)});
            }
        }
        uint32_t next = u32(end - 4);
        if (next <= dir) break;
        dir = next;
    }
    return ranges;
}

// The lengths at which to cut a file: every length when it is small;
// otherwise every length inside its structure ranges (and a few bytes
// around them) and an even sample of the rest.
inline std::vector<size_t> CutLengths(const std::vector<uint8_t>& f, size_t everyBelow = 8192, size_t sampled = 256) {
    std::vector<bool> take(f.size() + 1, f.size() <= everyBelow);
    for (auto [from, to] : StructureRanges(f))
        for (uint64_t i = from >= 2 ? from - 2 : 0; i <= uint64_t(to) + 2 && i <= f.size(); ++i) take[i] = true;
    for (size_t k = 0; k <= sampled; ++k) take[f.size() * k / sampled] = true;
    std::vector<size_t> lengths;
    for (size_t i = 0; i <= f.size(); ++i)
        if (take[i]) lengths.push_back(i);
    return lengths;
}

}  // namespace vt::test
