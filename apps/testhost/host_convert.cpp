// Conversions, band by band: for each image (and one past the last), the
// header as the filter fills it, the set-up, and every band, first with the
// filter's band height and then with bands of one row. Band contents are
// printed as FNV-1a hashes, so both builds must deliver identical bytes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "testhost.h"

namespace {

uint32_t Fnv1a(const uint8_t* bytes, size_t count) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < count; ++i) {
        h ^= bytes[i];
        h *= 16777619u;
    }
    return h;
}

void PrintHeader(const RDConvRecord& r) {
    std::printf("    size %ux%u type %u bits %u word %u rowBytes %u longs %u %u %u stored %u\n", r.width, r.height,
                r.imageType, r.bitsPerPixel, r.fixedWordA, r.rowBytes, r.fixedLongA, r.fixedLongB, r.fixedLongC,
                r.storedBitsPerPixel);
    std::printf("    resolution unit %u x %u y %u words %u %u %u bandRows %u\n", r.resolutionUnit, r.xResolution,
                r.yResolution, r.fixedWordB, r.fixedWordC, r.fixedWordD, r.bandRows);
}

// bandHeight 0: the filter's bandRows.
void Convert(const Exports& vt, uint32_t handle, uint32_t image, uint32_t bandHeight) {
    RDConvRecord record;
    std::memset(&record, 0, sizeof record);
    uint8_t palette[768];
    std::memset(palette, 0xA5, sizeof palette);
    record.fileHandle = handle;
    record.imageIndex = static_cast<uint16_t>(image);
    record.palette = palette;
    int32_t rc = vt.RDReadHeader(&record, 0, 0);
    std::printf("  convert %u bands %s: header rc=%d\n", image, bandHeight ? "of 1 row" : "of bandRows", rc);
    PrintHeader(record);
    if (rc == 0 && record.imageType == 2) std::printf("    palette %08X\n", Fnv1a(palette, sizeof palette));
    if (rc == 0) {
        rc = vt.RDSetupReading(&record);
        std::printf("    setup rc=%d\n", rc);
    }
    if (rc == 0) {
        const uint32_t step = bandHeight ? bandHeight : record.bandRows;
        std::vector<uint8_t> buffer(size_t(step) * record.rowBytes);
        for (uint32_t first = 0; first < record.height; first += step) {
            record.bandFirstRow = first;
            record.bandRowCount = record.height - first < step ? record.height - first : step;
            const size_t bytes = size_t(record.bandRowCount) * record.rowBytes;
            std::memset(buffer.data(), 0, buffer.size());
            rc = vt.RDReadBand(&record, buffer.data());
            std::printf("    band %u+%u rc=%d %08X\n", first, record.bandRowCount, rc,
                        rc == 0 ? Fnv1a(buffer.data(), bytes) : 0u);
            if (rc != 0) break;
        }
    }
    vt.RDCleanUp(&record);
    std::printf("    cleanup reader %s\n", record.reader ? "kept" : "0");
}

}  // namespace

void RunConversions(const Exports& vt, uint32_t handle, uint32_t count) {
    for (uint32_t image = 0; image <= count; ++image) {
        Convert(vt, handle, image, 0);
        Convert(vt, handle, image, 1);
    }
}
