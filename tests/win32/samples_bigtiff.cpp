// BigTIFF samples for the Windows comparison: the differential matrix's
// selection and every refusal written by libtiff as BigTIFF, the report's
// new types and 8-byte offsets, and hostile files whose 64-bit counts and
// offsets reach beyond 2^31, beyond 2^32 or wrap. The comparison runs them
// with extended decoding off (refused as not TIFF) and on (read as their
// classic twins, or refused with the same codes natively and in the DLL).
#include <cstdio>
#include <cstdlib>

#include "matrix.h"
#include "samples.h"
#include "tiff_builder.h"

using vt::samples::WriteFile;
using vt::test::TiffBuilder;

namespace {

constexpr uint64_t k2G = uint64_t{1} << 31;
constexpr uint64_t k4G = uint64_t{1} << 32;

// Two 16 x 8 grey images in strips of 3 rows, offsets and counts LONG8.
TiffBuilder Grey(bool motorola) {
    TiffBuilder b(motorola, true);
    for (int d = 0; d < 2; ++d) {
        std::vector<uint64_t> offsets, counts;
        for (uint32_t s = 0; s < 3; ++s) {
            std::vector<uint8_t> rows(16 * (s < 2 ? 3 : 2));
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 5 + s * 40 + d * 7);
            offsets.push_back(b.AddData(rows));
            counts.push_back(rows.size());
        }
        b.Directory().Short(256, 16).Short(257, 8).Short(258, 8).Short(259, 1).Short(262, 1);
        b.Entry64(273, 16, offsets).Short(277, 1).Short(278, 3).Entry64(279, 16, counts);
        b.Rational(282, 300, 1).Rational(283, 150, 1).Short(296, 2);
    }
    b.Build();
    return b;
}

void Fail(const std::string& problem) {
    if (problem.empty()) return;
    std::fprintf(stderr, "make_samples: %s\n", problem.c_str());
    std::exit(1);
}

}  // namespace

VT_SAMPLES(BigTiffSamples) {
    using namespace vt::interop;
    for (const Layout& layout : BigTiffLayouts(WineLayouts()))
        Fail(WriteLayout(layout, dir + "/big-interop-" + layout.name + ".tif"));
    for (const Refusal& refusal : Refusals())
        Fail(WriteRefusal(refusal.name, dir + "/big-interop-refused-" + refusal.name + ".tif", true));

    for (bool motorola : {false, true}) {
        const std::string order = motorola ? "-mm" : "-ii";
        WriteFile(dir, "big-grey" + order + ".tif", Grey(motorola).Build());

        TiffBuilder report(motorola, true);
        report.Directory()
            .Short(256, 640)
            .Entry64(273, 16, {16, 2000, 3000, 4000, 5000, 6000})
            .Entry64(279, 16, {k4G + 7})
            .Entry64(700, 17, {static_cast<uint64_t>(-5), uint64_t{1} << 63, 7})
            .Entry64(701, 18, {0x1234})
            .AtOffset(702, 7, k4G * 3, 0x0123456789ABCDEFu)
            .AtOffset(703, 2, 40, k4G + 16)
            .Entry(704, 3, {1, 2, 3, 4})
            .Rational(282, 72, 1)
            .Double(705, {2.5});
        WriteFile(dir, "big-report" + order + ".tif", report.Build());

        // Offsets and counts beyond the handles' reach, or wrapping.
        struct Far {
            const char* name;
            void (*change)(TiffBuilder&);
        } cases[] = {
            {"first-2g", [](TiffBuilder& b) { b.FirstOffset(k2G); }},
            {"first-4g-wraps-to-dir", [](TiffBuilder& b) { b.FirstOffset(k4G + b.DirectoryOffset(0)); }},
            {"link-4g-wraps-to-dir", [](TiffBuilder& b) { b.Link(0, k4G + b.DirectoryOffset(1)); }},
            {"link-loop", [](TiffBuilder& b) { b.Link(1, b.DirectoryOffset(0)); }},
            {"count-wraps", [](TiffBuilder& b) { b.EntryCount(0, (~uint64_t{0} - 7) / 20 + 1); }},
            {"count-2-62", [](TiffBuilder& b) { b.EntryCount(1, uint64_t{1} << 62); }},
            {"count-201", [](TiffBuilder& b) { b.EntryCount(0, 201); }},
            {"strip-4g",
             [](TiffBuilder& b) {
                 b.Entry64(273, 16, {16, k4G + 64, 112});
             }},
            {"one-strip-4g", [](TiffBuilder& b) { b.Short(278, 8).Entry64(273, 16, {k4G + 16}); }},
        };
        for (const Far& c : cases) {
            TiffBuilder b = Grey(motorola);
            c.change(b);
            WriteFile(dir, std::string("big-far-") + c.name + order + ".tif", b.Build());
        }
        // One image whose strip offsets lie at 2^31, 2^32 + 16 and 2^64 - 1.
        TiffBuilder strips(motorola, true);
        const uint64_t at = strips.AddData(std::vector<uint8_t>(48, 0x33));
        strips.Directory().Short(256, 16).Short(257, 8).Short(258, 8).Short(262, 1).Short(278, 3);
        strips.Entry64(273, 16, {at, k2G, k4G + 16});
        WriteFile(dir, "big-far-strips" + order + ".tif", strips.Build());
        TiffBuilder tiles(motorola, true);
        const uint64_t tile = tiles.AddData(std::vector<uint8_t>(256, 0x44));
        tiles.Directory().Short(256, 32).Short(257, 16).Short(258, 8).Short(262, 1).Short(322, 16).Short(323, 16);
        tiles.Entry64(324, 18, {tile, ~uint64_t{0}});
        WriteFile(dir, "big-far-tiles" + order + ".tif", tiles.Build());
    }
    // Cut inside the header and inside the first directory.
    std::vector<uint8_t> grey = Grey(false).Build();
    WriteFile(dir, "big-cut-header.tif", std::vector<uint8_t>(grey.begin(), grey.begin() + 12));
    WriteFile(dir, "big-cut-directory.tif", std::vector<uint8_t>(grey.begin(), grey.begin() + 200));
}
