// Hostile files for the Windows comparison: files that claim far more than
// they hold, chains that loop, counts no file can satisfy, broken code
// streams, files cut short; and every regression file of tests/regress.
// Under Wine the DLL must end each of them in the same codes as the native
// build, never bringing its host down.
#include <dirent.h>

#include <cstdio>
#include <string>

#include "hostile_fixtures.h"
#include "samples.h"
#include "tiff_builder.h"

using vt::samples::WriteFile;
using vt::test::TiffBuilder;

namespace {

// One strip claiming a 32752 x 32752 image (the largest accepted), its
// data `data`.
std::vector<uint8_t> HugeClaim(uint16_t compression, const std::vector<uint8_t>& data, uint16_t bits = 8,
                               bool motorola = false) {
    TiffBuilder b(motorola);
    uint32_t at = b.AddData(data);
    b.Directory()
        .Short(256, 32752)
        .Short(257, 32752)
        .Short(258, bits)
        .Short(259, compression)
        .Short(262, 1)
        .Long(273, at)
        .Short(277, 1)
        .Long(278, 32752)
        .Long(279, static_cast<uint32_t>(data.size()));
    return b.Build();
}

// A small grey image, to be broken in one place.
TiffBuilder Grey(uint16_t compression, const std::vector<uint8_t>& data, uint16_t width = 16, uint16_t length = 8,
                 uint16_t bits = 8) {
    TiffBuilder b;
    uint32_t at = b.AddData(data);
    b.Directory()
        .Short(256, width)
        .Short(257, length)
        .Short(258, bits)
        .Short(259, compression)
        .Short(262, 1)
        .Long(273, at)
        .Short(277, 1)
        .Short(278, length)
        .Long(279, static_cast<uint32_t>(data.size()));
    return b;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length < bytes.size() ? length : bytes.size());
    return bytes;
}

void CopyRegressionFiles(const std::string& dir) {
    std::string from = std::string(VT_SOURCE_DIR) + "/tests/regress";
    DIR* d = opendir(from.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((from + "/" + e->d_name).c_str(), "rb");
        if (!f) continue;
        std::vector<uint8_t> bytes;
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        WriteFile(dir, std::string("regress-") + e->d_name, bytes);
    }
    closedir(d);
}

}  // namespace

VT_SAMPLES(HostileSamples) {
    // Claims a kilobyte cannot keep.
    WriteFile(dir, "hostile-huge-none.tif", HugeClaim(1, std::vector<uint8_t>(900, 0x55)));
    WriteFile(dir, "hostile-huge-packbits-noops.tif", HugeClaim(32773, std::vector<uint8_t>(900, 0x80)));
    WriteFile(dir, "hostile-huge-packbits-runs.tif", HugeClaim(32773, std::vector<uint8_t>(900, 0x81), 8, true));
    WriteFile(dir, "hostile-huge-lzw.tif", HugeClaim(5, std::vector<uint8_t>(900, 0x80)));
    WriteFile(dir, "hostile-huge-ccitt.tif", HugeClaim(2, std::vector<uint8_t>(900, 0x35), 1));

    // Chains: a directory linking to itself, a long cycle, a link into the
    // middle of a directory.
    for (int dirs : {1, 300}) {
        TiffBuilder b;
        for (int d = 0; d < dirs; ++d) b.Directory().Short(256, 1).Short(257, 1);
        b.Build();
        b.Link(dirs - 1, b.DirectoryOffset(0));
        WriteFile(dir, "hostile-loop-" + std::to_string(dirs) + ".tif", b.Build());
    }
    {
        TiffBuilder b = Grey(1, std::vector<uint8_t>(128, 9));
        b.Build();
        b.Link(0, b.DirectoryOffset(0) + 3);
        WriteFile(dir, "hostile-link-into-entry.tif", b.Build());
    }

    // Counts no file of this size can satisfy.
    {
        std::vector<uint8_t> manyEntries = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
        manyEntries.resize(300, 0x01);
        WriteFile(dir, "hostile-65535-entries.tif", manyEntries);
        TiffBuilder b = Grey(1, std::vector<uint8_t>(128, 9));
        b.AtOffset(270, 2, 0xFFFFFFFFu, 8).AtOffset(320, 3, 0x7FFFFFFFu, 8).AtOffset(282, 5, 0x20000000u, 8);
        WriteFile(dir, "hostile-huge-counts.tif", b.Build());
        TiffBuilder offsets = Grey(1, std::vector<uint8_t>(128, 9));
        offsets.AtOffset(273, 4, 0x40000000u, 0xFFFFFF00u);
        WriteFile(dir, "hostile-offsets-beyond.tif", offsets.Build());
    }

    // Broken code streams: Clear then a code never defined (9 bits, most
    // significant first: 100000000 100101100); twelve zero bits in data
    // without fill bits.
    WriteFile(dir, "hostile-lzw-bad-code.tif", Grey(5, {0x80, 0x4B, 0x00, 0x00}).Build());
    WriteFile(dir, "hostile-ccitt-zeros.tif", Grey(2, std::vector<uint8_t>(64, 0), 64, 8, 1).Build());
    WriteFile(dir, "hostile-packbits-short.tif", Grey(32773, {0x7F, 1, 2, 3}).Build());

    // Files cut short: inside the directory and inside the pixel data.
    std::vector<uint8_t> whole = Grey(1, std::vector<uint8_t>(128, 0x42)).Build();
    WriteFile(dir, "hostile-cut-in-directory.tif", Cut(whole, whole.size() - 20));
    // 64 rows of 16 bytes claimed, 128 bytes given: the strip runs through
    // the directory into the end of the file.
    WriteFile(dir, "hostile-strip-past-end.tif", Grey(1, std::vector<uint8_t>(128, 0x42), 16, 64).Build());

    // Reports a small file could once make enormous: overlapping
    // directories end at the first overlap, shared texts at the cut line.
    WriteFile(dir, "hostile-overlapping-directories.tif", vt::test::OverlappingDirectories(64, 1000, false));
    WriteFile(dir, "hostile-overlapping-directories-backwards.tif", vt::test::OverlappingDirectories(64, 1000, true));
    WriteFile(dir, "hostile-shared-text.tif", vt::test::SharedText(300, 4000));

    // 32752 tile columns: converted within the stream budget, or refused
    // with RE_NO_MEMORY at RDSetupReading, alike in both builds.
    const std::vector<uint8_t> grey3 = {0x5A, 0x5A, 0x5A};
    WriteFile(dir, "hostile-tiles-1px-lzw.tif", vt::test::NarrowTiles(5, 1, 1, vt::test::LzwLiterals(grey3)));
    WriteFile(dir, "hostile-tiles-1px-lzw-cmyk.tif", vt::test::NarrowTiles(5, 4, 1, vt::test::LzwLiterals(grey3)));
    WriteFile(dir, "hostile-tiles-16px-lzw.tif",
              vt::test::NarrowTiles(5, 1, 16, vt::test::LzwLiterals(std::vector<uint8_t>(48, 0x5A))));
    WriteFile(dir, "hostile-tiles-1px-packbits.tif", vt::test::NarrowTiles(32773, 1, 1, {0xFE, 0x5A}));
    WriteFile(dir, "hostile-tiles-1px-packbits-cmyk.tif", vt::test::NarrowTiles(32773, 4, 1, {0xFE, 0x5A}));
    WriteFile(dir, "hostile-tiles-1px-none.tif", vt::test::NarrowTiles(1, 1, 1, grey3));
    WriteFile(dir, "hostile-tiles-8px-ccitt.tif", vt::test::NarrowTiles(2, 1, 8, {0x98, 0x98, 0x98}, 1));
    // Tile columns whose shared data open with a long stretch that delivers
    // nothing: the states share one read-ahead window.
    WriteFile(dir, "hostile-tiles-4px-packbits-noops.tif",
              vt::test::NarrowTiles(32773, 1, 4, vt::test::PackBitsAfterNoOps(8192, 0x5A, 12)));
    WriteFile(dir, "hostile-tiles-1px-packbits-noops.tif",
              vt::test::NarrowTiles(32773, 1, 1, vt::test::PackBitsAfterNoOps(27000, 0x5A, 3)));
    WriteFile(dir, "hostile-tiles-8px-ccitt-zero-runs.tif",
              vt::test::NarrowTiles(2, 1, 8, vt::test::CcittWhiteRowsAfterZeroRuns(3600, 3), 1));

    CopyRegressionFiles(dir);
}
