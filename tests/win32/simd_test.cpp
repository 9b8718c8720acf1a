// The vector loops of the 32-bit build, run under Wine: each level the
// processor offers, and the plain loops that a processor without SSE2
// runs, must deliver the same bytes. Prints one line per check and exits
// non-zero on any failure.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pixels/convert.h"
#include "pixels/simd.h"
#include "tiff/reader.h"

using namespace vt;

namespace {

using Bytes = std::vector<uint8_t>;

int failures = 0;

void Check(bool ok, const char* what, uint32_t level) {
    std::printf("%s level %u: %s\n", ok ? "ok  " : "FAIL", level, what);
    if (!ok) ++failures;
}

uint8_t Noise(uint32_t i, uint32_t salt) {
    uint32_t x = (i + 1) * 2654435761u ^ salt * 40503u;
    return static_cast<uint8_t>(x >> 13);
}

// Every count of pixels up to a few steps of the widest loop, with guard
// bytes after the output.
Bytes Interleaved() {
    Bytes all;
    TiffReader r{};
    for (uint32_t pixels = 0; pixels <= 100; ++pixels) {
        Bytes p0(pixels), p1(pixels), p2(pixels);
        for (uint32_t k = 0; k < pixels; ++k) {
            p0[k] = Noise(k, 1);
            p1[k] = Noise(k, 2);
            p2[k] = Noise(k, 3);
        }
        const uint8_t* planes[3] = {p0.data(), p1.data(), p2.data()};
        Bytes out(3 * pixels + 8, 0xA5);
        InterleavePlanes(&r, planes, out.data(), pixels, 1, 0);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

}  // namespace

int main() {
    const uint32_t widest = WidestSimdLevel();
    std::printf("widest level of this processor: %u\n", widest);
    Check(simdLevel == widest, "the module starts at the widest level", widest);
    simdLevel = kSimdPlain;
    const Bytes interleaved = Interleaved();
    for (uint32_t level = kSimdPlain + 1; level <= widest; ++level) {
        simdLevel = level;
        Check(Interleaved() == interleaved, "planes interleave as with the plain loop", level);
    }
    return failures == 0 ? 0 : 1;
}
