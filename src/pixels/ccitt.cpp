// The CCITT Modified Huffman decoder: Compression 2 (rows start at a byte)
// and one-dimensional Compression 3 (rows follow bit by bit, each may open
// with one EOL, fill bits before it when T4Options allows them). Rows are
// delivered 1 bit per pixel, 1 for white, most significant bit first.
#include "pixels/ccitt.h"

#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/ccitt_codes.h"
#include "pixels/decoders.h"

namespace vt {
namespace {

// Entry k: 0xFF shifted right by k, and left by k within 8 bits.
constexpr uint8_t kRightMask[9] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};
constexpr uint8_t kLeftMask[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};

// Sets pixels [start, start + run) to black (0); run > 0, and the run lies
// inside the row.
inline void PaintBlack(uint8_t* row, uint32_t start, uint32_t run) {
    uint32_t end = start + run;
    uint32_t first = start >> 3;
    uint32_t last = end >> 3;  // the byte holding pixel `end`, not painted
    uint32_t head = start & 7;
    uint32_t tail = end & 7;
    if (first == last) {
        // Keep the pixels before start and from end on.
        row[first] &= static_cast<uint8_t>(kLeftMask[8 - head] | kRightMask[tail]);
        return;
    }
    row[first] &= kLeftMask[8 - head];
    if (last > first + 1) std::memset(row + first + 1, 0, last - first - 1);
    if (tail != 0) row[last] &= kRightMask[tail];
}

[[noreturn]] void BadCode() {
    RaiseError(RE_BAD_CCITT_CODE);
}

template <bool kLsbFirst>
void DecodeRow(CcittState* s, uint8_t* row, uint32_t width) {
    StreamBuffer* stream = &s->stream;
    uint32_t byte = s->inputByte;
    uint32_t mask = s->bitMask;

    auto readBit = [&]() -> uint32_t {
        if (kLsbFirst) {
            mask = (mask << 1) & 0xFF;
            if (mask == 0) {
                mask = 0x01;
                byte = StreamGetByte(stream);
            }
        } else {
            mask >>= 1;
            if (mask == 0) {
                mask = 0x80;
                byte = StreamGetByte(stream);
            }
        }
        return byte & mask;
    };

    std::memset(row, 0xFF, (width + 7) / 8);

    bool white = true;
    bool eolAllowed = s->t4Mode != 0;
    uint32_t remaining = width;
    uint32_t position = 0;

    while (remaining > 0) {
        const int32_t* tree = white ? whiteCodeTree.data() : blackCodeTree.data();
        uint32_t run = 0;
        for (;;) {
            const int32_t* node = tree;
            while (*node > 0) node += readBit() ? *node : 1;
            int32_t kind = *node;
            if (kind == kLeafTerminating) {
                run += static_cast<uint32_t>(node[1]);
                break;
            }
            if (kind == kLeafMakeUp) {
                run += static_cast<uint32_t>(node[1]);
                eolAllowed = false;
                // Checked at once, so that no stream of make-up codes can
                // make the run wrap.
                if (run > remaining) BadCode();
                continue;
            }
            if (kind == kLeafTwelveZeros) {
                // Fill bits: more 0 bits, then the 1 that ends the EOL.
                if (!s->fillBits) BadCode();
                while (!readBit()) {
                }
                kind = kLeafEol;
            }
            if (kind == kLeafEol && eolAllowed) {
                eolAllowed = false;
                continue;
            }
            BadCode();  // an invalid code word, or an EOL where none may be
        }
        eolAllowed = false;
        if (run > remaining) BadCode();
        remaining -= run;
        if (!white && run > 0) PaintBlack(row, position, run);
        position += run;
        white = !white;
    }

    s->inputByte = static_cast<uint8_t>(byte);
    s->bitMask = static_cast<uint8_t>(mask);
}

void* CcittCreate(TiffReader* reader) {
    CcittState* s = static_cast<CcittState*>(AllocBlock(sizeof(CcittState)));
    s->lsbFirst = reader->lsbFillOrder != 0;
    s->t4Mode = reader->compression == 3;
    s->fillBits = reader->t4FillBits != 0;
    return s;
}

void CcittStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    CcittState* s = static_cast<CcittState*>(state);
    s->bitMask = 0;
    StreamInit(&s->stream, chunkOffset);
}

void CcittDecodeRows(TiffReader*, void* state, uint8_t* destination, uint32_t width, uint32_t) {
    CcittState* s = static_cast<CcittState*>(state);
    if (!s->t4Mode) s->bitMask = 0;  // Compression 2: every row starts at a byte
    if (s->lsbFirst)
        DecodeRow<true>(s, destination, width);
    else
        DecodeRow<false>(s, destination, width);
}

void CcittDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

}  // namespace

const StripDecoder kCcittDecoder = {CcittCreate, CcittStartChunk, CcittDecodeRows, CcittDestroy};

}  // namespace vt
