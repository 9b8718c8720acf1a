// The differential matrix for the Windows comparison: a selection of the
// libtiff-written files of tests/interop (each kind of image, compression,
// plane layout, chunk shape, CCITT and YCbCr variant once) and every file
// the filter refuses, so that the DLL under Wine must deliver the same
// bytes, codes and messages as the native build on them; and the layouts
// of extended decoding.
#include <cstdio>
#include <cstdlib>

#include "matrix.h"
#include "samples.h"

VT_SAMPLES(InteropSamples) {
    using namespace vt::interop;
    for (const Layout& layout : WineLayouts()) {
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
    for (const Refusal& refusal : Refusals()) {
        std::string problem = WriteRefusal(refusal.name, dir + "/interop-refused-" + refusal.name + ".tif");
        if (!problem.empty()) {
            std::fprintf(stderr, "make_samples: %s\n", problem.c_str());
            std::exit(1);
        }
    }
}
