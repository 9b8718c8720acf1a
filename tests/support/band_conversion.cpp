/*
 * Runs the exports in sequence on one record and gathers the rows. A failing step leaves the later
 * results at their initial values, yet clean-up still runs.
 */
#include "band_conversion.h"

#include <algorithm>
#include <cstring>

#include "tiff_builder.h"  // TempFile

namespace vt::test {

Conversion Convert(const std::vector<uint8_t>& file, uint32_t bands, uint16_t image) {
    Conversion c;
    TempFile f(file);
    std::memset(c.palette, 0xA5, sizeof c.palette);
    c.record.fileHandle = f.handle();
    c.record.imageIndex = image;
    c.record.palette = c.palette;
    c.header = RDReadHeader(&c.record, 0, 0);
    if (c.header == 0) c.setup = RDSetupReading(&c.record);
    if (c.setup == 0) {
        // A request above bandRows is cut to it. With 23 rows and a step of 10, the bands are 10,
        // 10 and 3.
        const uint32_t step = bands ? std::min(bands, c.record.bandRows) : c.record.bandRows;
        for (uint32_t first = 0; first < c.record.height; first += step) {
            const uint32_t rows = std::min(step, c.record.height - first);
            c.record.bandFirstRow = first;
            c.record.bandRowCount = rows;
            const size_t bytes = size_t(rows) * c.record.rowBytes;
            std::vector<uint8_t> buffer(bytes + 64, 0x5C);
            c.band = RDReadBand(&c.record, buffer.data());
            // Checked before the failure test, so a failing band's overrun is noticed too, though
            // its rows are not kept.
            for (size_t i = bytes; i < buffer.size(); ++i)
                if (buffer[i] != 0x5C) c.guardsIntact = false;
            if (c.band != 0) break;
            c.rows.insert(c.rows.end(), buffer.begin(), buffer.begin() + static_cast<long>(bytes));
        }
    }
    RDCleanUp(&c.record);
    return c;
}

}  // namespace vt::test
