// The host's own look at a TIFF file's directories: the field types, counts
// and values that the filter's report shows only as text, for the
// structured output of info and tags. It reads with pread on the file's
// descriptor, so the filter's position in the file stays its own, and
// never reads more than one directory or one entry's values at a time.
// It reads both forms the filter reads: classic TIFF (version 42) and
// BigTIFF (version 43: 8-byte counts, offsets and links, 20-byte entries,
// the 8-byte types), and in a BigTIFF file, as in the filter, no position
// beyond the reach of the host's file handles (2^31 - 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    uint64_t valuePos = 0;  // where the values lie
    bool inside = false;    // the values fit in the entry itself
};

class TiffReaderView {
public:
    explicit TiffReaderView(int fd);
    bool ok() const { return ok_; }  // the header could be read
    bool motorola() const { return motorola_; }
    bool big() const { return big_; }  // a BigTIFF file
    uint64_t firstOffset() const { return first_; }

    // The entries of the directory at `offset` and its next-directory
    // link; false when they lie outside the file.
    bool ReadDirectory(uint64_t offset, std::vector<TiffEntry>* entries, uint64_t* next) const;
    // The offsets of the first `limit` directories of the chain; the walk
    // stops early at a link of 0, a directory met before, or the end of
    // the file.
    std::vector<uint64_t> Chain(size_t limit) const;

    // Whether the filter's image summary reads a number from a field of
    // this type: the defined classic types, and in a BigTIFF file its
    // 8-byte ones.
    bool Numeric(uint16_t type) const { return type <= 12 || Wide(type); }
    // LONG8, SLONG8 and IFD8 in a BigTIFF file (in a classic one they are
    // types the format does not define).
    bool Wide(uint16_t type) const { return big_ && type >= 16 && type <= 18; }
    // The name the filter's report gives a field type ("SHORT"), without
    // the blank that follows it there.
    const char* TypeName(uint16_t type) const;
    // Bytes per value of a type; 0 for types the file's form does not define.
    uint32_t TypeSize(uint16_t type) const;

    // One value of an entry, as the filter's image summary reads a 16-bit
    // field: BYTE, ASCII, UNDEFINED, SBYTE, SHORT, SSHORT, LONG and SLONG
    // (low 16 bits), the 8-byte types as the filter narrows them; 0 for the
    // other types. False when outside the file.
    bool ShortValue(const TiffEntry& e, uint16_t* value) const;

    // Up to `n` values of an entry as ShortValue reads the first one; false
    // when they lie outside the file.
    bool ShortValues(const TiffEntry& e, size_t n, std::vector<uint16_t>* values) const;

    // The entries of the directory at `offset` that lie inside the file,
    // in order, as many as there are before the file ends; `entryCount`
    // gets the count the directory gives, 0 when even that is outside.
    size_t ReadEntries(uint64_t offset, uint64_t* entryCount, std::vector<TiffEntry>* entries) const;

    // Whether the filter reaches position `at` of the file.
    bool Reaches(uint64_t at) const { return !big_ || at <= kMaxPosition; }
    // Up to `n` bytes at `at`; the number that arrived (none where the
    // filter cannot read).
    size_t ReadSome(uint64_t at, void* out, size_t n) const;
    // Every byte this view has read, for bounds on its work.
    uint64_t bytesRead() const { return bytesRead_; }

    // One value of a type stored at `p`, as a 32-bit number (`wide`) or as
    // its low 16 bits, the way the filter reads a field (an 8-byte value
    // narrowed to 32 bits first: beyond them to the nearest 32-bit bound);
    // false for the types the filter reads no number from (RATIONAL,
    // FLOAT, ...).
    bool Value(uint16_t type, const unsigned char* p, bool wide, uint32_t* value) const;
    // One value of a defined type stored at `p`, as JSON: a number,
    // [numerator, denominator] for rationals, null for a FLOAT or DOUBLE
    // that JSON cannot write; the 8-byte types as 64-bit integers.
    std::string JsonValue(uint16_t type, const unsigned char* p) const;

private:
    // The last position the host's file handles reach.
    static constexpr uint64_t kMaxPosition = 0x7FFFFFFF;

    bool Read(uint64_t at, void* out, size_t n) const;
    TiffEntry Entry(uint64_t offset, uint64_t index, const unsigned char* p) const;
    bool Inline(uint16_t type, uint64_t count) const;
    // The sizes of the file's form: an entry count, an entry, and an
    // entry's count, value field or a link.
    uint32_t CountBytes() const { return big_ ? 8 : 2; }
    uint32_t EntryBytes() const { return big_ ? 20 : 12; }
    uint32_t FieldBytes() const { return big_ ? 8 : 4; }
    // Where the link of a directory with `count` entries lies; past every
    // file when the count would carry it past 64 bits.
    uint64_t LinkPosition(uint64_t offset, uint64_t count) const;
    uint16_t U16(const unsigned char* p) const;
    uint32_t U32(const unsigned char* p) const;
    uint64_t U64(const unsigned char* p) const;
    // A count, offset or link of the file's form.
    uint64_t Field(const unsigned char* p) const { return big_ ? U64(p) : U32(p); }
    uint64_t ReadCount(uint64_t offset, bool* ok) const;

    int fd_;
    bool ok_ = false;
    bool motorola_ = false;
    bool big_ = false;
    uint64_t first_ = 0;
    uint64_t size_ = 0;  // the file's
    mutable uint64_t bytesRead_ = 0;
};

}  // namespace cli
