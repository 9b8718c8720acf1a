// Sample depths only extended decoding reads, in files libtiff does not
// write: 2-bit grey and palette rows with horizontal differencing, in both
// byte orders. The standard set refuses them; with extended decoding the
// DLL under Wine must deliver the native build's bytes. Each ends in eight
// zero bytes, the conversion fuzzer's host choices (first image, whole
// bands, extended decoding on), as these files seed it too.
#include <cstdint>
#include <string>
#include <vector>

#include "hostile_fixtures.h"
#include "samples.h"
#include "tiff_builder.h"

using vt::samples::WriteFile;
using vt::test::TiffBuilder;

namespace {

// A 2-bit image of 21 × 9 pixels (6 bytes a row, 2 pad bits) in LZW strips
// of 4 rows with Predictor 2: differences that wrap modulo 4.
std::vector<uint8_t> TwoBitPredicted(uint16_t photometric, bool motorola) {
    TiffBuilder b(motorola);
    std::vector<uint32_t> offsets, counts;
    for (uint32_t strip = 0; strip < 3; ++strip) {
        const uint32_t rows = strip < 2 ? 4 : 1;
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < rows * 6; ++i) bytes.push_back(static_cast<uint8_t>(i * 77 + strip * 29 + 5));
        const std::vector<uint8_t> coded = vt::test::LzwLiterals(bytes);
        offsets.push_back(b.AddData(coded));
        counts.push_back(static_cast<uint32_t>(coded.size()));
    }
    b.Directory().Short(256, 21).Short(257, 9).Short(258, 2).Short(259, 5).Short(262, photometric);
    b.Entry(273, 4, offsets).Short(277, 1).Short(278, 4).Entry(279, 4, counts).Short(317, 2);
    if (photometric == 3) {
        std::vector<uint32_t> map;
        for (uint32_t i = 0; i < 12; ++i) map.push_back(i * 5461 + 0x40);
        b.Entry(320, 3, map);
    }
    std::vector<uint8_t> file = b.Build();
    file.insert(file.end(), 8, 0);
    return file;
}

}  // namespace

VT_SAMPLES(DepthSamples) {
    WriteFile(dir, "depth-grey2-white0-lzwpred-ii.tif", TwoBitPredicted(0, false));
    WriteFile(dir, "depth-grey2-black0-lzwpred-mm.tif", TwoBitPredicted(1, true));
    WriteFile(dir, "depth-palette2-lzwpred-ii.tif", TwoBitPredicted(3, false));
}
