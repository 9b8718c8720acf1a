// The differential matrix for the Windows comparison: a selection of the
// libtiff-written files of tests/interop (each kind of image, compression,
// plane layout, chunk shape, CCITT and YCbCr variant once) and every file
// the filter refuses, so that the DLL under Wine must deliver the same
// bytes, codes and messages as the native build on them; and the layouts
// of extended decoding: Deflate, the 16- and 2-bit samples and the rest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "matrix.h"
#include "samples.h"

VT_SAMPLES(InteropSamples) {
    using namespace vt::interop;
    std::vector<Layout> layouts = WineLayouts();
    for (const Layout& layout : WineDeflateLayouts()) layouts.push_back(layout);
    for (const Layout& layout : layouts) {
        std::string problem = WriteLayout(layout, dir + "/interop-" + layout.name + ".tif");
        if (!problem.empty()) {
            std::fprintf(stderr, "make_samples: %s\n", problem.c_str());
            std::exit(1);
        }
    }
    // Group 4 and two-dimensional T.4 (refused but by the extended run):
    // every other one, tiles included.
    const std::vector<Layout> extended = TwoDimensionalFaxLayouts(false);
    for (size_t i = 0; i < extended.size(); ++i) {
        if (i % 2 != 0 && !extended[i].tiled()) continue;
        std::string problem = WriteLayout(extended[i], dir + "/interop-" + extended[i].name + ".tif");
        if (!problem.empty()) {
            std::fprintf(stderr, "make_samples: %s\n", problem.c_str());
            std::exit(1);
        }
    }
    // What extended decoding adds; the comparison's third run reads them
    // with it on, the first two as the standard set does.
    for (const Layout& layout : ExtendedLayouts()) {
        std::string problem = WriteLayout(layout, dir + "/interop-extended-" + layout.name + ".tif");
        if (!problem.empty()) {
            std::fprintf(stderr, "make_samples: %s\n", problem.c_str());
            std::exit(1);
        }
    }
    // 16- and 2-bit samples: refused in the English and Russian runs, read
    // in the run with extended decoding. Each file ends in eight zero bytes
    // after its TIFF data, which the conversion fuzzer (seeded with these
    // files) takes as its host's choices: the first image, whole bands,
    // extended decoding on.
    for (const Layout& layout : DepthWineLayouts()) {
        const std::string path = dir + "/interop-depth-" + layout.name + ".tif";
        std::string problem = WriteLayout(layout, path);
        if (problem.empty()) {
            FILE* f = std::fopen(path.c_str(), "ab");
            const uint8_t tail[8] = {};
            if (f == nullptr || std::fwrite(tail, 1, sizeof tail, f) != sizeof tail) problem = "cannot extend " + path;
            if (f != nullptr && std::fclose(f) != 0) problem = "cannot extend " + path;
        }
        if (!problem.empty()) {
            std::fprintf(stderr, "make_samples: %s\n", problem.c_str());
            std::exit(1);
        }
    }
    for (const Refusal& refusal : Refusals()) {
        std::string problem = WriteRefusal(refusal.name, dir + "/interop-refused-" + refusal.name + ".tif");
        if (!problem.empty()) {
            std::fprintf(stderr, "make_samples: %s\n", problem.c_str());
            std::exit(1);
        }
    }
}
