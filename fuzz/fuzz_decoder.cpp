// One decoder fed arbitrary chunk data in arbitrary row sizes, driven
// through its four operations on a hand-filled reader, the way the reading
// plan drives it. Built once per decoder: VT_FUZZ_COMPRESSION names it
// (1 uncompressed, 32773 PackBits, 5 LZW, 3 CCITT, which also runs 2 and
// 4, 8 Deflate).
//
// Input: an 8-byte head, then the chunk data (the file starts there).
//   0-1  width in pixels - 1 (little-endian, taken modulo 4096)
//   2    bits 0-1: samples per pixel - 1 (8 bits only); bits 2-3: bits
//        per sample (1, 4, 8, 8); CCITT always decodes 1 bit per pixel
//        and takes bits 0-1 as its coding instead (0: one-dimensional,
//        Compression 2 or 3 by byte 3; 1: T.4 two-dimensional; 2 and 3:
//        T.6); bit 4: extended decoding (LZW: a table that fills goes on;
//        CCITT: rows cut short by an EOL); bit 5: two chunk columns, so
//        that a chunk decoded whole is read into an input buffer rather
//        than the stream (Deflate); bit 6: rows taken where the decoder
//        lends them, one at a time (Deflate)
//   3    bit 0: horizontal differencing (LZW, Deflate); bit 1: FillOrder 2 and
//        bit 2: fill bits before EOLs (CCITT); bit 3: Compression 2
//        instead of 3 (CCITT); bit 4: the chunk opens as old-style LZW,
//        a 00 byte put before it and the low bit of its first byte set,
//        so that its codes are read least significant bit first (LZW);
//        the layout gives the chunk's rows as the rows asked for, which
//        bounds the read-ahead (Deflate);
//        bits 5-6: the vector level (plain loops, SSE2, SSSE3, AVX2; at
//        most what the processor has); bit 7: the 32-bit decoder
//        loops of 32-bit targets instead of the 64-bit ones (LZW, CCITT),
//        every chunk by zlib row by row, none decoded whole (Deflate)
//   4-5  rows asked for - 1 (little-endian)
//   6    restart the chunk every this many rows (0: never)
//   7    where the chunk starts, in bytes after the head
#include <cstring>
#include <vector>

#include "base/trap.h"
#include "fuzz_support.h"
#include "pixels/ccitt.h"
#include "pixels/decoders.h"
#include "pixels/lzw.h"
#include "pixels/predictor.h"
#include "pixels/reader.h"
#include "pixels/simd.h"
#include "tiff/file.h"

#ifndef VT_FUZZ_COMPRESSION
#error "VT_FUZZ_COMPRESSION names the decoder under test"
#endif

namespace {

constexpr size_t kHead = 8;
// Rows and bytes per input before the harness stops asking; the uncompressed
// decoder costs a seek and a read per row.
constexpr uint32_t kRowLimit = 8192;
constexpr uint64_t kDeliveredLimit = 1u << 20;

const vt::StripDecoder& DecoderUnderTest() {
    switch (VT_FUZZ_COMPRESSION) {
        case 1: return vt::kUncompressedDecoder;
        case 32773: return vt::kPackBitsDecoder;
        case 5: return vt::kLzwDecoder;
        case 8: return vt::kDeflateDecoder;
        default: return vt::kCcittDecoder;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead) return -1;
    const uint8_t* head = data;
    uint32_t chunkOffset = head[7];
    std::vector<uint8_t> file(data + kHead, data + size);
    if (VT_FUZZ_COMPRESSION == 5 && (head[3] & 16) && chunkOffset < file.size()) {
        file.insert(file.begin() + chunkOffset, 0x00);
        if (chunkOffset + 1 < file.size()) file[chunkOffset + 1] |= 1;
    }
    uint32_t handle = vt::fuzz::TheFile().Load(file.data(), file.size());

    uint32_t width = 1 + ((head[0] | head[1] << 8) % 4096);
    uint32_t samples = 1 + (head[2] & 3);
    static const uint16_t kBits[4] = {1, 4, 8, 8};
    uint32_t bits = kBits[(head[2] >> 2) & 3];
    // Several samples come only at 8 bits: the interpretation refuses 1 or
    // 4 bits with extra samples (RE_EXTRA_SAMPLES_BITS) and colour models.
    if (bits < 8) samples = 1;
    uint32_t rows = 1 + (head[4] | head[5] << 8);
    uint32_t restart = head[6];

    vt::TiffReader reader;
    std::memset(&reader, 0, sizeof reader);
    const uint32_t level = (head[3] >> 5) & 3;
    reader.kernels = vt::LoadedKernels();
    reader.kernels.simdLevel = level < vt::WidestSimdLevel() ? level : vt::WidestSimdLevel();
    reader.kernels.ccittNarrowReader = head[3] >> 7;
    reader.kernels.lzwNarrowBatch = head[3] >> 7;
    reader.kernels.deflateWholeChunks = !(head[3] >> 7);
    reader.layout.byteOrder = vt::kIntelOrder;
    reader.layout.compression = VT_FUZZ_COMPRESSION;
    reader.layout.extended = (head[2] >> 4) & 1;
    if (VT_FUZZ_COMPRESSION == 3) {
        samples = 1;
        bits = 1;
        const uint32_t coding = head[2] & 3;
        reader.layout.compression = coding >= 2 ? 4 : (head[3] & 8) ? 2 : 3;
        reader.layout.t4TwoDimensional = coding == 1;
        reader.layout.lsbFillOrder = (head[3] >> 1) & 1;
        reader.layout.t4FillBits = (head[3] >> 2) & 1;
    }
    reader.layout.chunkWidth = width;
    reader.layout.bitsPerSample = static_cast<uint16_t>(bits);
    reader.layout.samplesPerPixel = static_cast<uint16_t>(samples);
    reader.layout.storedPixelBits = static_cast<uint16_t>(bits * samples);
    reader.layout.storedPlaneUnitBits = reader.layout.storedPixelBits;
    reader.layout.planeCount = 1;
    if (VT_FUZZ_COMPRESSION == 8 && (head[2] & 32)) reader.layout.chunksAcross = 2;
    const bool lend = VT_FUZZ_COMPRESSION == 8 && (head[2] & 64);
    // The reader's predictor is 1 for horizontal differencing, 0 for none.
    reader.layout.predictor = ((VT_FUZZ_COMPRESSION == 5 || VT_FUZZ_COMPRESSION == 8) && (head[3] & 1)) ? 1 : 0;
    vt::ChoosePredictorUndo(&reader);
    const vt::StripDecoder& ops = DecoderUnderTest();
    reader.decoder = &ops;

    uint32_t rowBytes = (width * samples * bits + 7) / 8;
    if (VT_FUZZ_COMPRESSION == 8 && (head[3] & 16)) {
        reader.layout.chunkLength = restart != 0 && restart < rows ? restart : rows;
        reader.layout.storedChunkRowBytes = rowBytes;
    }
    // The row exactly as large as the decoder may write, so that a byte
    // past it is an overflow the sanitizer sees.
    std::vector<uint8_t> row(rowBytes);

    vt::SetCurrentFile(handle, vt::kIntelOrder);
    void* state = nullptr;
    int32_t rc = vt::RunTrapped([&] {
        state = ops.create(&reader);
        uint64_t delivered = 0;
        for (uint32_t r = 0; r < rows && r < kRowLimit && delivered < kDeliveredLimit; ++r) {
            if (r == 0 || (restart != 0 && r % restart == 0)) ops.startChunk(&reader, state, chunkOffset);
            // A lent row is copied into the row buffer, so that a byte read
            // past what the decoder holds is seen.
            const uint8_t* lent = lend && ops.takeRows != nullptr ? ops.takeRows(state, rowBytes, 1) : nullptr;
            if (lent != nullptr) std::memcpy(row.data(), lent, rowBytes);
            else ops.decodeRows(&reader, state, row.data(), width, rowBytes);
            // As the band assembly does after every row.
            if (reader.layout.predictor) reader.undoPredictor(row.data(), width, samples);
            delivered += rowBytes;
        }
    });
    vt::fuzz::CheckCode("decoder", rc);
    ops.destroy(&reader, state);
    vt::fuzz::CheckNoLiveBlocks("blocks live after destroy");
    return 0;
}
