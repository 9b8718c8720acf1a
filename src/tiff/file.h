// Byte-ordered access to the current file: the unbuffered readers for
// directories and values, and StreamBuffer, the one buffered reader, which
// every decoder embeds: the compressed ones take its bytes one at a time or
// in spans, the uncompressed one takes whole rows where they lie in it.
// Beside these only the non-raising link reads of the directory walk
// (tiff/directory.cpp) take bytes from the platform.
#pragma once

#include <cstdint>

namespace vt {

enum : uint32_t { kIntelOrder = 0, kMotorolaOrder = 1 };

struct TiffFile {
    uint32_t handle;
    uint32_t byteOrder;  // kMotorolaOrder ("MM") or kIntelOrder ("II")
    uint32_t bigTiff;    // 1 for a BigTIFF file (version 43): 8-byte offsets and counts
    // 1 after a seek of a BigTIFF file beyond kMaxFilePosition: the handle
    // stays where it was, and the next read raises RE_FAR_POSITION.
    uint32_t outOfReach;
};

// The last position the host's file handles reach: they take signed 32-bit
// positions, so a BigTIFF file's data beyond it cannot be read.
enum : uint32_t { kMaxFilePosition = 0x7FFFFFFFu };

// The module-wide current file. Every export makes its own file current.
extern TiffFile tiffFile;

void SetCurrentFile(uint32_t handle, uint32_t byteOrder, uint32_t bigTiff = 0);

// Bytes that FileRead and FileReadSome have delivered since the module was
// loaded: the report bounds its work with the difference around it.
extern uint64_t fileBytesRead;

// Up to `count` bytes at the current position; the number that arrived
// (fewer only at the end of the file). RE_EOF on a read error.
uint32_t FileReadSome(void* destination, uint32_t count);

// Each of these raises RE_EOF when the platform refuses the seek or the read
// comes back short; none returns a partial result. In a BigTIFF file a
// position beyond kMaxFilePosition is no end of the file but out of the
// handles' reach: the seek succeeds, and the read that follows raises
// RE_FAR_POSITION, so that code which only shows such a position (the tag
// report) goes on, and code that reads there is refused where it reads.
void FileSeek(uint32_t position);
// The same for a position of 64 bits (BigTIFF offsets): one beyond 32 bits
// is out of reach too, never taken for its low 32 bits. A classic file's
// positions all fit 32 bits and go to FileSeek.
void FileSeekWide(uint64_t position);
void FileRead(void* destination, uint32_t count);
uint8_t ReadU8();
uint16_t ReadU16();
uint32_t ReadU32();
uint64_t ReadU64();
float ReadFloat();
double ReadDouble();

// A stream's refills grow with what it has taken: the first after StreamInit
// reads kStreamFirstRefill bytes, and each later one as many bytes as the
// stream has fetched since StreamInit, at least its later floor, up to the
// stream's capacity. A small chunk thus costs one small read, a large chunk
// few platform calls, and a stream never reads more than about twice what
// its decoder consumes (plus one first refill). The sizes are invisible to
// the decoders, which take the bytes one at a time, in spans, or in runs of
// whole rows (StreamBytesAt).
//
// The capacity is the decoder's choice: where decoding is fast (PackBits,
// uncompressed rows) the platform's cost per read is a large share of the
// time and a larger buffer pays; where it is slow, or many streams run side
// by side (tiles, planes), kStreamBufferSize keeps the state small. The
// later floor is kStreamFirstRefill, or for uncompressed rows, whose reads
// are most of their time, kStreamBufferSize.
//
// A refill puts its bytes at the file position's place within a 64-byte
// line (the system copies a read about three times faster so), so the
// storage holds the capacity and two lines more: StreamStorageBytes.
enum : uint32_t { kStreamBufferSize = 32512, kStreamFirstRefill = 512, kStreamLine = 64 };

constexpr uint32_t StreamStorageBytes(uint32_t capacity) {
    return capacity + 2 * kStreamLine;
}

// The read-ahead that the streams of one image share when there are so many
// of them that each buffer is a small share of the budget (more than 129
// states: narrow tiles across a wide image). Without it each stream reads
// its bytes in refills of its own small buffer, so streams that run over
// the same bytes read them once each: chunks that share their data, above
// all data that open with a long stretch delivering nothing (PackBits
// no-ops, CCITT zero-length runs), which every state decodes, made a file
// of a few kilobytes cost a read and a seek per 512 bytes per state,
// millions in all. With the window a refill copies its bytes from the
// window where it holds them, and otherwise loads the window at the
// refill's position with one seek and one read of kStreamWindowBytes,
// which later refills of any stream take their bytes from.
//
// A seek and a read of the whole window cost about as much as three of a
// small buffer, so a load that served fewer than kStreamWindowWorthwhile
// later refills (the streams' positions lie far apart, as in tall narrow
// tiles) makes the next load read only what its refill asks for: such
// images read about the bytes they would without the window. A load that
// served that many makes the next one whole again.
enum : uint32_t { kStreamWindowBytes = 65536, kStreamWindowWorthwhile = 4 };

struct StreamWindow {
    uint8_t* data;    // line-aligned, inside the storage behind the record
    uint32_t handle;  // the file the last load read
    uint32_t start;   // file position of the first byte held
    uint32_t lead;    // index in data of that byte
    uint32_t held;    // bytes held from start on
    uint32_t atEnd;   // 1 when the last load came back short: the file ends behind them
    uint32_t served;  // refills served since the last load, beyond its own
    uint32_t loads;   // loads since the window was made
};

// The bytes of the block that holds a window and its storage.
constexpr uint32_t StreamWindowBlockBytes() {
    return static_cast<uint32_t>(sizeof(StreamWindow)) + kStreamWindowBytes + 2 * kStreamLine;
}

// Makes a window, empty, in a zero-filled block of StreamWindowBlockBytes().
StreamWindow* StreamWindowIn(void* block);

// A sequential reader with its own file position: several streams and the
// unbuffered readers may share one handle in any interleaving, because every
// refill seeks first.
struct StreamBuffer {
    // Where the window this stream shares with the other streams of its
    // image is kept (the reader's): null there while it has none, as before
    // the image's states are all made. Null for a stream that never shares.
    StreamWindow* const* window;
    uint32_t filePos;  // where the next refill reads
    uint32_t handle;   // the file the last refill read
    uint8_t* data;     // line-aligned, inside the storage given by StreamAttach
    uint32_t capacity;
    uint32_t lead;     // index in data of the last refill's first byte
    uint32_t filled;   // index in data one past the last valid byte
    uint32_t next;     // index of the next byte to hand out
    uint32_t fetched;  // bytes read since StreamInit: sets the next refill's size
    uint32_t floor;    // the least a refill after the first reads (up to capacity)
    uint32_t fresh;    // 1 until the first refill after StreamInit
};

// Gives the stream its storage of StreamStorageBytes(capacity) bytes and the
// place of its window (see StreamBuffer::window), once, before its first
// StreamInit; the storage usually lies in the decoder state beside the
// stream.
void StreamAttach(StreamBuffer* stream, StreamWindow* const* window, uint8_t* storage, uint32_t capacity,
                  uint32_t floor = kStreamFirstRefill);

void StreamInit(StreamBuffer* stream, uint32_t position);

// StreamInit for a stream that has been initialised before (a decoder
// starting its next chunk): a position that the last refill already brought
// in from the current file keeps those bytes, so chunks that lie back to
// back cost no extra reads.
void StreamRestart(StreamBuffer* stream, uint32_t position);

// Refills the stream and hands out its first byte; RE_EOF when the file has
// no byte left at filePos.
uint8_t StreamRefill(StreamBuffer* stream);
// The same, taking no byte: for a decoder that hands the buffer's bytes to a
// library of its own.
void StreamReload(StreamBuffer* stream);
// Makes the next refill one of `bytes` (within the floor and the capacity),
// as if the stream had fetched that many since its start: for a decoder that
// knows how much a chunk will take.
void StreamPlanNextRefill(StreamBuffer* stream, uint32_t bytes);

// The stream read by position rather than byte by byte, for a reader of
// whole rows. StreamRunFrom starts a run of reads at `position`: the bytes
// the buffer holds stay valid, and unless the position lies inside them or
// right behind them (the next strip of a plane) the next refill is a first
// one again. StreamBytesAt then hands out the `count` bytes at `position`
// (count <= capacity) where the buffer holds them all, else refills at
// `position`; the bytes stay valid until the stream is used again. Null when
// the file ends before them, the buffer then holding what arrived from
// `position` on (StreamHeldFrom).
void StreamRunFrom(StreamBuffer* stream, uint32_t position);
inline const uint8_t* StreamBytesAt(StreamBuffer* stream, uint32_t position, uint32_t count);

// StreamBytesAt's refill: null when fewer than `count` bytes arrive.
const uint8_t* StreamRefillAt(StreamBuffer* stream, uint32_t position, uint32_t count);

// The bytes of the last refill from `position` on, where at least `count`
// of them are held; else null.
inline const uint8_t* StreamHeldAt(const StreamBuffer* stream, uint32_t position, uint32_t count) {
    const uint32_t held = stream->filled - stream->lead;
    const uint32_t start = stream->filePos - held;
    if (position < start || position - start > held || held - (position - start) < count) return nullptr;
    return stream->data + stream->lead + (position - start);
}

// The bytes the last refill brought in from `position` on (0 when it lies
// outside them).
inline uint32_t StreamHeldFrom(const StreamBuffer* stream, uint32_t position) {
    const uint32_t held = stream->filled - stream->lead;
    const uint32_t start = stream->filePos - held;
    if (position < start || position - start > held) return 0;
    return held - (position - start);
}

// Inline, as StreamGetByte is: rows are mostly handed out from the buffer.
inline const uint8_t* StreamBytesAt(StreamBuffer* stream, uint32_t position, uint32_t count) {
    if (const uint8_t* held = StreamHeldAt(stream, position, count)) return held;
    return StreamRefillAt(stream, position, count);
}

inline uint8_t StreamGetByte(StreamBuffer* stream) {
    if (stream->next < stream->filled) return stream->data[stream->next++];
    return StreamRefill(stream);
}

}  // namespace vt
