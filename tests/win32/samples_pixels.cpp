// Samples of the pixel pipeline: small images with known pixels in the
// layouts the filter reads, uncompressed and as PackBits, in both byte
// orders, so that both builds are compared band by band.
#include <string>

#include "image_writer.h"
#include "samples.h"
#include "tiff_builder.h"

using vt::samples::WriteFile;
using vt::test::ImageLayout;

namespace {

// One row of kModels gives the pixel format only; size, chunks, compression and byte order come
// from PixelSamples. The name must be unique, since it is all that tells two models' files apart.
struct Model {
    const char* name;
    // samples counts extra ones too, so rgba has 4; bits is the depth of one sample.
    uint16_t photometric, bits, samples;
    bool planar;
    // Copied to subsampleH and subsampleV: ycbcr-42 has 4 and 2, while formats other than YCbCr
    // keep 1 and 1.
    uint16_t h, v;
};

// clang-format off
const Model kModels[] = {
    {"bilevel", 1, 1, 1, false, 1, 1},      {"miniswhite-1", 0, 1, 1, false, 1, 1},
    {"grey-4", 1, 4, 1, false, 1, 1},       {"grey-8", 1, 8, 1, false, 1, 1},
    {"miniswhite-8", 0, 8, 1, false, 1, 1}, {"grey-alpha", 1, 8, 2, false, 1, 1},
    {"grey-alpha-planes", 1, 8, 2, true, 1, 1}, {"palette-1", 3, 1, 1, false, 1, 1},
    {"palette-4", 3, 4, 1, false, 1, 1},    {"palette-8", 3, 8, 1, false, 1, 1},
    {"rgb", 2, 8, 3, false, 1, 1},          {"rgb-planes", 2, 8, 3, true, 1, 1},
    {"rgba", 2, 8, 4, false, 1, 1},         {"rgba-planes", 2, 8, 4, true, 1, 1},
    {"cmyk", 5, 8, 4, false, 1, 1},         {"cmyk-planes", 5, 8, 4, true, 1, 1},
    {"ycbcr-11", 6, 8, 3, false, 1, 1},     {"ycbcr-21", 6, 8, 3, false, 2, 1},
    {"ycbcr-22", 6, 8, 3, false, 2, 2},     {"ycbcr-42", 6, 8, 3, false, 4, 2},
    {"ycbcr-44", 6, 8, 3, false, 4, 4},     {"ycbcr-14", 6, 8, 3, false, 1, 4},
    {"ycbcr-22-planes", 6, 8, 3, true, 2, 2}, {"ycbcr-41-planes", 6, 8, 3, true, 4, 1},
    {"ycbcr-24-planes", 6, 8, 3, true, 2, 4}, {"lab", 8, 8, 3, false, 1, 1},
};
// clang-format on

}  // namespace

VT_SAMPLES(PixelSamples) {
    // Raised before each image, so every file has its own seed, the same on every run. The raw and
    // PackBits files of one arrangement therefore differ in seed too, and a model inserted midway
    // shifts the seeds of all later ones.
    uint32_t seed = 0;
    for (const Model& m : kModels) {
        for (int arrangement = 0; arrangement < 3; ++arrangement) {
            ImageLayout l;
            l.motorola = arrangement == 1;
            // Both sides are multiples of 4, so the largest YCbCr units, 4 x 4, fit whole.
            l.width = 24;
            l.length = 16;
            l.photometric = m.photometric;
            l.bitsPerSample = m.bits;
            l.samplesPerPixel = m.samples;
            l.planar = m.planar;
            l.subsampleH = m.h;
            l.subsampleV = m.v;
            const char* name = "";
            switch (arrangement) {
                case 0:
                    // Four strips, each just tall enough for one row of units at a vertical
                    // subsampling of 4.
                    l.rowsPerStrip = 4;
                    name = "strips";
                    break;  // strips back to back
                case 1:
                    l.rowsPerStrip = 8;
                    l.gap = 1;
                    name = "strips-apart";
                    break;
                default:
                    // 24 columns need two tiles across, the second only half covered by the image.
                    l.tileWidth = 16;
                    l.tileLength = 8;
                    name = "tiles";
                    break;
            }
            for (uint16_t compression : {1, 32773}) {
                l.compression = compression;
                // For example px-rgb-strips-apart-packbits-mm.tif.
                const std::string file = std::string("px-") + m.name + "-" + name +
                                         (compression == 1 ? "-raw" : "-packbits") + (l.motorola ? "-mm" : "-ii") +
                                         ".tif";
                WriteFile(dir, file, vt::test::WriteImage(l, vt::test::MakePixels(l, ++seed)));
            }
        }
    }
}
