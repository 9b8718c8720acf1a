// Samples for the report and the summary: every field type, signed values,
// number forms, named values, text with line breaks and bytes above 127,
// and resolutions, so that both builds print them side by side.
#include <limits>

#include "samples.h"
#include "tiff_builder.h"

using vt::samples::WriteFile;
using vt::test::TiffBuilder;

VT_SAMPLES(ReportSamples) {
    for (bool motorola : {false, true}) {
        std::string order = motorola ? "mm" : "ii";
        TiffBuilder b(motorola);
        b.Directory()
            .Long(254, 5)
            .Short(256, 640)
            .Short(257, 480)
            .Short(259, 32773)
            .Short(262, 6)
            .Ascii(270, "line one\rline two\nend \xC0\xFF\x80")
            .Entry(280, 1, {0, 255})
            .Entry(281, 6, {0xFF, 0x7F, 0x80})
            .Entry(282, 5, {300, 1})
            .Entry(283, 10, {0xFFFFFFFD, 4})
            .Long(292, 13)
            .Long(293, 3)
            .Short(296, 7)
            .Entry(338, 3, {1, 2})
            .Float(700, {1.5f})
            .Float(701, {0.1f, -2.5f, 3.0e10f, std::numeric_limits<float>::infinity()})
            .Double(702, {123456789.0})
            .Double(703, {0.05, 0.001})
            .Double(704, {std::numeric_limits<double>::quiet_NaN()})
            .Entry(705, 8, {0xFFFF, 0x8000})
            .Entry(706, 9, {0xFFFFFFFF})
            .Entry(707, 7, {0x0A, 0xFF, 0x00})
            .Raw(708, 13, 3, {1, 2, 3})
            .AtOffset(709, 13, 5, 0x1234)
            .Raw(710, 0, 0, {})
            .Entry(711, 4, {0xFFFFFFFF, 1, 2, 3, 4, 5});
        b.Directory().Short(259, 7).Short(262, 9).Short(277, 4).Short(258, 8).Short(338, 1);
        WriteFile(dir, "report-" + order + ".tif", b.Build());

        TiffBuilder cut(motorola);
        cut.Directory().Short(256, 1).AtOffset(258, 3, 3, 1u << 20);
        WriteFile(dir, "report-cut-" + order + ".tif", cut.Build());
    }
}
