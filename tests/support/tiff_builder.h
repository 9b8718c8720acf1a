// Builds small TIFF files in memory, in either byte order and either form
// (classic TIFF, or BigTIFF: 8-byte counts and offsets, 20-byte entries),
// for tests.
//
// Data blobs are laid out right behind the header in the order they are
// added, so their offsets are known at once; directories and their
// out-of-line values follow at Build(). Links and the first-directory
// offset can be overridden to make broken or looping chains.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vt::test {

class TiffBuilder {
public:
    explicit TiffBuilder(bool motorola = false, bool big = false);

    bool motorola() const { return motorola_; }
    bool big() const { return big_; }

    // Appends raw bytes to the file body; returns their offset.
    uint32_t AddData(const std::vector<uint8_t>& bytes);

    // Starts a new directory; the entries that follow go into it.
    TiffBuilder& Directory();

    // An entry of an integer type (BYTE, ASCII, SHORT, LONG, SBYTE,
    // UNDEFINED, SSHORT, SLONG), one value per element; RATIONAL and
    // SRATIONAL take numerator, denominator pairs.
    TiffBuilder& Entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values);
    TiffBuilder& Short(uint16_t tag, uint32_t value) { return Entry(tag, 3, {value}); }
    TiffBuilder& Long(uint16_t tag, uint32_t value) { return Entry(tag, 4, {value}); }
    TiffBuilder& Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
        return Entry(tag, 5, {numerator, denominator});
    }
    TiffBuilder& Ascii(uint16_t tag, const std::string& text);  // a zero byte is added
    TiffBuilder& Float(uint16_t tag, const std::vector<float>& values);
    TiffBuilder& Double(uint16_t tag, const std::vector<double>& values);
    // An entry of 8-byte values (LONG8, SLONG8, IFD8: BigTIFF's types).
    TiffBuilder& Entry64(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values);
    // An entry with an explicit count and value bytes already in file order.
    TiffBuilder& Raw(uint16_t tag, uint16_t type, uint64_t count, const std::vector<uint8_t>& bytes);
    // An entry whose value field holds `offset` as is, pointing anywhere.
    TiffBuilder& AtOffset(uint16_t tag, uint16_t type, uint64_t count, uint64_t offset);

    // Overrides the next-directory link of directory `index`.
    TiffBuilder& Link(size_t index, uint64_t offset);
    // Overrides the header's first-directory offset.
    TiffBuilder& FirstOffset(uint64_t offset);
    // Overrides the entry count stored for directory `index` (the entries
    // written stay those added).
    TiffBuilder& EntryCount(size_t index, uint64_t count);

    std::vector<uint8_t> Build();

    // Valid after Build(): where directory `index` was placed.
    uint32_t DirectoryOffset(size_t index) const { return dirOffsets_.at(index); }

    // Value encoding helpers in this builder's byte order.
    void Put16(std::vector<uint8_t>& out, uint32_t v) const;
    void Put32(std::vector<uint8_t>& out, uint32_t v) const;
    void Put64(std::vector<uint8_t>& out, uint64_t v) const;

private:
    struct Item {
        uint16_t tag;
        uint16_t type;
        uint64_t count;
        std::vector<uint8_t> bytes;  // value bytes in file order
        bool rawOffset = false;
        uint64_t offset = 0;
    };
    // A count, offset or link of this builder's form.
    void PutField(std::vector<uint8_t>& out, uint64_t v) const;
    bool motorola_;
    bool big_;
    std::vector<uint8_t> body_;
    std::vector<std::vector<Item>> dirs_;
    std::map<size_t, uint64_t> links_;
    std::map<size_t, uint64_t> counts_;
    bool firstOverridden_ = false;
    uint64_t first_ = 0;
    std::vector<uint32_t> dirOffsets_;
};

// A file on disk holding the given bytes, opened for reading; the handle is
// what the filter's exports take. Removed when the object goes.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    uint32_t handle() const { return static_cast<uint32_t>(fd_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// The whole content of the file at `path`; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace vt::test
