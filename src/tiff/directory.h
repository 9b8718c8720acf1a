// The outer structure of a TIFF file: the header, the chain of image
// directories and their entries, stepped through with one module-wide
// cursor. What the tags mean is left to the callers.
//
// Two forms share every walk and reader here: classic TIFF (version 42:
// 2-byte entry counts, 12-byte entries, 4-byte offsets and counts, values
// inline up to 4 bytes) and, with extended decoding, BigTIFF (version 43:
// 8-byte entry counts, 20-byte entries, 8-byte offsets and counts, values
// inline up to 8 bytes, and the 8-byte types LONG8, SLONG8 and IFD8). The
// header check notes the form in tiffFile.bigTiff; the cursor's positions
// and counts are 64-bit for both.
#pragma once

#include <cstdint>

namespace vt {

enum : uint16_t {
    kTypeByte = 1,
    kTypeAscii = 2,
    kTypeShort = 3,
    kTypeLong = 4,
    kTypeRational = 5,
    kTypeSByte = 6,
    kTypeUndefined = 7,
    kTypeSShort = 8,
    kTypeSLong = 9,
    kTypeSRational = 10,
    kTypeFloat = 11,
    kTypeDouble = 12,
    // BigTIFF only; in a classic file these are unknown types, as always.
    kTypeLong8 = 16,
    kTypeSLong8 = 17,
    kTypeIfd8 = 18
};

// Directories of more entries than this are refused when an image is selected.
enum : uint16_t { kMaxSelectableEntries = 200 };

struct DirCursor {
    uint64_t entryCount;
    uint64_t entriesRead;
    uint64_t entryPos;  // file position of the next entry
    uint16_t tag;       // of the entry last read
    uint16_t type;
    uint64_t count;
    uint64_t valuePos;  // where that entry's first value lies
};

extern DirCursor dirCursor;

// Size in bytes of one value of a field type; 1 for unknown types.
uint32_t FieldTypeSize(uint16_t type);

// Whether the type is one of the 8-byte integer types of the current file's
// form (LONG8, SLONG8, IFD8 in a BigTIFF file; none in a classic one).
bool IsWideType(uint16_t type);

// Whether the type is one the current file's form defines (BYTE to DOUBLE,
// and the 8-byte ones in a BigTIFF file).
bool IsKnownType(uint16_t type);

// Makes the handle current, checks the byte-order mark and the version
// (RE_NOT_TIFF otherwise), sets the byte order and the form, and leaves the
// file on the offset of the first directory. Version 42 is classic TIFF;
// version 43, with offset size 8 and the reserved word 0, is BigTIFF, which
// only extended decoding reads (RE_NOT_TIFF without it, as always).
void CheckHeader(uint32_t handle);

// A directory offset or link of the current form, read at the current
// position.
uint64_t ReadDirectoryOffset();

// The position one past the next-directory link of the directory at
// `offset` with `entryCount` entries (saturated: a count too large for the
// arithmetic gives a position no file reaches).
uint64_t DirectoryEnd(uint64_t offset, uint64_t entryCount);

// Points the cursor at the directory at `offset`.
void StartDirectory(uint64_t offset);

// Must directly follow CheckHeader. Walks the chain to directory n (65535
// means 0) and points the cursor at it. RE_BAD_DIRECTORY for a directory of
// more than 200 entries on the way, and for a number beyond the distinct
// directories of the chain (the end, or the first link back to a directory
// already passed).
void SelectDirectory(uint16_t n);

// Reads the next entry into the cursor and positions the file at its first
// value; false when the directory has no entry left (the file then stands on
// the next-directory link).
bool NextEntry();

// One value of the current entry's type at the current position. An 8-byte
// value reads as the LONG of the same value (SLONG8 as the SLONG); one that
// does not fit 32 bits saturates (0xFFFFFFFF, or 0x80000000 below the
// SLONG's range), so it never passes for its low bits.
uint16_t ReadShortValue();
uint32_t ReadLongValue();

// `count` values of `type` at the current position, as ReadLongValue would
// read them one after the other for an entry of that type, with the same
// results and the same failures, in a few large platform reads.
void ReadLongValues(uint32_t* values, uint32_t count, uint16_t type);

// Must directly follow CheckHeader. The number of distinct directories in
// the chain; RE_BAD_DIRECTORY when there are more than 65535.
uint16_t CountDirectories();

// The shape of a directory chain as a walk that never raises finds it.
enum : uint32_t { kNoRepeat = 0xFFFFFFFFu };

// The index of the first directory of the chain starting at `firstOffset`
// that repeats one before it (so also the number of distinct directories
// before it), or kNoRepeat when the chain ends, breaks off or is longer
// than `maxSteps` links before a repeat is found. Reads links only, through
// the platform directly: it never raises and leaves the file position
// anywhere.
uint32_t FindChainRepeat(uint64_t firstOffset, uint32_t maxSteps);

}  // namespace vt
