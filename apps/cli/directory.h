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

    // The entry's values as a JSON array (numbers; [numerator,
    // denominator] for rationals; null for a FLOAT or DOUBLE that JSON
    // cannot write), or for ASCII a JSON string of its bytes (at most
    // 65535). False when they lie outside the file.
    bool JsonValues(const TiffEntry& e, std::string* json) const;
    // The bytes of an ASCII entry, at most 65535 of them.
    bool AsciiBytes(const TiffEntry& e, std::string* bytes) const;

private:
    bool Read(uint64_t at, void* out, size_t n) const;
    uint16_t U16(const unsigned char* p) const;
    uint32_t U32(const unsigned char* p) const;

    int fd_;
    bool ok_ = false;
    bool motorola_ = false;
    uint32_t first_ = 0;
};

// The name the filter's report gives a field type ("SHORT"), without the
// blank that follows it there.
const char* TypeName(uint16_t type);
// Bytes per value of a type; 0 for types the format does not define.
uint32_t TypeSize(uint16_t type);

}  // namespace cli
