/*
 * Decodes the header, directories and field values of a TIFF file in either byte order, through a
 * descriptor that it uses but never closes. The constructor reads the header once and settles byte
 * order, classic or BigTIFF form and the first directory's offset; the integer readers and the
 * sizes of counts, entries and links all depend on that. Chain then follows the links,
 * ReadDirectory and ReadEntries turn the bytes at an offset into TiffEntry records, and
 * ShortValues fetches numbers through an entry's valuePos, while JsonValue formats bytes its
 * caller has already read. Every byte read passes through ReadSome.
 */
#include "directory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "json.h"
#include "text.h"

namespace cli {

const char* TiffReaderView::TypeName(uint16_t type) const {
    static const char* const kNames[] = {"UNKNOWN",   "BYTE",   "ASCII", "SHORT",   "LONG",  "RATIONAL", "SBYTE",
                                         "UNDEFINED", "SSHORT", "SLONG", "UNKNOWN", "FLOAT", "DOUBLE"};
    static const char* const kWideNames[] = {"LONG8", "SLONG8", "IFD8"};
    if (Wide(type)) return kWideNames[type - 16];
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "UNKNOWN";
}

uint32_t TiffReaderView::TypeSize(uint16_t type) const {
    static const uint32_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    if (Wide(type)) return 8;
    return type < sizeof kSizes / sizeof kSizes[0] ? kSizes[type] : 0;
}

TiffReaderView::TiffReaderView(int fd) : fd_(fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
    unsigned char head[16] = {};
    const size_t got = ReadSome(0, head, sizeof head);
    // Set before the length check below, so that U16 and U32 already use the right order when ok()
    // ends up false.
    if (got >= 2 && head[0] == 'M' && head[1] == 'M') motorola_ = true;  // also for a header cut short
    const bool intel = head[0] == 'I' && head[1] == 'I';
    if (got < 8 || !(intel || motorola_)) return;
    const uint16_t version = U16(head + 2);
    if (version == 42) {
        first_ = U32(head + 4);
        ok_ = true;
    } else if (version == 43 && got == 16 && U16(head + 4) == 8 && U16(head + 6) == 0) {
        // BigTIFF: the size of an offset, 8, a reserved word, 0, and an
        // 8-byte first offset.
        big_ = true;
        first_ = U64(head + 8);
        ok_ = true;
    }
}

bool TiffReaderView::Read(uint64_t at, void* out, size_t n) const {
    return ReadSome(at, out, n) == n;
}

size_t TiffReaderView::ReadSome(uint64_t at, void* out, size_t n) const {
    auto* to = static_cast<unsigned char*>(out);
    size_t done = 0;
    // The second test keeps at + done within a signed 64-bit off_t. It also makes the UINT64_MAX
    // that LinkPosition returns read as nothing.
    if (!Reaches(at) || at > uint64_t{INT64_MAX} - n) return 0;
    while (done < n) {
        const ssize_t got = pread(fd_, to + done, n - done, static_cast<off_t>(at + done));
        // pread may deliver less than asked, hence the loop; end of file and an error both end it,
        // and the caller sees only a smaller number.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytesRead_ += done;
    return done;
}

// Whether an entry's values lie in its value field, as the filter decides
// it: a classic file sizes them in 32-bit arithmetic (a count large enough
// wraps), a BigTIFF file compares the count with what 8 bytes hold.
bool TiffReaderView::Inline(uint16_t type, uint64_t count) const {
    const uint32_t size = TypeSize(type);
    if (big_) return count <= (size != 0 ? 8 / size : 8);
    const uint32_t n = static_cast<uint32_t>(count);
    // The product is meant to wrap: 0x40000001 LONGs give 4 * 0x40000001 = 4 in 32 bits and so
    // count as inline. A type without a size is judged by its count alone.
    return (size != 0 ? size * n : n) <= 4;
}

TiffEntry TiffReaderView::Entry(uint64_t offset, uint64_t index, const unsigned char* p) const {
    TiffEntry e;
    e.tag = U16(p);
    e.type = U16(p + 2);
    e.count = Field(p + 4);
    e.inside = Inline(e.type, e.count);
    // The value field follows tag, type and count. In a classic file, entry 1 of the directory at
    // 8 has it at 8 + 2 + 12 + 4 + 4 = 30.
    e.valuePos = e.inside ? offset + CountBytes() + EntryBytes() * index + 4 + FieldBytes()
                          : Field(p + 4 + FieldBytes());
    return e;
}

uint64_t TiffReaderView::LinkPosition(uint64_t offset, uint64_t count) const {
    const uint64_t head = offset + CountBytes();
    // Both tests come before the arithmetic they protect, since a BigTIFF count can be any 64-bit
    // number. A classic directory at 8 with 3 entries has its link at 8 + 2 + 36 = 46.
    if (head < offset || count > (UINT64_MAX - head) / EntryBytes()) return UINT64_MAX;
    return head + EntryBytes() * count;
}

uint64_t TiffReaderView::ReadCount(uint64_t offset, bool* ok) const {
    unsigned char b[8];
    *ok = ok_ && Read(offset, b, CountBytes());
    return !*ok ? 0 : big_ ? U64(b) : U16(b);
}

// Unlike ReadDirectory, this accepts a directory cut short: a result below entryCount tells the
// caller that entries are missing.
size_t TiffReaderView::ReadEntries(uint64_t offset, uint64_t* entryCount, std::vector<TiffEntry>* entries) const {
    entries->clear();
    bool ok = false;
    *entryCount = ReadCount(offset, &ok);
    if (!ok) return 0;
    // As many entries as the file holds, the filter's reach in a BigTIFF file.
    const uint64_t start = offset + CountBytes();
    const uint64_t end = big_ && size_ > kMaxPosition ? kMaxPosition + 1 : size_;
    const uint64_t room = start < end ? (end - start) / EntryBytes() : 0;
    // The buffer is bounded by the room left in the file, not by the stated count, so a huge count
    // cannot cause a huge allocation.
    std::vector<unsigned char> bytes(static_cast<size_t>(std::min(*entryCount, room)) * EntryBytes());
    const size_t got = ReadSome(start, bytes.data(), bytes.size());
    // The division drops a last entry of which only some bytes arrived.
    for (size_t i = 0; i < got / EntryBytes(); ++i)
        entries->push_back(Entry(offset, i, bytes.data() + i * EntryBytes()));
    return entries->size();
}

uint16_t TiffReaderView::U16(const unsigned char* p) const {
    return static_cast<uint16_t>(motorola_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

uint32_t TiffReaderView::U32(const unsigned char* p) const {
    return motorola_ ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                     : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

uint64_t TiffReaderView::U64(const unsigned char* p) const {
    return motorola_ ? uint64_t{U32(p)} << 32 | U32(p + 4) : uint64_t{U32(p + 4)} << 32 | U32(p);
}

// All or nothing: the entries and the link after them must lie inside the file, or the result is
// false, entries stays empty and next is left untouched.
bool TiffReaderView::ReadDirectory(uint64_t offset, std::vector<TiffEntry>* entries, uint64_t* next) const {
    entries->clear();
    bool ok = false;
    const uint64_t count = ReadCount(offset, &ok);
    const uint64_t link = LinkPosition(offset, count);
    if (!ok || link > size_ || size_ - link < FieldBytes()) return false;
    // Entries and link are read together. With 3 classic entries at 8 the link is at 46, which
    // makes 46 + 4 - 8 - 2 = 40 bytes, 36 of entries and 4 of link.
    std::vector<unsigned char> bytes(static_cast<size_t>(link + FieldBytes() - offset - CountBytes()));
    if (!Read(offset + CountBytes(), bytes.data(), bytes.size())) return false;
    for (uint64_t i = 0; i < count; ++i) entries->push_back(Entry(offset, i, bytes.data() + i * EntryBytes()));
    *next = Field(bytes.data() + count * EntryBytes());
    return true;
}

std::vector<uint64_t> TiffReaderView::Chain(size_t limit) const {
    std::vector<uint64_t> offsets;
    std::set<uint64_t> seen;
    uint64_t offset = first_;
    // Inserting into seen is what ends a chain that loops back on itself.
    while (offset != 0 && offsets.size() < limit && seen.insert(offset).second) {
        bool ok = false;
        unsigned char link[8];
        const uint64_t count = ReadCount(offset, &ok);
        // An offset is listed only once its link could be read, so a directory that is cut off is
        // left out and ends the walk.
        if (!ok || !Read(LinkPosition(offset, count), link, FieldBytes())) break;
        offsets.push_back(offset);
        offset = Field(link);
    }
    return offsets;
}

bool TiffReaderView::ShortValue(const TiffEntry& e, uint16_t* value) const {
    std::vector<uint16_t> values;
    if (!ShortValues(e, 1, &values)) return false;
    *value = values[0];
    return true;
}

// Reads exactly n values and does not look at e.count; the caller keeps n within it.
bool TiffReaderView::ShortValues(const TiffEntry& e, size_t n, std::vector<uint16_t>* values) const {
    values->clear();
    const uint32_t size = TypeSize(e.type);
    uint32_t probe = 0;
    const unsigned char zero[8] = {};
    // Value is tried on zero bytes just to learn whether the type yields a number. If not, the
    // answer is n zeros and the file is not touched.
    if (!Value(e.type, zero, false, &probe)) {
        values->assign(n, 0);  // the types ShortValue reads as 0
        return true;
    }
    std::vector<unsigned char> bytes(n * size);
    if (!Read(e.valuePos, bytes.data(), bytes.size())) return false;
    for (size_t i = 0; i < n; ++i) {
        uint32_t value = 0;
        Value(e.type, bytes.data() + i * size, false, &value);
        values->push_back(static_cast<uint16_t>(value));
    }
    return true;
}

bool TiffReaderView::Value(uint16_t type, const unsigned char* p, bool wide, uint32_t* value) const {
    switch (type) {
        case 1:
        case 2:
        case 7: *value = p[0]; return true;
        // Sign extension: 0xFF becomes 0xFFFFFFFF, of which ShortValues keeps 0xFFFF.
        case 6: *value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0]))); return true;
        case 3:
        case 8: *value = U16(p); return true;
        case 4:
        case 9: *value = wide ? U32(p) : U32(p) & 0xFFFF; return true;
        default: {
            if (!Wide(type)) return false;
            const uint64_t v = U64(p);
            const int64_t s = static_cast<int64_t>(v);
            // Negative SLONG8 values are handled first, because as unsigned numbers they would all
            // exceed 32 bits: -2 must give 0xFFFFFFFE, not the upper bound. Clamping precedes the
            // 16-bit mask, so a LONG8 of 0x100000005 yields 0xFFFF, not 5.
            const uint32_t narrow = type == 17 && s < 0 ? (s < INT32_MIN ? 0x80000000u : static_cast<uint32_t>(s))
                                    : v > 0xFFFFFFFFu   ? 0xFFFFFFFFu
                                                        : static_cast<uint32_t>(v);
            *value = wide ? narrow : narrow & 0xFFFF;
            return true;
        }
    }
}

namespace {

// JSON has no infinity or NaN, so these become null. The callers pass 9 digits for a float and 17
// for a double, enough to read the same value back.
std::string JsonNumber(double value, int digits) {
    if (!std::isfinite(value)) return "null";
    return Format("%.*g", digits, value);
}

}  // namespace

std::string TiffReaderView::JsonValue(uint16_t type, const unsigned char* p) const {
    switch (type) {
        case 1:
        case 7: return std::to_string(p[0]);
        case 6: return std::to_string(static_cast<int8_t>(p[0]));
        case 3: return std::to_string(U16(p));
        case 8: return std::to_string(static_cast<int16_t>(U16(p)));
        case 4: return std::to_string(U32(p));
        case 9: return std::to_string(static_cast<int32_t>(U32(p)));
        case 5: return "[" + std::to_string(U32(p)) + ", " + std::to_string(U32(p + 4)) + "]";
        case 10:
            return "[" + std::to_string(static_cast<int32_t>(U32(p))) + ", " +
                   std::to_string(static_cast<int32_t>(U32(p + 4))) + "]";
        case 11: {
            const uint32_t bits = U32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            return JsonNumber(f, 9);
        }
        case 12: {
            const uint64_t bits = U64(p);
            double d;
            std::memcpy(&d, &bits, 8);
            return JsonNumber(d, 17);
        }
        case 16:
        case 18:
            // In a classic file these type numbers are undefined, so no 8 bytes are taken from p.
            if (Wide(type)) return std::to_string(U64(p));
            return "null";
        case 17:
            if (Wide(type)) return std::to_string(static_cast<int64_t>(U64(p)));
            return "null";
        default: return "null";
    }
}

}  // namespace cli
