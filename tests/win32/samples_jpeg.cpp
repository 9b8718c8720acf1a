// JPEG for the Windows comparison, which the extended pass decodes and the
// others refuse: every libtiff-written JPEG layout of tests/interop, the
// forms libtiff does not write (complete streams per strip, Adobe CMYK,
// progressive streams, the old style's JPEGInterchangeFormat) and broken
// streams, so that the DLL's libjpeg-turbo must give the native build's
// bytes and codes.
#include <cstdio>
#include <cstdlib>

#include "jpeg_files.h"
#include "matrix.h"
#include "samples.h"

extern "C" {
#include <jpeglib.h>
}

namespace {

vt::test::JpegImage Image(uint32_t width, uint32_t height, int components, int inSpace, int streamSpace, int h, int v) {
    return vt::test::PatternImage(width, height, components, inSpace, streamSpace, h, v, width * 3 + height);
}

}  // namespace

VT_SAMPLES(JpegSamples) {
    using namespace vt;
    for (const interop::Layout& layout : interop::JpegLayouts()) {
        std::string problem = interop::WriteLayout(layout, dir + "/jpeg-" + layout.name + ".tif");
        if (!problem.empty()) {
            std::fprintf(stderr, "make_samples: %s\n", problem.c_str());
            std::exit(1);
        }
    }
    const test::JpegImage ycbcr = Image(203, 77, 3, JCS_RGB, JCS_YCbCr, 2, 2);
    samples::WriteFile(dir, "jpeg-complete-strips-ycbcr22.tif", test::JpegStripsFile(ycbcr, 6, 32));
    samples::WriteFile(dir, "jpeg-complete-strips-ycbcr21-mm.tif",
                       test::JpegStripsFile(Image(90, 40, 3, JCS_RGB, JCS_YCbCr, 2, 1), 6, 8, true));
    samples::WriteFile(dir, "jpeg-adobe-cmyk.tif",
                       test::JpegStripsFile(Image(61, 30, 4, JCS_CMYK, JCS_CMYK, 1, 1), 5, 16));
    samples::WriteFile(dir, "jpeg-adobe-ycck.tif",
                       test::JpegStripsFile(Image(61, 30, 4, JCS_CMYK, JCS_YCCK, 2, 2), 5, 16));
    test::JpegImage progressive = Image(120, 64, 3, JCS_RGB, JCS_YCbCr, 2, 2);
    progressive.progressive = true;
    samples::WriteFile(dir, "jpeg-progressive.tif", test::JpegStripsFile(progressive, 6, 64));
    test::JpegImage restarts = Image(120, 64, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1);
    restarts.restartRows = 1;
    samples::WriteFile(dir, "jpeg-restarts-grey.tif", test::JpegStripsFile(restarts, 1, 16));
    samples::WriteFile(dir, "jpeg-old-style-ycbcr22.tif", test::OldStyleJpegFile(ycbcr, 16));
    samples::WriteFile(dir, "jpeg-old-style-grey-mm.tif",
                       test::OldStyleJpegFile(Image(50, 21, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1), 8, true));
    // Broken streams: scrambled entropy data (decoded past, as libjpeg
    // does), a stream cut by the next strip, a stream of garbage.
    std::vector<uint8_t> file = test::JpegStripsFile(ycbcr, 6, 32);
    for (size_t i = file.size() / 3; i < file.size() * 2 / 3; i += 5) file[i] = static_cast<uint8_t>(file[i] * 13 + 1);
    samples::WriteFile(dir, "jpeg-broken-scrambled.tif", file);
    file = test::JpegStripsFile(ycbcr, 6, 32);
    for (size_t i = 300; i < 340; ++i) file[i] = 0xFF;
    samples::WriteFile(dir, "jpeg-broken-markers.tif", file);
}
