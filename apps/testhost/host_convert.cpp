// Conversions, band by band with the host's band height: the header the
// filter reports, the colour map it loads and a hash of every delivered row.
#include <cstdio>
#include <cstring>
#include <vector>

#include "testhost.h"

namespace {

uint32_t Hash(const uint8_t* bytes, size_t count, uint32_t hash) {
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

const uint32_t kHashStart = 2166136261u;

}  // namespace

void RunConversions(const Exports& vt, uint32_t handle, uint32_t count) {
    for (uint32_t image = 0; image < count; ++image) {
        RDConvRecord record;
        std::memset(&record, 0, sizeof record);
        uint8_t palette[768];
        std::memset(palette, 0xA5, sizeof palette);
        record.fileHandle = handle;
        record.imageIndex = static_cast<uint16_t>(image);
        record.palette = palette;
        int32_t rc = vt.RDReadHeader(&record, 0, 0);
        std::printf("  convert %u header %d", image, rc);
        if (rc == 0) {
            std::printf(" %ux%u type %u bits %u stored %u rowBytes %u bandRows %u res %u %u/%u palette %08X",
                        record.width, record.height, record.imageType, record.bitsPerPixel,
                        record.storedBitsPerPixel, record.rowBytes, record.bandRows, record.resolutionUnit,
                        record.xResolution, record.yResolution, Hash(palette, sizeof palette, kHashStart));
        }
        std::printf("\n");
        if (rc == 0) {
            rc = vt.RDSetupReading(&record);
            std::printf("    setup %d\n", rc);
        }
        if (rc == 0 && record.bandRows > 0) {
            uint32_t hash = kHashStart;
            uint32_t first = 0;
            int32_t band = 0;
            std::vector<uint8_t> buffer;
            for (; first < record.height; first += record.bandRows) {
                uint32_t rows = record.height - first < record.bandRows ? record.height - first : record.bandRows;
                record.bandFirstRow = first;
                record.bandRowCount = rows;
                buffer.assign(static_cast<size_t>(rows) * record.rowBytes, 0);
                band = vt.RDReadBand(&record, buffer.data());
                if (band != 0) break;
                hash = Hash(buffer.data(), buffer.size(), hash);
            }
            std::printf("    bands %d at row %u rows %08X\n", band, band ? first : record.height, hash);
        }
        vt.RDCleanUp(&record);
    }
}
