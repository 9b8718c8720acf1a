// JPEG streams through the whole conversion with extended decoding on: the
// input is a head and a stream, which the harness wraps into a TIFF file
// whose image fits the stream's frame (so that the decoder goes past its
// checks into libjpeg), in the layout the head chooses.
//
// Input: a 4-byte head, then the payload.
//   0    bits 0-1: photometric (grey, RGB, YCbCr, CMYK, as the frame's
//        components allow); bit 2: one tile instead of one strip; bit 3:
//        old style (Compression 6, JPEGInterchangeFormat at the stream);
//        bits 4-5: bands of bandRows, 1 row, 7 rows, 2 rows; bit 6: the
//        image one row taller than the frame; bit 7: two strips of the
//        frame's height over the same stream
//   1-2  how many payload bytes are JPEGTables (little-endian); the rest
//        is the chunk's stream
//   3    the vector level's choice (SSE2 and wider loops of the filter)
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pixels/kernels_test.h"
#include "pixels/simd.h"
#include "vantorel.h"
#include "vantorel_posix.h"

namespace {

constexpr size_t kHead = 4;

struct Frame {
    uint32_t width = 16, height = 16, components = 3;
};

// The first SOF marker segment's size and components, where there is one.
Frame FindFrame(const uint8_t* s, size_t n) {
    Frame f;
    for (size_t i = 0; i + 9 < n; ++i) {
        if (s[i] != 0xFF) continue;
        const uint8_t m = s[i + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            f.height = uint32_t(s[i + 5]) << 8 | s[i + 6];
            f.width = uint32_t(s[i + 7]) << 8 | s[i + 8];
            f.components = s[i + 9];
            break;
        }
    }
    if (f.width < 3) f.width = 3;
    if (f.height < 3) f.height = 3;
    if (f.width > 2048) f.width = 2048;
    if (f.height > 2048) f.height = 2048;
    return f;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead) return -1;
    const uint8_t how = data[0];
    const size_t payloadSize = size - kHead;
    const uint8_t* payload = data + kHead;
    size_t tables = size_t(data[1]) | size_t(data[2]) << 8;
    if (tables > payloadSize) tables = payloadSize;
    const uint32_t level = data[3] & 3;
    vt::Kernels forms = vt::LoadedKernels();
    forms.simdLevel = level < vt::WidestSimdLevel() ? level : vt::WidestSimdLevel();
    const vt::KernelsScope scope(forms);

    const Frame frame = FindFrame(payload + tables, payloadSize - tables);
    const bool tiled = (how >> 2) & 1, oldStyle = (how >> 3) & 1, twoStrips = (how >> 7) & 1;
    uint32_t photometric, samples;
    switch (how & 3) {
        case 0: photometric = 1, samples = 1; break;
        case 1: photometric = 2, samples = 3; break;
        case 2: photometric = 6, samples = 3; break;
        default: photometric = 5, samples = 4; break;
    }
    if (frame.components == 1) photometric = 1, samples = 1;
    const uint32_t height = frame.height * (twoStrips && !tiled ? 2 : 1) + ((how >> 6) & 1);

    // The file: header, payload at 8, the bits array, the directory.
    std::vector<uint8_t> file = {'I', 'I', 42, 0};
    const uint32_t streamAt = static_cast<uint32_t>(8 + tables);
    const uint32_t streamBytes = static_cast<uint32_t>(payloadSize - tables);
    const uint32_t bitsAt = static_cast<uint32_t>(8 + payloadSize + (payloadSize & 1));
    const uint32_t offsetsAt = bitsAt + 8;
    const uint32_t dirAt = offsetsAt + 8;
    Put32(file, dirAt);
    file.insert(file.end(), payload, payload + payloadSize);
    if (payloadSize & 1) file.push_back(0);
    for (int k = 0; k < 4; ++k) Put16(file, 8);
    Put32(file, streamAt);
    Put32(file, streamAt);

    std::vector<Entry> entries = {
        {256, 4, 1, frame.width},
        {257, 4, 1, height},
        {258, 3, samples, samples <= 2 ? 8u | (samples == 2 ? 8u << 16 : 0u) : bitsAt},
        {259, 3, 1, oldStyle ? 6u : 7u},
        {262, 3, 1, photometric},
    };
    const uint32_t chunks = twoStrips && !tiled ? 2 : 1;
    if (!tiled) {
        entries.push_back({273, 4, chunks, chunks == 1 ? streamAt : offsetsAt});
        entries.push_back({277, 3, 1, samples});
        entries.push_back({278, 4, 1, frame.height});
        entries.push_back({279, 4, 1, streamBytes});
    } else {
        entries.push_back({277, 3, 1, samples});
    }
    if (tiled) {
        entries.push_back({322, 4, 1, frame.width});
        entries.push_back({323, 4, 1, frame.height});
        entries.push_back({324, 4, 1, streamAt});
        entries.push_back({325, 4, 1, streamBytes});
    }
    if (tables > 0) entries.push_back({347, 7, static_cast<uint32_t>(tables), 8});
    if (oldStyle) {
        entries.push_back({512, 3, 1, 1});
        entries.push_back({513, 4, 1, streamAt});
        entries.push_back({514, 4, 1, streamBytes});
    }
    if (photometric == 6) entries.push_back({530, 3, 2, 2u | 2u << 16});
    Put16(file, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        Put16(file, e.tag);
        Put16(file, e.type);
        Put32(file, e.count);
        if (e.type == 7 && e.count <= 4) {
            // A short JPEGTables lies in the entry itself.
            uint8_t inline4[4] = {0, 0, 0, 0};
            std::memcpy(inline4, payload, e.count);
            file.insert(file.end(), inline4, inline4 + 4);
        } else {
            Put32(file, e.value);
        }
    }
    Put32(file, 0);

    VtSetExtendedDecoding(1);
    const uint32_t handle = vt::fuzz::TheFile().Load(file.data(), file.size());
    RDConvRecord record;
    std::memset(&record, 0xA5, sizeof record);
    record.fileHandle = handle;
    record.imageIndex = 0;
    record.reader = nullptr;
    std::vector<uint8_t> palette(768, 0x5A);
    record.palette = palette.data();
    int32_t rc = RDReadHeader(&record, 0, 0);
    vt::fuzz::CheckCode("RDReadHeader", rc);
    if (rc == 0) {
        rc = RDSetupReading(&record);
        vt::fuzz::CheckCode("RDSetupReading", rc);
    }
    if (rc == 0) {
        const uint32_t heights[4] = {record.bandRows, 1, 7, 2};
        const uint32_t step = heights[(how >> 4) & 3] < record.bandRows ? heights[(how >> 4) & 3] : record.bandRows;
        std::vector<uint8_t> band;
        for (uint32_t row = 0; rc == 0 && row < record.height; row += step) {
            const uint32_t rows = step < record.height - row ? step : record.height - row;
            record.bandFirstRow = row;
            record.bandRowCount = rows;
            band.assign(size_t(rows) * record.rowBytes + 16, 0);
            rc = RDReadBand(&record, band.data());
            vt::fuzz::CheckCode("RDReadBand", rc);
        }
    }
    RDCleanUp(&record);
    VtSetExtendedDecoding(-1);
    vt::fuzz::CheckNoLiveBlocks("the JPEG conversion");
    return 0;
}
