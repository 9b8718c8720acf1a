// The outer structure of a TIFF file: the header, the chain of image
// directories and the 12-byte entries, stepped through with one module-wide
// cursor. What the tags mean is left to the callers.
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
    kTypeDouble = 12
};

// Directories of more entries than this are refused when an image is selected.
enum : uint16_t { kMaxSelectableEntries = 200 };

struct DirCursor {
    uint16_t entryCount;
    uint16_t entriesRead;
    uint32_t entryPos;  // file position of the next entry
    uint16_t tag;       // of the entry last read
    uint16_t type;
    uint32_t count;
    uint32_t valuePos;  // where that entry's first value lies
};

extern DirCursor dirCursor;

// Size in bytes of one value of a field type; 1 for unknown types.
uint32_t FieldTypeSize(uint16_t type);

// Makes the handle current, checks the byte-order mark and the number 42
// (RE_NOT_TIFF otherwise), sets the byte order, and leaves the file at 4.
void CheckHeader(uint32_t handle);

// Points the cursor at the directory at `offset`.
void StartDirectory(uint32_t offset);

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

// One value of the current entry's type at the current position.
uint16_t ReadShortValue();
uint32_t ReadLongValue();

// `count` values as ReadLongValue would read them one after the other, with
// the same results and the same failures, in a few large platform reads.
void ReadLongValues(uint32_t* values, uint32_t count);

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
uint32_t FindChainRepeat(uint32_t firstOffset, uint32_t maxSteps);

}  // namespace vt
