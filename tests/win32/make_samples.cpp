// Writes the sample files that the Windows host and the native host both
// read in the comparison test. Built with the tests' own TIFF builder.
//
//   make_samples DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tiff_builder.h"

using vt::test::TiffBuilder;

namespace {

void Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TiffBuilder Grey(bool motorola, int directories) {
    TiffBuilder b(motorola);
    for (int d = 0; d < directories; ++d) {
        std::vector<uint8_t> pixels(16 * 8);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 3 + d);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    for (bool motorola : {false, true}) {
        std::string order = motorola ? "mm" : "ii";
        Write(dir, "grey-" + order + ".tif", Grey(motorola, 1).Build());
        Write(dir, "three-" + order + ".tif", Grey(motorola, 3).Build());
        TiffBuilder loop = Grey(motorola, 3);
        loop.Build();
        loop.Link(2, loop.DirectoryOffset(1));
        Write(dir, "loop-" + order + ".tif", loop.Build());
        TiffBuilder broken = Grey(motorola, 2);
        broken.Link(1, 1u << 24);
        Write(dir, "broken-link-" + order + ".tif", broken.Build());
    }
    Write(dir, "not-tiff.bin", {'G', 'I', 'F', '8', '9', 'a'});
    Write(dir, "header-only.tif", {'I', 'I', 42, 0});
    Write(dir, "empty.tif", {});
    return 0;
}
