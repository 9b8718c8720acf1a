// The LZW decoder (Compression 5): 9- to 12-bit codes, most significant bit
// first, the code width growing one code early as TIFF writers expect.
//
// Every string goes straight from the table into the row, back to front; a
// string cut by the end of a row is finished by the next call from the
// table again, so the state keeps only the count of bytes owed.
//
// Why no input can make the table walk leave the table or loop: Clear
// forgets the previous code as well as the table, so an entry is only ever
// made for code nextCode with a prefix that is either below 257 or a code
// below nextCode made since the last Clear, and its length is one more than
// its prefix's. Every chain therefore descends strictly, and a walk of
// stringLength - 1 links from a code ends exactly at a code below 257.
#include "pixels/lzw.h"

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"

namespace vt {
namespace {

enum : int32_t { kMinCodeWidth = 9, kMaxCodeWidth = 12 };

void Reset(LzwState* s) {
    s->bitsLeft = 0;
    s->previousCode = -1;
    s->nextCode = kLzwFirstCode;
    s->codeLimit = 1 << kMinCodeWidth;
    s->codeWidth = kMinCodeWidth;
    s->codeMask = (1u << kMinCodeWidth) - 1;
    s->pendingBytes = 0;
}

// Writes count bytes of the chain of `code` to out[count - 1] down to
// out[0], after passing over the first `skip` codes of the chain. The last
// code written may be the chain's final code (below 257), which stands for
// its low byte.
inline void WriteChain(const LzwState* s, int32_t code, uint32_t skip, uint32_t count, uint8_t* out) {
    // Indexed from the array itself: a pointer to 258 entries before the
    // table would be out of bounds even if never read through.
    for (; skip > 0; --skip) code = s->prefixCode[code - kLzwFirstCode];
    for (uint32_t i = count - 1; i > 0; --i) {
        out[i] = s->lastByte[code - kLzwFirstCode];
        code = s->prefixCode[code - kLzwFirstCode];
    }
    out[0] = code >= kLzwFirstCode ? s->lastByte[code - kLzwFirstCode] : static_cast<uint8_t>(code);
}

inline uint32_t StringLength(const LzwState* s, int32_t code) {
    return code >= kLzwFirstCode ? s->stringLength[code - kLzwFirstCode] : 1;
}

void* LzwCreate(TiffReader*) {
    return AllocBlock(sizeof(LzwState));
}

void LzwStartChunk(TiffReader*, void* state, uint32_t chunkOffset) {
    LzwState* s = static_cast<LzwState*>(state);
    Reset(s);
    StreamInit(&s->stream, chunkOffset);
}

void LzwDecodeRows(TiffReader* reader, void* state, uint8_t* destination, uint32_t width,
                   uint32_t rowBytes) {
    LzwState* s = static_cast<LzwState*>(state);
    uint8_t* out = destination;
    uint32_t n = rowBytes;

    int32_t previous = s->previousCode;

    // 1. Bytes owed by a string that the previous row cut: the last P bytes
    // of previous's string, the first P codes of its chain.
    if (s->pendingBytes > 0 && n > 0) {
        uint32_t owed = static_cast<uint32_t>(s->pendingBytes);
        if (owed <= n) {
            WriteChain(s, previous, 0, owed, out);
            out += owed;
            n -= owed;
            s->pendingBytes = 0;
        } else {
            WriteChain(s, previous, owed - n, n, out);
            s->pendingBytes = static_cast<int32_t>(owed - n);
            n = 0;
        }
    }

    // 2. Codes, until the row is full or End.
    uint32_t bits = s->bitBuffer;
    int32_t bitsLeft = s->bitsLeft;
    int32_t nextCode = s->nextCode;
    int32_t codeWidth = s->codeWidth;
    int32_t codeLimit = s->codeLimit;
    uint32_t codeMask = s->codeMask;
    uint32_t oldLength = previous >= 0 ? StringLength(s, previous) : 0;
    StreamBuffer* stream = &s->stream;

    // The stream's unread bytes, held in locals: the row's byte stores may
    // alias anything, and would otherwise make the compiler reload the
    // stream's counters after each of them. Written back before a refill
    // and at the end of the row.
    const uint8_t* in = stream->data + stream->next;
    const uint8_t* inEnd = stream->data + stream->filled;
    auto nextByte = [&]() -> uint32_t {
        if (in != inEnd) return *in++;
        stream->next = stream->filled;
        uint32_t b = StreamRefill(stream);
        in = stream->data + stream->next;
        inEnd = stream->data + stream->filled;
        return b;
    };

    auto readCode = [&]() -> int32_t {
        while (bitsLeft < codeWidth) {
            bits = (bits << 8) | nextByte();
            bitsLeft += 8;
        }
        bitsLeft -= codeWidth;
        return static_cast<int32_t>((bits >> bitsLeft) & codeMask);
    };

    while (n > 0) {
        int32_t code = readCode();
        if (code == kLzwEnd) break;

        if (code == kLzwClear) {
            codeWidth = kMinCodeWidth;
            codeLimit = 1 << kMinCodeWidth;
            codeMask = (1u << kMinCodeWidth) - 1;
            nextCode = kLzwFirstCode;
            previous = -1;
            code = readCode();
            if (code == kLzwEnd) break;
            if (code > kLzwClear) RaiseError(RE_BAD_LZW_CODE);
            // A second Clear writes the byte 0 and stands for it from then on.
            *out++ = static_cast<uint8_t>(code);
            --n;
            previous = code;
            oldLength = 1;
            continue;
        }

        int32_t entryPrefix = previous;
        uint32_t entryLength;
        uint8_t entryLast;

        if (code < kLzwClear) {
            *out++ = static_cast<uint8_t>(code);
            --n;
            if (previous < 0) {
                // Data that did not open with Clear: the first code starts
                // the table as it would after Clear, and makes no entry.
                previous = code;
                oldLength = 1;
                continue;
            }
            entryLength = oldLength + 1;
            entryLast = static_cast<uint8_t>(code);
            oldLength = 1;
        } else if (code < nextCode) {
            uint32_t length = s->stringLength[code - kLzwFirstCode];
            if (length <= n) {
                WriteChain(s, code, 0, length, out);
                entryLast = out[0];
                out += length;
                n -= length;
            } else {
                WriteChain(s, code, length - n, n, out);
                entryLast = out[0];
                s->pendingBytes = static_cast<int32_t>(length - n);
                n = 0;
            }
            entryLength = oldLength + 1;
            oldLength = length;
        } else if (code == nextCode && previous >= 0) {
            // The string of previous followed by its own first byte.
            uint32_t length = oldLength + 1;
            if (length <= n) {
                WriteChain(s, previous, 0, oldLength, out);
                out[oldLength] = out[0];
                entryLast = out[0];
                out += length;
                n -= length;
            } else {
                // n <= oldLength here: only a head of previous's string fits.
                WriteChain(s, previous, oldLength - n, n, out);
                entryLast = out[0];
                s->pendingBytes = static_cast<int32_t>(length - n);
                n = 0;
            }
            entryLength = length;
            oldLength = length;
        } else {
            RaiseError(RE_BAD_LZW_CODE);
        }

        int32_t slot = nextCode - kLzwFirstCode;
        s->prefixCode[slot] = entryPrefix;
        s->stringLength[slot] = entryLength;
        s->lastByte[slot] = entryLast;
        previous = code;
        ++nextCode;
        if (nextCode >= codeLimit - 1) {
            if (++codeWidth > kMaxCodeWidth) RaiseError(RE_BAD_LZW_CODE);
            codeLimit = 1 << codeWidth;
            codeMask = static_cast<uint32_t>(codeLimit) - 1;
        }
    }

    stream->next = static_cast<uint16_t>(in - stream->data);
    s->bitBuffer = bits & 0xFF;
    s->bitsLeft = bitsLeft;
    s->previousCode = previous;
    s->nextCode = nextCode;
    s->codeWidth = codeWidth;
    s->codeLimit = codeLimit;
    s->codeMask = codeMask;

    // 3. The predictor is undone on every row, also one that End cut short.
    reader->undoPredictor(destination, width, reader->samplesPerPixel);
}

void LzwDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

}  // namespace

const StripDecoder kLzwDecoder = {LzwCreate, LzwStartChunk, LzwDecodeRows, LzwDestroy};

}  // namespace vt
