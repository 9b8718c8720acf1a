#include "tiff/directory.h"

#include "base/failure.h"
#include "platform/platform.h"
#include "tiff/file.h"

namespace vt {

DirCursor dirCursor = {};

namespace {

// Directory chains may loop. A chain is the sequence o0, o1, ... of
// directory offsets, each the link of the one before, ended by 0. Loops are
// found with Brent's cycle detection, which needs no memory: a repeat at
// index d (the chain's distinct length) is detected within 3 d + 1 links.

using LinkReader = bool (*)(uint32_t offset, uint32_t* next);

// The link of the directory at `offset`, through the raising readers.
bool ReadLink(uint32_t offset, uint32_t* next) {
    FileSeek(offset);
    uint16_t count = ReadU16();
    FileSeek(offset + 2 + 12 * static_cast<uint32_t>(count));
    *next = ReadU32();
    return true;
}

bool TryReadBytes(uint32_t position, uint8_t* bytes, uint32_t count) {
    return PlatformSeek(tiffFile.handle, position) &&
           PlatformRead(tiffFile.handle, bytes, count) == static_cast<int32_t>(count);
}

// The same link, read without raising: false when it cannot be read.
bool TryReadLink(uint32_t offset, uint32_t* next) {
    uint8_t b[4];
    if (!TryReadBytes(offset, b, 2)) return false;
    bool motorola = tiffFile.byteOrder == kMotorolaOrder;
    uint32_t count = motorola ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
    if (!TryReadBytes(offset + 2 + 12 * count, b, 4)) return false;
    *next = motorola ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                     : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
    return true;
}

enum class ChainEnd { kZeroLink, kRepeat, kUnreadable, kTooLong };

struct ChainShape {
    ChainEnd end;
    uint32_t length;  // directories before the 0 link, or before the first repeat
};

ChainShape WalkChain(uint32_t first, uint32_t maxSteps, LinkReader link) {
    if (first == 0) return {ChainEnd::kZeroLink, 0};
    uint32_t tortoise = first;
    uint32_t hare = first;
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
    uint32_t ahead = first;
    for (uint32_t i = 0; i < lambda; ++i) {
        if (!link(ahead, &ahead)) return {ChainEnd::kUnreadable, 0};
    }
    uint32_t behind = first;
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
        default: return 1;
    }
}

void CheckHeader(uint32_t handle) {
    tiffFile.handle = handle;
    tiffFile.window = nullptr;
    FileSeek(0);
    uint16_t mark = ReadU16();
    if (mark != 0x4949 && mark != 0x4D4D) RaiseError(RE_NOT_TIFF);
    tiffFile.byteOrder = mark == 0x4D4D ? kMotorolaOrder : kIntelOrder;
    if (ReadU16() != 42) RaiseError(RE_NOT_TIFF);
}

void StartDirectory(uint32_t offset) {
    FileSeek(offset);
    dirCursor.entryCount = ReadU16();
    dirCursor.entriesRead = 0;
    dirCursor.entryPos = offset + 2;
}

void SelectDirectory(uint16_t n) {
    if (n == 65535) n = 0;
    uint32_t offset = ReadU32();
    if (n > 0) {
        // A looping chain must not hand out a directory it already passed.
        ChainShape shape = WalkChain(offset, StepsToFindRepeatWithin(n), TryReadLink);
        if (shape.end == ChainEnd::kRepeat && shape.length <= n) RaiseError(RE_BAD_DIRECTORY);
    }
    for (;;) {
        FileSeek(offset);
        uint16_t count = ReadU16();
        if (count > kMaxSelectableEntries) RaiseError(RE_BAD_DIRECTORY);
        if (n == 0) {
            dirCursor.entryCount = count;
            dirCursor.entriesRead = 0;
            dirCursor.entryPos = offset + 2;
            return;
        }
        --n;
        FileSeek(offset + 2 + 12 * static_cast<uint32_t>(count));
        offset = ReadU32();
    }
}

bool NextEntry() {
    FileSeek(dirCursor.entryPos);
    if (dirCursor.entriesRead >= dirCursor.entryCount) return false;
    dirCursor.tag = ReadU16();
    dirCursor.type = ReadU16();
    dirCursor.count = ReadU32();
    uint32_t size = dirCursor.type >= 1 && dirCursor.type <= 12 ? FieldTypeSize(dirCursor.type) * dirCursor.count
                                                                : dirCursor.count;
    if (size > 4) {
        dirCursor.valuePos = ReadU32();
        FileSeek(dirCursor.valuePos);
    } else {
        dirCursor.valuePos = dirCursor.entryPos + 8;
    }
    ++dirCursor.entriesRead;
    dirCursor.entryPos += 12;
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
        default: return 0;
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
        default: return 0;
    }
}

// The offset arrays are the one place where a directory's values are read
// in bulk: a value per platform read made them about half the platform calls
// of reading an uncompressed image. They are read here through a small
// buffer in pieces of whole values, exactly the bytes the value-by-value
// reads would take, so a file that ends inside the array still ends in
// RE_EOF; a type that ReadLongValue reads as 0 reads nothing here either.
void ReadLongValues(uint32_t* values, uint32_t count) {
    uint32_t size;
    switch (dirCursor.type) {
        case kTypeByte:
        case kTypeAscii:
        case kTypeUndefined:
        case kTypeSByte: size = 1; break;
        case kTypeShort:
        case kTypeSShort: size = 2; break;
        case kTypeLong:
        case kTypeSLong: size = 4; break;
        default:
            for (uint32_t i = 0; i < count; ++i) values[i] = 0;
            return;
    }
    const bool motorola = tiffFile.byteOrder == kMotorolaOrder;
    uint8_t piece[4096];
    while (count > 0) {
        const uint32_t n = count < sizeof piece / size ? count : static_cast<uint32_t>(sizeof piece / size);
        FileRead(piece, n * size);
        const uint8_t* b = piece;
        switch (dirCursor.type) {
            case kTypeSByte:
                for (uint32_t i = 0; i < n; ++i)
                    values[i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b[i])));
                break;
            case kTypeShort:
            case kTypeSShort:
                for (uint32_t i = 0; i < n; ++i, b += 2)
                    values[i] = motorola ? uint32_t{b[0]} << 8 | b[1] : uint32_t{b[1]} << 8 | b[0];
                break;
            case kTypeLong:
            case kTypeSLong:
                for (uint32_t i = 0; i < n; ++i, b += 4)
                    values[i] = motorola ? uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]
                                         : uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
                break;
            default:
                for (uint32_t i = 0; i < n; ++i) values[i] = b[i];
                break;
        }
        values += n;
        count -= n;
    }
}

uint16_t CountDirectories() {
    uint32_t first = ReadU32();
    // A chain of more than 65535 distinct directories reveals itself within
    // this many links, looping or not.
    ChainShape shape = WalkChain(first, StepsToFindRepeatWithin(65535), ReadLink);
    if (shape.end == ChainEnd::kTooLong || shape.length > 65535) RaiseError(RE_BAD_DIRECTORY);
    return static_cast<uint16_t>(shape.length);
}

uint32_t FindChainRepeat(uint32_t firstOffset, uint32_t maxSteps) {
    ChainShape shape = WalkChain(firstOffset, maxSteps, TryReadLink);
    return shape.end == ChainEnd::kRepeat ? shape.length : kNoRepeat;
}

}  // namespace vt
