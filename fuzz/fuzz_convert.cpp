// A whole conversion of arbitrary bytes: RDReadHeader, RDSetupReading,
// every band, RDCleanUp. The host's choices (which image, how it cuts the
// image into bands) come from the last bytes of the input, which also stay
// part of the file, so the seed files need no framing.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pixels/kernels_test.h"
#include "pixels/simd.h"
#include "vantorel.h"
#include "vantorel_posix.h"

namespace {

// Bytes delivered per input before the harness stops asking: enough for
// every band shape, small enough that an image claiming gigabytes of rows
// does not turn one input into minutes.
constexpr uint64_t kDeliveredLimit = 1u << 20;

// The host's choices, read from the end of the input.
struct HostChoices {
    const uint8_t* bytes;
    size_t count;
    size_t next = 0;
    uint8_t Take() { return count == 0 ? 0 : bytes[next++ % count]; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t tail = size < 8 ? size : 8;
    HostChoices host{data + size - tail, tail};
    uint8_t how = host.Take();
    // Bits 4-5: the vector level (plain loops, SSE2, SSSE3, AVX2; at most
    // what the processor has).
    // Bit 6: the LZW and CCITT decoder loops and the AVX2 planes interleave
    // of 32-bit targets, and Deflate by zlib alone. The reader of this
    // input copies them.
    const uint32_t level = (how >> 4) & 3;
    const uint32_t narrow = (how >> 6) & 1;
    const vt::KernelsScope forms(
        {level < vt::WidestSimdLevel() ? level : vt::WidestSimdLevel(), narrow, narrow, narrow, !narrow});
    // Bit 7: extended decoding off when set, on when clear (BigTIFF, the
    // extended codecs and sample depths), so that both modes are explored;
    // the seed files' choice bytes mostly leave it clear.
    VtSetExtendedDecoding((how >> 7) & 1 ? 0 : 1);

    uint32_t handle = vt::fuzz::TheFile().Load(data, size);

    RDConvRecord record;
    std::memset(&record, 0xA5, sizeof record);
    record.fileHandle = handle;
    record.imageIndex = (how & 3) == 3 ? 65535 : static_cast<uint16_t>(how & 3);
    record.reader = nullptr;
    std::vector<uint8_t> palette(768, 0x5A);
    record.palette = palette.data();

    int32_t rc = RDReadHeader(&record, 0, 0);
    vt::fuzz::CheckCode("RDReadHeader", rc);
    if (rc == 0) {
        if (record.bandRows < 1 || record.bandRows > record.height)
            vt::fuzz::Fail("bandRows outside 1..height", record.bandRows);
        rc = RDSetupReading(&record);
        vt::fuzz::CheckCode("RDSetupReading", rc);
    }
    if (rc == 0) {
        // 0: full bands; 1: one row at a time; 2: bands of varied sizes
        // within the rule; 3: a careless host that breaks the band rule.
        uint32_t mode = (how >> 2) & 3;
        uint32_t row = 0;
        uint64_t delivered = 0;
        std::vector<uint8_t> band;
        while (row < record.height && delivered < kDeliveredLimit) {
            uint32_t rows = record.bandRows;
            uint32_t first = row;
            if (mode == 1) rows = 1;
            if (mode == 2) rows = 1 + host.Take() % record.bandRows;
            if (mode == 3) {
                uint8_t c = host.Take();
                if (c < 64) rows = record.bandRows + 1 + c % 8;  // taller than bandRows
                else if (c < 96) first = row + c % 4;            // skips rows
                else if (c < 112 && row > 0) first = row - 1;    // repeats a row
                else if (c < 116) rows = 0;                      // asks for nothing
                else rows = 1 + c % record.bandRows;
            }
            if (mode != 3 && rows > record.height - row) rows = record.height - row;
            record.bandFirstRow = first;
            record.bandRowCount = rows;
            uint64_t bytes = static_cast<uint64_t>(rows) * record.rowBytes;
            if (bytes > kDeliveredLimit) break;
            band.assign(static_cast<size_t>(bytes), 0xC3);
            rc = RDReadBand(&record, band.empty() ? nullptr : band.data());
            vt::fuzz::CheckCode("RDReadBand", rc);
            if (rc != 0) break;
            delivered += bytes == 0 ? 1 : bytes;
            row = first + (rows == 0 ? 1 : rows);
        }
    }
    RDCleanUp(&record);
    if (record.reader != nullptr) vt::fuzz::Fail("reader left attached", 0);
    vt::fuzz::CheckNoLiveBlocks("blocks live after RDCleanUp");
    return 0;
}
