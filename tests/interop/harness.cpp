/*
 * Reads an image band by band through the RD* exports and checks the result against an expected
 * decoding. ExpectBandsEqual makes a first delivery, takes the band heights to try from its
 * bandRows, and passes each delivery to Compare. Deliver records result codes and faults instead
 * of asserting, so refused files can be examined the same way. Counters accumulate in one Tally
 * shared by the whole program.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vt::interop {

Tally& Totals() {
    // Constructed on the first call and kept until the program ends; callers update it through the
    // reference.
    static Tally tally;
    return tally;
}

std::vector<uint32_t> BandHeights(uint32_t bandRows) {
    std::vector<uint32_t> heights = {0, 1};
    // Takes the largest listed prime strictly below bandRows, so the run differs from the
    // full-band one: 8 gives 7, 7 gives 5, 14 or more gives 13. A bandRows of 2 has no smaller
    // prime and takes 2 itself; 1 adds nothing.
    for (uint32_t p : {13u, 11u, 7u, 5u, 3u, 2u}) {
        if (p <= bandRows && (p < bandRows || bandRows <= 2)) {
            if (p > 1) heights.push_back(p);
            break;
        }
    }
    return heights;
}

Delivery ExpectBandsEqual(const std::string& path, const Expected& expected, const std::string& what, uint16_t index) {
    Delivery first = Deliver(path, index, 0);
    EXPECT_EQ(first.headerCode, 0) << what;
    // A refused file has no usable bandRows and is not counted; the caller still gets its codes.
    if (first.headerCode != 0) return first;
    Totals().files++;
    for (uint32_t height : BandHeights(first.record.bandRows)) {
        // Height 0 reuses the first delivery rather than converting again.
        Delivery got = height == 0 ? first : Deliver(path, index, height);
        EXPECT_EQ(Compare(expected, got), "")
            << what << ", bands of " << (height ? height : got.record.bandRows) << " rows";
        Totals().conversions++;
        Totals().pixels += uint64_t(expected.width) * expected.height;
    }
    return first;
}

Delivery Deliver(const std::string& path, uint16_t index, uint32_t bandHeight) {
    Delivery d;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        d.fault = "cannot open " + path;
        return d;
    }
    RDConvRecord record{};
    // The 0xEE fill makes entries the filter leaves unwritten show up in a comparison.
    std::vector<uint8_t> palette(768, 0xEE);
    record.fileHandle = static_cast<uint32_t>(fd);
    record.imageIndex = index;
    record.palette = palette.data();
    d.headerCode = RDReadHeader(&record, 0, 0);
    d.record = record;
    d.palette = palette;
    if (d.headerCode == 0) {
        d.setupCode = RDSetupReading(&record);
        if (d.setupCode == 0) {
            // A request can only shrink the band: anything above bandRows is cut to it.
            uint32_t band = bandHeight == 0 ? record.bandRows : std::min(bandHeight, record.bandRows);
            const uint32_t guard = 64;
            for (uint32_t first = 0; first < record.height; first += band) {
                // The last band may be shorter: 40 rows in bands of 16 are read as 16, 16 and 8.
                uint32_t n = std::min(band, record.height - first);
                // A fresh buffer per band, sized to its exact rows plus 64 guard bytes of 0xA5; a
                // changed guard byte reveals an overrun.
                std::vector<uint8_t> buffer(size_t(n) * record.rowBytes + guard, 0xA5);
                record.bandFirstRow = first;
                record.bandRowCount = n;
                int32_t rc = RDReadBand(&record, buffer.data());
                if (rc != 0) {
                    d.bandCode = rc;
                    d.failedBandRow = first;
                    break;
                }
                for (uint32_t g = 0; g < guard; ++g) {
                    if (buffer[size_t(n) * record.rowBytes + g] != 0xA5) {
                        d.fault = "band at row " + std::to_string(first) + " written past its end";
                        break;
                    }
                }
                d.rows.insert(d.rows.end(), buffer.begin(), buffer.begin() + size_t(n) * record.rowBytes);
                ++d.bands;
            }
        }
    }
    // Runs after refusals and failed bands too, and before the descriptor held in the record is
    // closed.
    RDCleanUp(&record);
    if (record.reader != nullptr) d.fault += " reader left attached after RDCleanUp";
    close(fd);
    return d;
}

std::string Compare(const Expected& e, const Delivery& got) {
    char text[300];
    const RDConvRecord& r = got.record;
    // Faults come first, since rows may look right even when a guard byte was overwritten.
    if (!got.fault.empty()) return got.fault;
    if (got.headerCode != 0 || got.setupCode != 0 || got.bandCode != 0) {
        std::snprintf(text, sizeof text, "refused: RDReadHeader %d, RDSetupReading %d, RDReadBand %d at row %u",
                      got.headerCode, got.setupCode, got.bandCode, got.failedBandRow);
        return text;
    }
    if (r.width != e.width || r.height != e.height || r.imageType != e.imageType || r.bitsPerPixel != e.bitsPerPixel ||
        r.rowBytes != e.rowBytes || r.storedBitsPerPixel != e.storedBitsPerPixel || r.xResolution != e.xResolution ||
        r.yResolution != e.yResolution || r.resolutionUnit != e.resolutionUnit) {
        std::snprintf(text, sizeof text,
                      "header: size %ux%u type %u bpp %u rowBytes %u stored %u res %u/%u unit %u; expected "
                      "%ux%u type %u bpp %u rowBytes %u stored %u res %u/%u unit %u",
                      r.width, r.height, r.imageType, r.bitsPerPixel, r.rowBytes, r.storedBitsPerPixel, r.xResolution,
                      r.yResolution, r.resolutionUnit, e.width, e.height, e.imageType, e.bitsPerPixel, e.rowBytes,
                      e.storedBitsPerPixel, e.xResolution, e.yResolution, e.resolutionUnit);
        return text;
    }
    // A band of several rows must fit in 32512 bytes: with 216-byte rows, 150 rows (32400) pass
    // and 151 (32616) do not. A single row may be larger.
    if (r.bandRows < 1 || r.bandRows > r.height || (r.bandRows > 1 && r.bandRows * r.rowBytes > 32512)) {
        std::snprintf(text, sizeof text, "bandRows %u for rows of %u bytes", r.bandRows, r.rowBytes);
        return text;
    }
    // An empty expected palette means the colour map is not checked.
    if (!e.palette.empty() && got.palette != e.palette) {
        for (size_t i = 0; i < 768; ++i)
            if (got.palette[i] != e.palette[i]) {
                std::snprintf(text, sizeof text, "colour map byte %zu: %u, expected %u", i, got.palette[i],
                              e.palette[i]);
                return text;
            }
    }
    // Must precede the memcmp, which reads e.rows.size() bytes from both buffers.
    if (got.rows.size() != e.rows.size()) {
        std::snprintf(text, sizeof text, "%zu bytes delivered, expected %zu", got.rows.size(), e.rows.size());
        return text;
    }
    if (std::memcmp(got.rows.data(), e.rows.data(), e.rows.size()) != 0) {
        // Rescans only after a mismatch, to turn the offset into a position: with 216-byte rows,
        // offset 6925 is row 32, byte 13.
        for (size_t i = 0; i < e.rows.size(); ++i) {
            if (got.rows[i] != e.rows[i]) {
                std::snprintf(text, sizeof text, "row %zu byte %zu: 0x%02X, expected 0x%02X (bandRows %u)",
                              i / e.rowBytes, i % e.rowBytes, got.rows[i], e.rows[i], r.bandRows);
                return text;
            }
        }
    }
    return "";
}

}  // namespace vt::interop
