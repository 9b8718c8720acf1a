#include "tiff/file.h"

#include <cstring>

#include "base/failure.h"
#include "platform/platform.h"
#include "tiff/byte_order.h"

namespace vt {

TiffFile tiffFile = {0, kIntelOrder, 0, 0};
uint64_t fileBytesRead = 0;

void SetCurrentFile(uint32_t handle, uint32_t byteOrder, uint32_t bigTiff) {
    tiffFile.handle = handle;
    tiffFile.byteOrder = byteOrder;
    tiffFile.bigTiff = bigTiff;
    tiffFile.outOfReach = 0;
}

void FileSeek(uint32_t position) {
    if (tiffFile.bigTiff && position > kMaxFilePosition) {
        tiffFile.outOfReach = 1;
        return;
    }
    tiffFile.outOfReach = 0;
    if (!PlatformSeek(tiffFile.handle, position)) RaiseError(RE_EOF);
}

void FileSeekWide(uint64_t position) {
    if (position > kMaxFilePosition && tiffFile.bigTiff) {
        tiffFile.outOfReach = 1;
        return;
    }
    if (position > 0xFFFFFFFFu) RaiseError(RE_EOF);  // no classic position: the platform refuses it too
    FileSeek(static_cast<uint32_t>(position));
}

void FileRead(void* destination, uint32_t count) {
    if (tiffFile.outOfReach) RaiseError(RE_FAR_POSITION);
    int32_t got = PlatformRead(tiffFile.handle, destination, count);
    if (got < 0 || static_cast<uint32_t>(got) != count) RaiseError(RE_EOF);
    fileBytesRead += count;
}

uint32_t FileReadSome(void* destination, uint32_t count) {
    if (tiffFile.outOfReach) RaiseError(RE_FAR_POSITION);
    int32_t got = PlatformRead(tiffFile.handle, destination, count);
    if (got < 0) RaiseError(RE_EOF);
    fileBytesRead += static_cast<uint32_t>(got);
    return static_cast<uint32_t>(got);
}

uint8_t ReadU8() {
    uint8_t b;
    FileRead(&b, 1);
    return b;
}

uint16_t ReadU16() {
    uint8_t b[2];
    FileRead(b, 2);
    return LoadU16(b, tiffFile.byteOrder == kMotorolaOrder);
}

// One platform read of four bytes: the directory's offset arrays are read
// value by value, and two reads per value were half their cost.
uint32_t ReadU32() {
    uint8_t b[4];
    FileRead(b, 4);
    return LoadU32(b, tiffFile.byteOrder == kMotorolaOrder);
}

// Two reads of four bytes, one per half.
uint64_t ReadU64() {
    uint8_t b[8];
    FileRead(b, 4);
    FileRead(b + 4, 4);
    return LoadU64(b, tiffFile.byteOrder == kMotorolaOrder);
}

float ReadFloat() {
    uint32_t bits = ReadU32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double ReadDouble() {
    uint64_t bits = ReadU64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

StreamWindow* StreamWindowIn(void* block) {
    auto* w = static_cast<StreamWindow*>(block);
    auto* storage = reinterpret_cast<uint8_t*>(w + 1);
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage);
    w->data = storage + ((kStreamLine - at % kStreamLine) % kStreamLine);
    return w;
}

void StreamAttach(StreamBuffer* stream, StreamWindow* const* window, uint8_t* storage, uint32_t capacity,
                  uint32_t floor) {
    stream->window = window;
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage);
    stream->data = storage + ((kStreamLine - at % kStreamLine) % kStreamLine);
    stream->capacity = capacity;
    stream->floor = floor;
    StreamInit(stream, 0);
}

void StreamInit(StreamBuffer* stream, uint32_t position) {
    stream->filePos = position;
    stream->lead = 0;
    stream->filled = 0;
    stream->next = 0;
    stream->fetched = 0;
    stream->fresh = 1;
}

void StreamRestart(StreamBuffer* stream, uint32_t position) {
    // A position inside what the last refill brought from the same file
    // (the next strip, lying behind the one just decoded) is handed out
    // from the buffer: those are the file's bytes at that position.
    const uint32_t held = stream->filled - stream->lead;
    const uint32_t bufferStart = stream->filePos - held;
    if (held > 0 && stream->handle == tiffFile.handle && position >= bufferStart && position - bufferStart < held) {
        stream->next = stream->lead + (position - bufferStart);
        return;
    }
    StreamInit(stream, position);
}

namespace {

// Whether the window holds at least `need` bytes from `position` on, or
// all that the file has from there.
bool WindowHolds(const StreamWindow* w, uint32_t position, uint32_t need) {
    const uint32_t offset = position - w->start;
    return w->handle == tiffFile.handle && position >= w->start && offset <= w->held &&
           (w->held - offset >= need || w->atEnd);
}

// Loads the window at `position`, where the file already stands: the whole
// window, or only the `want` bytes of the refill when the last load served
// fewer than kStreamWindowWorthwhile other refills.
void WindowLoad(StreamWindow* w, uint32_t position, uint32_t want) {
    const bool whole = w->loads == 0 || w->served >= kStreamWindowWorthwhile;
    const uint32_t size = whole ? uint32_t{kStreamWindowBytes} : want;
    w->held = 0;
    w->handle = tiffFile.handle;
    w->start = position;
    w->lead = position % kStreamLine;
    w->served = 0;
    ++w->loads;
    const uint32_t got = FileReadSome(w->data + w->lead, size);
    w->held = got;
    w->atEnd = got < size;
}

// Up to `want` of the bytes the window holds from `position` on, copied to
// `destination`: the number copied.
uint32_t WindowCopy(const StreamWindow* w, uint32_t position, uint8_t* destination, uint32_t want) {
    const uint32_t available = w->held - (position - w->start);
    const uint32_t n = available < want ? available : want;
    std::memcpy(destination, w->data + w->lead + (position - w->start), n);
    return n;
}

// Drops the buffer and reads at `position`, wanting at least `need` bytes
// (need <= capacity): the number that arrived, the buffer then holding
// them. RE_EOF on a refused seek (the buffer kept) or a read error (the
// buffer empty). With a window the bytes come from it, loaded first where
// it does not hold them; they may then be fewer than wanted, but never
// fewer than `need` unless the file ends.
uint32_t StreamFill(StreamBuffer* stream, uint32_t position, uint32_t need) {
    StreamWindow* const window = stream->window != nullptr ? *stream->window : nullptr;
    const bool load = window == nullptr || !WindowHolds(window, position, need);
    if (load) FileSeek(position);
    uint32_t want = kStreamFirstRefill;
    if (!stream->fresh) want = stream->fetched < stream->floor ? stream->floor : stream->fetched;
    if (want > stream->capacity) want = stream->capacity;
    if (want < need) want = need;
    const uint32_t lead = position % kStreamLine;
    stream->lead = lead;
    stream->filled = lead;
    stream->next = lead;
    stream->filePos = position;
    uint32_t got;
    if (window == nullptr) {
        got = FileReadSome(stream->data + lead, want);
    } else {
        if (load) WindowLoad(window, position, want);
        else ++window->served;
        got = WindowCopy(window, position, stream->data + lead, want);
    }
    stream->filled = lead + got;
    stream->filePos = position + got;
    stream->fetched += got;
    stream->fresh = 0;
    stream->handle = tiffFile.handle;
    return got;
}

}  // namespace

uint8_t StreamRefill(StreamBuffer* stream) {
    if (StreamFill(stream, stream->filePos, 1) == 0) {
        stream->lead = 0;
        stream->filled = 0;
        stream->next = 0;
        RaiseError(RE_EOF);
    }
    stream->next = stream->lead + 1;
    return stream->data[stream->lead];
}

void StreamReload(StreamBuffer* stream) {
    StreamRefill(stream);
    stream->next = stream->lead;
}

void StreamPlanNextRefill(StreamBuffer* stream, uint32_t bytes) {
    stream->fetched = bytes;
    stream->fresh = 0;
}

void StreamRunFrom(StreamBuffer* stream, uint32_t position) {
    const uint32_t held = stream->filled - stream->lead;
    const uint32_t start = stream->filePos - held;
    if (held > 0 && position >= start && position - start <= held) return;
    stream->fetched = 0;
    stream->fresh = 1;
}

const uint8_t* StreamRefillAt(StreamBuffer* stream, uint32_t position, uint32_t count) {
    if (StreamFill(stream, position, count) < count) return nullptr;
    return stream->data + stream->lead;
}

}  // namespace vt
