// Samples of the file structure: byte orders, directory chains, broken
// links, files that are not TIFF, tile sides of an 8-bit signed type.
#include "samples.h"
#include "tiff_builder.h"

using vt::samples::WriteFile;
using vt::test::TiffBuilder;

namespace {

// Returns the builder rather than the bytes, so that a caller can still redirect a directory's
// link before building.
TiffBuilder Grey(bool motorola, int directories) {
    TiffBuilder b(motorola);
    for (int d = 0; d < directories; ++d) {
        std::vector<uint8_t> pixels(16 * 8);
        // Values wrap at 256 and shift by one per directory: byte 100 of directory 2 is 302 - 256
        // = 46.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 3 + d);
        // The data go in first because the strip entry below needs their offset.
        uint32_t at = b.AddData(pixels);
        b.Directory()
            .Short(256, 16)
            .Short(257, 8)
            .Short(258, 8)
            .Short(259, 1)
            .Short(262, 1)
            .Long(273, at)
            .Short(277, 1)
            .Short(278, 8)
            .Long(279, static_cast<uint32_t>(pixels.size()));
    }
    return b;
}

// A 20 x 8 grey image in two tile columns, or one, one of whose tile sides
// is the SBYTE F0, 65520 as a 16-bit value.
std::vector<uint8_t> SignedByteTileSide(bool motorola, uint16_t tag) {
    TiffBuilder b(motorola);
    // F0 as a signed byte is -16, which extended to 16 bits is FFF0, or 65520. A tile that wide
    // covers all 20 columns, so one is enough, with 65520 * 8 bytes of data; at a width of 16 it
    // takes two. For tag 323 each tile still stores just the 8 rows of the image.
    const uint32_t width = tag == 322 ? 65520 : 16;
    const uint32_t tiles = tag == 322 ? 1 : 2;
    std::vector<uint32_t> offsets;
    for (uint32_t t = 0; t < tiles; ++t) {
        std::vector<uint8_t> rows(width * 8);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + t * 50);
        offsets.push_back(b.AddData(rows));
    }
    b.Directory().Short(256, 20).Short(257, 8).Short(258, 8).Short(259, 1).Short(262, 1).Short(277, 1);
    // Type 6 is SBYTE and type 3 SHORT: only the side named by tag gets the signed byte, the other
    // stays a plain 16.
    b.Entry(322, tag == 322 ? 6 : 3, {tag == 322 ? 0xF0u : 16u});
    b.Entry(323, tag == 323 ? 6 : 3, {tag == 323 ? 0xF0u : 16u});
    b.Entry(324, 4, offsets);
    return b.Build();
}

}  // namespace

VT_SAMPLES(StructureSamples) {
    for (bool motorola : {false, true}) {
        std::string order = motorola ? "mm" : "ii";
        WriteFile(dir, "grey-" + order + ".tif", Grey(motorola, 1).Build());
        WriteFile(dir, "three-" + order + ".tif", Grey(motorola, 3).Build());
        TiffBuilder loop = Grey(motorola, 3);
        // Built once so that DirectoryOffset has an offset to give; the second Build writes the
        // changed link. The chain then runs 0, 1, 2, 1, 2 and so on, never returning to the first
        // directory.
        loop.Build();
        loop.Link(2, loop.DirectoryOffset(1));
        WriteFile(dir, "loop-" + order + ".tif", loop.Build());
        TiffBuilder broken = Grey(motorola, 2);
        // 16 MiB lies far past the end of this small file, so no real offset is needed and no
        // earlier Build.
        broken.Link(1, 1u << 24);
        WriteFile(dir, "broken-link-" + order + ".tif", broken.Build());
        WriteFile(dir, "tile-width-sbyte-" + order + ".tif", SignedByteTileSide(motorola, 322));
        WriteFile(dir, "tile-length-sbyte-" + order + ".tif", SignedByteTileSide(motorola, 323));
    }
    WriteFile(dir, "not-tiff.bin", {'G', 'I', 'F', '8', '9', 'a'});
    // Byte order and magic number only: the file ends where the offset of the first directory
    // should start.
    WriteFile(dir, "header-only.tif", {'I', 'I', 42, 0});
    WriteFile(dir, "empty.tif", {});
}
