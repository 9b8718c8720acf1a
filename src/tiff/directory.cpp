#include "tiff/directory.h"

#include "base/failure.h"
#include "base/resources.h"
#include "platform/platform.h"
#include "tiff/byte_order.h"
#include "tiff/file.h"

namespace vt {

DirCursor dirCursor = {};

namespace {

// The sizes of the two forms' structures.
struct Form {
    uint32_t countBytes;  // a directory's entry count
    uint32_t entryBytes;  // one entry
    uint32_t fieldBytes;  // an entry's count, its value field and a link
};

constexpr Form kClassic = {2, 12, 4};
constexpr Form kBig = {8, 20, 8};

inline const Form& CurrentForm() {
    return tiffFile.bigTiff ? kBig : kClassic;
}

// The position of the link of the directory at `offset` with `count`
// entries; past the largest 64-bit position when the count would carry it
// there, which no file reaches.
uint64_t LinkPosition(uint64_t offset, uint64_t count) {
    const Form& form = CurrentForm();
    const uint64_t head = offset + form.countBytes;
    if (head < offset || count > (UINT64_MAX - head) / form.entryBytes) return UINT64_MAX;
    return head + form.entryBytes * count;
}

uint64_t ReadEntryCount() {
    return tiffFile.bigTiff ? ReadU64() : ReadU16();
}

// Directory chains may loop. A chain is the sequence o0, o1, ... of
// directory offsets, each the link of the one before, ended by 0. Loops are
// found with Brent's cycle detection, which needs no memory: a repeat at
// index d (the chain's distinct length) is detected within 3 d + 1 links.

using LinkReader = bool (*)(uint64_t offset, uint64_t* next);

// The link of the directory at `offset`, through the raising readers.
bool ReadLink(uint64_t offset, uint64_t* next) {
    FileSeekWide(offset);
    const uint64_t count = ReadEntryCount();
    FileSeekWide(LinkPosition(offset, count));
    *next = ReadDirectoryOffset();
    return true;
}

// Bytes at a position the handles reach; false when they cannot be read.
bool TryReadBytes(uint64_t position, uint8_t* bytes, uint32_t count) {
    return position <= kMaxFilePosition && PlatformSeek(tiffFile.handle, static_cast<uint32_t>(position)) &&
           PlatformRead(tiffFile.handle, bytes, count) == static_cast<int32_t>(count);
}

// The unsigned number of `count` bytes (2, 4 or 8) in the file's byte order.
uint64_t Decode(const uint8_t* b, uint32_t count) {
    const bool motorola = tiffFile.byteOrder == kMotorolaOrder;
    if (count == 2) return LoadU16(b, motorola);
    if (count == 4) return LoadU32(b, motorola);
    return LoadU64(b, motorola);
}

// The same link, read without raising: false when it cannot be read.
bool TryReadLink(uint64_t offset, uint64_t* next) {
    const Form& form = CurrentForm();
    uint8_t b[8];
    if (!TryReadBytes(offset, b, form.countBytes)) return false;
    if (!TryReadBytes(LinkPosition(offset, Decode(b, form.countBytes)), b, form.fieldBytes)) return false;
    *next = Decode(b, form.fieldBytes);
    return true;
}

enum class ChainEnd { kZeroLink, kRepeat, kUnreadable, kTooLong };

struct ChainShape {
    ChainEnd end;
    uint32_t length;  // directories before the 0 link, or before the first repeat
};

ChainShape WalkChain(uint64_t first, uint32_t maxSteps, LinkReader link) {
    if (first == 0) return {ChainEnd::kZeroLink, 0};
    uint64_t tortoise = first;
    uint64_t hare = first;
    uint32_t power = 1;
    uint32_t lambda = 0;
    for (uint32_t steps = 1;; ++steps) {
        if (steps > maxSteps) return {ChainEnd::kTooLong, 0};
        if (!link(hare, &hare)) return {ChainEnd::kUnreadable, 0};
        if (hare == 0) return {ChainEnd::kZeroLink, steps};
        ++lambda;
        if (hare == tortoise) break;
        if (lambda == power) {
            tortoise = hare;
            power *= 2;
            lambda = 0;
        }
    }
    // The loop is lambda links long; find where it is entered.
    uint64_t ahead = first;
    for (uint32_t i = 0; i < lambda; ++i) {
        if (!link(ahead, &ahead)) return {ChainEnd::kUnreadable, 0};
    }
    uint64_t behind = first;
    uint32_t mu = 0;
    while (behind != ahead) {
        if (!link(behind, &behind) || !link(ahead, &ahead)) return {ChainEnd::kUnreadable, 0};
        ++mu;
    }
    return {ChainEnd::kRepeat, mu + lambda};
}

// Enough links to find any repeat among the first n + 1 directories.
uint32_t StepsToFindRepeatWithin(uint32_t n) {
    return 3 * (n + 1) + 3;
}

// An 8-byte value as the 32-bit readers give it (see ReadShortValue).
uint32_t NarrowWide(uint16_t type, uint64_t value) {
    if (type == kTypeSLong8 && static_cast<int64_t>(value) < 0) {
        const int64_t v = static_cast<int64_t>(value);
        return v < INT32_MIN ? 0x80000000u : static_cast<uint32_t>(static_cast<int32_t>(v));
    }
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

}  // namespace

uint32_t FieldTypeSize(uint16_t type) {
    switch (type) {
        case kTypeShort:
        case kTypeSShort: return 2;
        case kTypeLong:
        case kTypeSLong:
        case kTypeFloat: return 4;
        case kTypeRational:
        case kTypeSRational:
        case kTypeDouble: return 8;
        case kTypeLong8:
        case kTypeSLong8:
        case kTypeIfd8: return tiffFile.bigTiff ? 8 : 1;
        default: return 1;
    }
}

bool IsWideType(uint16_t type) {
    return tiffFile.bigTiff && (type == kTypeLong8 || type == kTypeSLong8 || type == kTypeIfd8);
}

bool IsKnownType(uint16_t type) {
    return (type >= kTypeByte && type <= kTypeDouble) || IsWideType(type);
}

void CheckHeader(uint32_t handle) {
    tiffFile.handle = handle;
    tiffFile.bigTiff = 0;
    tiffFile.outOfReach = 0;
    FileSeek(0);
    uint16_t mark = ReadU16();
    if (mark != 0x4949 && mark != 0x4D4D) RaiseError(RE_NOT_TIFF);
    tiffFile.byteOrder = mark == 0x4D4D ? kMotorolaOrder : kIntelOrder;
    const uint16_t version = ReadU16();
    if (version == 42) return;
    if (version != 43 || !ExtendedDecoding()) RaiseError(RE_NOT_TIFF);
    // BigTIFF: the size of an offset, 8, and a reserved word, 0.
    if (ReadU16() != 8 || ReadU16() != 0) RaiseError(RE_NOT_TIFF);
    tiffFile.bigTiff = 1;
}

uint64_t ReadDirectoryOffset() {
    return tiffFile.bigTiff ? ReadU64() : ReadU32();
}

uint64_t DirectoryEnd(uint64_t offset, uint64_t entryCount) {
    const uint64_t link = LinkPosition(offset, entryCount);
    const uint32_t bytes = CurrentForm().fieldBytes;
    return link > UINT64_MAX - bytes ? UINT64_MAX : link + bytes;
}

void StartDirectory(uint64_t offset) {
    FileSeekWide(offset);
    dirCursor.entryCount = ReadEntryCount();
    dirCursor.entriesRead = 0;
    dirCursor.entryPos = offset + CurrentForm().countBytes;
}

void SelectDirectory(uint16_t n) {
    if (n == 65535) n = 0;
    uint64_t offset = ReadDirectoryOffset();
    if (n > 0) {
        // A looping chain must not hand out a directory it already passed.
        ChainShape shape = WalkChain(offset, StepsToFindRepeatWithin(n), TryReadLink);
        if (shape.end == ChainEnd::kRepeat && shape.length <= n) RaiseError(RE_BAD_DIRECTORY);
    }
    for (;;) {
        FileSeekWide(offset);
        const uint64_t count = ReadEntryCount();
        if (count > kMaxSelectableEntries) RaiseError(RE_BAD_DIRECTORY);
        if (n == 0) {
            dirCursor.entryCount = count;
            dirCursor.entriesRead = 0;
            dirCursor.entryPos = offset + CurrentForm().countBytes;
            return;
        }
        --n;
        FileSeekWide(LinkPosition(offset, count));
        offset = ReadDirectoryOffset();
    }
}

namespace {

// Whether the entry's values lie in its value field. Classic TIFF sizes
// them in 32-bit arithmetic as it always has (a count large enough wraps);
// BigTIFF compares the count with what the 8-byte field holds.
bool ValuesInline(uint16_t type, uint64_t count) {
    if (tiffFile.bigTiff) {
        const bool sized = IsKnownType(type);
        return count <= (sized ? 8 / FieldTypeSize(type) : 8);
    }
    const uint32_t n = static_cast<uint32_t>(count);
    const uint32_t size = type >= kTypeByte && type <= kTypeDouble ? FieldTypeSize(type) * n : n;
    return size <= 4;
}

}  // namespace

bool NextEntry() {
    const Form& form = CurrentForm();
    FileSeekWide(dirCursor.entryPos);
    if (dirCursor.entriesRead >= dirCursor.entryCount) return false;
    dirCursor.tag = ReadU16();
    dirCursor.type = ReadU16();
    dirCursor.count = tiffFile.bigTiff ? ReadU64() : ReadU32();
    if (!ValuesInline(dirCursor.type, dirCursor.count)) {
        dirCursor.valuePos = ReadDirectoryOffset();
        FileSeekWide(dirCursor.valuePos);
    } else {
        dirCursor.valuePos = dirCursor.entryPos + 4 + form.fieldBytes;
    }
    ++dirCursor.entriesRead;
    dirCursor.entryPos += form.entryBytes;
    return true;
}

uint16_t ReadShortValue() {
    switch (dirCursor.type) {
        case kTypeByte:
        case kTypeAscii:
        case kTypeUndefined: return ReadU8();
        case kTypeSByte: return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(ReadU8())));
        case kTypeShort:
        case kTypeSShort: return ReadU16();
        case kTypeLong:
        case kTypeSLong: return static_cast<uint16_t>(ReadU32());
        default: return IsWideType(dirCursor.type) ? static_cast<uint16_t>(NarrowWide(dirCursor.type, ReadU64())) : 0;
    }
}

uint32_t ReadLongValue() {
    switch (dirCursor.type) {
        case kTypeByte:
        case kTypeAscii:
        case kTypeUndefined: return ReadU8();
        case kTypeSByte: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ReadU8())));
        case kTypeShort:
        case kTypeSShort: return ReadU16();
        case kTypeLong:
        case kTypeSLong: return ReadU32();
        default: return IsWideType(dirCursor.type) ? NarrowWide(dirCursor.type, ReadU64()) : 0;
    }
}

// The offset arrays are the one place where a directory's values are read
// in bulk: a value per platform read made them about half the platform calls
// of reading an uncompressed image. They are read here through a small
// buffer in pieces of whole values, exactly the bytes the value-by-value
// reads would take, so a file that ends inside the array still ends in
// RE_EOF; a type that ReadLongValue reads as 0 reads nothing here either.
void ReadLongValues(uint32_t* values, uint32_t count, uint16_t type) {
    uint32_t size;
    switch (type) {
        case kTypeByte:
        case kTypeAscii:
        case kTypeUndefined:
        case kTypeSByte: size = 1; break;
        case kTypeShort:
        case kTypeSShort: size = 2; break;
        case kTypeLong:
        case kTypeSLong: size = 4; break;
        default:
            if (IsWideType(type)) {
                size = 8;
                break;
            }
            for (uint32_t i = 0; i < count; ++i) values[i] = 0;
            return;
    }
    const bool motorola = tiffFile.byteOrder == kMotorolaOrder;
    uint8_t piece[4096];
    while (count > 0) {
        const uint32_t n = count < sizeof piece / size ? count : static_cast<uint32_t>(sizeof piece / size);
        FileRead(piece, n * size);
        const uint8_t* b = piece;
        switch (type) {
            case kTypeSByte:
                for (uint32_t i = 0; i < n; ++i)
                    values[i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b[i])));
                break;
            case kTypeShort:
            case kTypeSShort:
                for (uint32_t i = 0; i < n; ++i, b += 2) values[i] = LoadU16(b, motorola);
                break;
            case kTypeLong:
            case kTypeSLong:
                for (uint32_t i = 0; i < n; ++i, b += 4) values[i] = LoadU32(b, motorola);
                break;
            case kTypeByte:
            case kTypeAscii:
            case kTypeUndefined:
                for (uint32_t i = 0; i < n; ++i) values[i] = b[i];
                break;
            default:
                for (uint32_t i = 0; i < n; ++i, b += 8) values[i] = NarrowWide(type, LoadU64(b, motorola));
                break;
        }
        values += n;
        count -= n;
    }
}

uint16_t CountDirectories() {
    const uint64_t first = ReadDirectoryOffset();
    // A chain of more than 65535 distinct directories reveals itself within
    // this many links, looping or not.
    ChainShape shape = WalkChain(first, StepsToFindRepeatWithin(65535), ReadLink);
    if (shape.end == ChainEnd::kTooLong || shape.length > 65535) RaiseError(RE_BAD_DIRECTORY);
    return static_cast<uint16_t>(shape.length);
}

uint32_t FindChainRepeat(uint64_t firstOffset, uint32_t maxSteps) {
    ChainShape shape = WalkChain(firstOffset, maxSteps, TryReadLink);
    return shape.end == ChainEnd::kRepeat ? shape.length : kNoRepeat;
}

}  // namespace vt
