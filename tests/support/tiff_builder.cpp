/*
 * Assembles classic or BigTIFF files in memory, in either byte order, and puts bytes into
 * temporary files for tests. AddData appends to a body that starts with room for the header, while
 * the entry methods collect directories whose values are mostly serialised at once. Build then
 * copies the body, places the directories behind it, and fills in the links and the header last.
 * Counts, links and offsets can be overridden, so a test can also make files that contradict
 * themselves.
 */
#include "tiff_builder.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace vt::test {

namespace {

// Types not listed, unknown ones included, are written as one byte per value.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 3:
        case 8: return 2;
        case 4:
        case 9:
        case 11: return 4;
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18: return 8;
        default: return 1;
    }
}

}  // namespace

// The zeros reserve the header, so positions in body_ are already file offsets; Build fills them
// in.
TiffBuilder::TiffBuilder(bool motorola, bool big) : motorola_(motorola), big_(big), body_(big ? 16 : 8, 0) {
}

void TiffBuilder::Put64(std::vector<uint8_t>& out, uint64_t v) const {
    if (motorola_) {
        Put32(out, static_cast<uint32_t>(v >> 32));
        Put32(out, static_cast<uint32_t>(v));
    } else {
        Put32(out, static_cast<uint32_t>(v));
        Put32(out, static_cast<uint32_t>(v >> 32));
    }
}

// Counts, offsets and value fields are 4 bytes wide in classic TIFF and 8 in BigTIFF. A classic
// file keeps only the low 32 bits of v.
void TiffBuilder::PutField(std::vector<uint8_t>& out, uint64_t v) const {
    if (big_) Put64(out, v);
    else Put32(out, static_cast<uint32_t>(v));
}

void TiffBuilder::Put16(std::vector<uint8_t>& out, uint32_t v) const {
    if (motorola_) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    } else {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
}

void TiffBuilder::Put32(std::vector<uint8_t>& out, uint32_t v) const {
    if (motorola_) {
        Put16(out, v >> 16);
        Put16(out, v & 0xFFFF);
    } else {
        Put16(out, v & 0xFFFF);
        Put16(out, v >> 16);
    }
}

// The offset returned is final, since Build puts the directories after the body. With 13 bytes in
// the body, one filler byte is added and the data start at 14.
uint32_t TiffBuilder::AddData(const std::vector<uint8_t>& bytes) {
    if (body_.size() % 2) body_.push_back(0);  // word-aligned, as writers do
    uint32_t offset = static_cast<uint32_t>(body_.size());
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return offset;
}

TiffBuilder& TiffBuilder::Directory() {
    dirs_.emplace_back();
    return *this;
}

// Adds to the latest directory, starting one if there is none. A rational takes two values,
// numerator then denominator, so {300, 1} has a count of 1.
TiffBuilder& TiffBuilder::Entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
    if (dirs_.empty()) Directory();
    Item item{tag, type, 0, {}};
    bool rational = type == 5 || type == 10;
    item.count = static_cast<uint32_t>(rational ? values.size() / 2 : values.size());
    for (uint32_t v : values) {
        // BigTIFF's 64-bit types are widened here from the 32-bit values; Entry64 takes values
        // that need more.
        if (type >= 16 && type <= 18) {
            Put64(item.bytes, v);
            continue;
        }
        switch (TypeSize(type)) {
            case 1: item.bytes.push_back(static_cast<uint8_t>(v)); break;
            case 2: Put16(item.bytes, v); break;
            default: Put32(item.bytes, v); break;  // LONG, and each half of a rational
        }
    }
    dirs_.back().push_back(std::move(item));
    return *this;
}

TiffBuilder& TiffBuilder::Entry64(uint16_t tag, uint16_t type, const std::vector<uint64_t>& values) {
    std::vector<uint8_t> bytes;
    for (uint64_t v : values) Put64(bytes, v);
    return Raw(tag, type, values.size(), bytes);
}

// The count includes the closing NUL: "abc" is stored with a count of 4.
TiffBuilder& TiffBuilder::Ascii(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return Raw(tag, 2, static_cast<uint32_t>(bytes.size()), bytes);
}

TiffBuilder& TiffBuilder::Float(uint16_t tag, const std::vector<float>& values) {
    std::vector<uint8_t> bytes;
    for (float f : values) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(bytes, bits);
    }
    return Raw(tag, 11, static_cast<uint32_t>(values.size()), bytes);
}

TiffBuilder& TiffBuilder::Double(uint16_t tag, const std::vector<double>& values) {
    std::vector<uint8_t> bytes;
    for (double d : values) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        if (motorola_) {
            Put32(bytes, static_cast<uint32_t>(bits >> 32));
            Put32(bytes, static_cast<uint32_t>(bits));
        } else {
            Put32(bytes, static_cast<uint32_t>(bits));
            Put32(bytes, static_cast<uint32_t>(bits >> 32));
        }
    }
    return Raw(tag, 12, static_cast<uint32_t>(values.size()), bytes);
}

// The bytes must already be in the file's byte order. The count is not compared with their number,
// so a test can make the two disagree.
TiffBuilder& TiffBuilder::Raw(uint16_t tag, uint16_t type, uint64_t count, const std::vector<uint8_t>& bytes) {
    if (dirs_.empty()) Directory();
    dirs_.back().push_back(Item{tag, type, count, bytes});
    return *this;
}

// Build writes this offset straight into the value field, even for values that would fit there,
// and adds no value bytes of its own.
TiffBuilder& TiffBuilder::AtOffset(uint16_t tag, uint16_t type, uint64_t count, uint64_t offset) {
    if (dirs_.empty()) Directory();
    Item item{tag, type, count, {}};
    item.rawOffset = true;
    item.offset = offset;
    dirs_.back().push_back(std::move(item));
    return *this;
}

// Replaces the link that follows directory `index`, counted from 0. It is looked up only in Build,
// so it may be set before that directory exists.
TiffBuilder& TiffBuilder::Link(size_t index, uint64_t offset) {
    links_[index] = offset;
    return *this;
}

// Changes only the number stored in front of the entries; Build still writes every entry and
// computes its offsets from the real number.
TiffBuilder& TiffBuilder::EntryCount(size_t index, uint64_t count) {
    counts_[index] = count;
    return *this;
}

// The flag is needed because 0 is itself an offset a test may want to write.
TiffBuilder& TiffBuilder::FirstOffset(uint64_t offset) {
    firstOverridden_ = true;
    first_ = offset;
    return *this;
}

// Works on a copy of the body and recomputes the directory offsets, so it can be called again,
// also after more has been added.
std::vector<uint8_t> TiffBuilder::Build() {
    std::vector<uint8_t> out = body_;
    dirOffsets_.clear();
    const uint32_t countBytes = big_ ? 8 : 2, entryBytes = big_ ? 20 : 12, fieldBytes = big_ ? 8 : 4;
    // Place the directories one after another; each is followed by the
    // values of its entries that do not fit in the value field.
    std::vector<size_t> linkPositions;
    for (size_t d = 0; d < dirs_.size(); ++d) {
        const auto& dir = dirs_[d];
        if (out.size() % 2) out.push_back(0);
        uint32_t start = static_cast<uint32_t>(out.size());
        dirOffsets_.push_back(start);
        // A classic directory of 2 entries at offset 8 has its values at 8 + 2 + 24 + 4 = 38. The
        // sum is even whenever start is, so padding `values` to even lengths is enough to align
        // each value in the file.
        uint32_t valuesAt = start + countBytes + entryBytes * static_cast<uint32_t>(dir.size()) + fieldBytes;
        std::vector<uint8_t> directory;
        std::vector<uint8_t> values;
        auto count = counts_.find(d);
        const uint64_t stored = count != counts_.end() ? count->second : dir.size();
        if (big_) Put64(directory, stored);
        else Put16(directory, static_cast<uint32_t>(stored));
        for (const auto& item : dir) {
            Put16(directory, item.tag);
            Put16(directory, item.type);
            PutField(directory, item.count);
            if (item.rawOffset) {
                PutField(directory, item.offset);
            } else if (item.bytes.size() <= fieldBytes) {
                // Short values sit at the start of the field in both byte orders: a SHORT of 7 in
                // a Motorola file becomes 00 07 00 00.
                std::vector<uint8_t> field = item.bytes;
                field.resize(fieldBytes, 0);
                directory.insert(directory.end(), field.begin(), field.end());
            } else {
                if (values.size() % 2) values.push_back(0);
                PutField(directory, valuesAt + static_cast<uint32_t>(values.size()));
                values.insert(values.end(), item.bytes.begin(), item.bytes.end());
            }
        }
        // The next directory's offset is not known yet, so a zero holds the place until all of
        // them are laid out.
        linkPositions.push_back(start + directory.size());
        PutField(directory, 0);
        out.insert(out.end(), directory.begin(), directory.end());
        out.insert(out.end(), values.begin(), values.end());
    }
    auto patch = [&](size_t at, uint64_t v) {
        std::vector<uint8_t> b;
        PutField(b, v);
        std::memcpy(&out[at], b.data(), b.size());
    };
    for (size_t i = 0; i < dirs_.size(); ++i) {
        // The last directory gets 0, which ends the chain, unless Link gave it another target.
        uint64_t next = i + 1 < dirs_.size() ? dirOffsets_[i + 1] : 0;
        auto it = links_.find(i);
        if (it != links_.end()) next = it->second;
        patch(linkPositions[i], next);
    }
    out[0] = out[1] = motorola_ ? 'M' : 'I';
    std::vector<uint8_t> b;
    Put16(b, big_ ? 43 : 42);
    // BigTIFF follows its version number with the offset size, 8, and a zero word, which moves the
    // first directory's offset from byte 4 to byte 8.
    if (big_) {
        Put16(b, 8);
        Put16(b, 0);
    }
    std::memcpy(&out[2], b.data(), b.size());
    patch(big_ ? 8 : 4, firstOverridden_ ? first_ : (dirOffsets_.empty() ? 0 : dirOffsets_[0]));
    return out;
}

TempFile::TempFile(const std::vector<uint8_t>& bytes) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/vantorel-test-XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    path_ = name.data();
    size_t done = 0;
    // write may take fewer bytes than asked for, so it is repeated from where it stopped.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("cannot write a temporary file");
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    // Reopening gives a read-only descriptor positioned at the start of the file.
    fd_ = open(path_.c_str(), O_RDONLY);
    if (fd_ < 0) throw std::runtime_error("cannot reopen a temporary file");
}

TempFile::~TempFile() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vt::test
