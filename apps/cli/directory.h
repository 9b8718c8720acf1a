// The host's own look at a TIFF file's directories: the field types, counts
// and values that the filter's report shows only as text, for the
// structured output of info and tags. It reads with pread on the file's
// descriptor, so the filter's position in the file stays its own, and
// never reads more than one directory or one entry's values at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t valuePos = 0;  // where the values lie
    bool inside = false;    // the values fit in the entry itself
};

class TiffReaderView {
public:
    explicit TiffReaderView(int fd);
    bool ok() const { return ok_; }  // the header could be read
    bool motorola() const { return motorola_; }
    uint32_t firstOffset() const { return first_; }

    // The entries of the directory at `offset` and its next-directory
    // link; false when they lie outside the file.
    bool ReadDirectory(uint32_t offset, std::vector<TiffEntry>* entries, uint32_t* next) const;
    // The offsets of the first `limit` directories of the chain; the walk
    // stops early at a link of 0, a directory met before, or the end of
    // the file.
    std::vector<uint32_t> Chain(size_t limit) const;

    // One value of an entry, as the filter's image summary reads a 16-bit
    // field: BYTE, ASCII, UNDEFINED, SBYTE, SHORT, SSHORT, LONG and SLONG
    // (low 16 bits); 0 for the other types. False when outside the file.
    bool ShortValue(const TiffEntry& e, uint16_t* value) const;

    // Up to `n` values of an entry as ShortValue reads the first one; false
    // when they lie outside the file.
    bool ShortValues(const TiffEntry& e, size_t n, std::vector<uint16_t>* values) const;

    // The entries of the directory at `offset` that lie inside the file,
    // in order, as many as there are before the file ends; `entryCount`
    // gets the count the directory gives, 0 when even that is outside.
    uint32_t ReadEntries(uint32_t offset, uint32_t* entryCount, std::vector<TiffEntry>* entries) const;

    // Up to `n` bytes at `at`; the number that arrived.
    size_t ReadSome(uint64_t at, void* out, size_t n) const;
    // Every byte this view has read, for bounds on its work.
    uint64_t bytesRead() const { return bytesRead_; }

    // One value of a type stored at `p`, as a 32-bit number (`wide`) or as
    // its low 16 bits, the way the filter reads a field; false for the
    // types the filter reads no number from (RATIONAL, FLOAT, ...).
    bool Value(uint16_t type, const unsigned char* p, bool wide, uint32_t* value) const;
    // One value of a defined type stored at `p`, as JSON: a number,
    // [numerator, denominator] for rationals, null for a FLOAT or DOUBLE
    // that JSON cannot write.
    std::string JsonValue(uint16_t type, const unsigned char* p) const;

private:
    bool Read(uint64_t at, void* out, size_t n) const;
    TiffEntry Entry(uint32_t offset, uint32_t index, const unsigned char* p) const;
    uint16_t U16(const unsigned char* p) const;
    uint32_t U32(const unsigned char* p) const;

    int fd_;
    bool ok_ = false;
    bool motorola_ = false;
    uint32_t first_ = 0;
    mutable uint64_t bytesRead_ = 0;
};

// The name the filter's report gives a field type ("SHORT"), without the
// blank that follows it there.
const char* TypeName(uint16_t type);
// Bytes per value of a type; 0 for types the format does not define.
uint32_t TypeSize(uint16_t type);

}  // namespace cli
