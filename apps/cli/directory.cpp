#include "directory.h"

#include <cmath>
#include <cstring>
#include <set>
#include <unistd.h>

#include "json.h"
#include "text.h"

namespace cli {

const char* TypeName(uint16_t type) {
    static const char* const kNames[] = {"UNKNOWN",   "BYTE",   "ASCII", "SHORT",   "LONG",  "RATIONAL", "SBYTE",
                                         "UNDEFINED", "SSHORT", "SLONG", "UNKNOWN", "FLOAT", "DOUBLE"};
    return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "UNKNOWN";
}

uint32_t TypeSize(uint16_t type) {
    static const uint32_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < sizeof kSizes / sizeof kSizes[0] ? kSizes[type] : 0;
}

TiffReaderView::TiffReaderView(int fd) : fd_(fd) {
    unsigned char head[8] = {};
    const size_t got = ReadSome(0, head, 8);
    if (got >= 2 && head[0] == 'M' && head[1] == 'M') motorola_ = true;  // also for a header cut short
    const bool intel = head[0] == 'I' && head[1] == 'I';
    if (got < 8 || !(intel || motorola_)) return;
    // Only the classic layout: a BigTIFF file's directories have another form.
    if (U16(head + 2) != 42) return;
    first_ = U32(head + 4);
    ok_ = true;
}

bool TiffReaderView::Read(uint64_t at, void* out, size_t n) const {
    return ReadSome(at, out, n) == n;
}

size_t TiffReaderView::ReadSome(uint64_t at, void* out, size_t n) const {
    auto* to = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd_, to + done, n - done, static_cast<off_t>(at + done));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    bytesRead_ += done;
    return done;
}

TiffEntry TiffReaderView::Entry(uint32_t offset, uint32_t index, const unsigned char* p) const {
    TiffEntry e;
    e.tag = U16(p);
    e.type = U16(p + 2);
    e.count = U32(p + 4);
    // The size in 32 bits, as the filter computes it, so that an entry's
    // values lie where the filter's report looks for them.
    const uint32_t size = TypeSize(e.type) ? TypeSize(e.type) * e.count : e.count;
    e.inside = size <= 4;
    e.valuePos = e.inside ? offset + 2 + 12 * index + 8 : U32(p + 8);
    return e;
}

uint32_t TiffReaderView::ReadEntries(uint32_t offset, uint32_t* entryCount, std::vector<TiffEntry>* entries) const {
    entries->clear();
    *entryCount = 0;
    if (!ok_) return 0;
    unsigned char two[2];
    if (!Read(offset, two, 2)) return 0;
    *entryCount = U16(two);
    std::vector<unsigned char> bytes(size_t{*entryCount} * 12);
    const size_t got = ReadSome(uint64_t{offset} + 2, bytes.data(), bytes.size());
    for (uint32_t i = 0; i < got / 12; ++i) entries->push_back(Entry(offset, i, bytes.data() + size_t{i} * 12));
    return static_cast<uint32_t>(entries->size());
}

uint16_t TiffReaderView::U16(const unsigned char* p) const {
    return static_cast<uint16_t>(motorola_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

uint32_t TiffReaderView::U32(const unsigned char* p) const {
    return motorola_ ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                     : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

bool TiffReaderView::ReadDirectory(uint32_t offset, std::vector<TiffEntry>* entries, uint32_t* next) const {
    entries->clear();
    if (!ok_) return false;
    unsigned char two[2];
    if (!Read(offset, two, 2)) return false;
    const uint32_t count = U16(two);
    std::vector<unsigned char> bytes(size_t{count} * 12 + 4);
    if (!Read(uint64_t{offset} + 2, bytes.data(), bytes.size())) return false;
    for (uint32_t i = 0; i < count; ++i) entries->push_back(Entry(offset, i, bytes.data() + size_t{i} * 12));
    *next = U32(bytes.data() + size_t{count} * 12);
    return true;
}

std::vector<uint32_t> TiffReaderView::Chain(size_t limit) const {
    std::vector<uint32_t> offsets;
    std::set<uint32_t> seen;
    uint32_t offset = first_;
    while (offset != 0 && offsets.size() < limit && seen.insert(offset).second) {
        unsigned char two[2], link[4];
        if (!Read(offset, two, 2) || !Read(uint64_t{offset} + 2 + 12 * uint64_t{U16(two)}, link, 4)) break;
        offsets.push_back(offset);
        offset = U32(link);
    }
    return offsets;
}

bool TiffReaderView::ShortValue(const TiffEntry& e, uint16_t* value) const {
    unsigned char b[4];
    switch (e.type) {
        case 1:
        case 2:
        case 6:
        case 7:
            if (!Read(e.valuePos, b, 1)) return false;
            *value = e.type == 6 ? static_cast<uint16_t>(static_cast<int8_t>(b[0])) : b[0];
            return true;
        case 3:
        case 8:
            if (!Read(e.valuePos, b, 2)) return false;
            *value = U16(b);
            return true;
        case 4:
        case 9:
            if (!Read(e.valuePos, b, 4)) return false;
            *value = static_cast<uint16_t>(U32(b));
            return true;
        default: *value = 0; return true;
    }
}

bool TiffReaderView::ShortValues(const TiffEntry& e, size_t n, std::vector<uint16_t>* values) const {
    values->clear();
    const uint32_t size = TypeSize(e.type);
    uint32_t probe = 0;
    const unsigned char zero[4] = {};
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
        case 6: *value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0]))); return true;
        case 3:
        case 8: *value = U16(p); return true;
        case 4:
        case 9: *value = wide ? U32(p) : U32(p) & 0xFFFF; return true;
        default: return false;
    }
}

namespace {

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
            const uint64_t bits = motorola_ ? uint64_t{U32(p)} << 32 | U32(p + 4) : uint64_t{U32(p + 4)} << 32 | U32(p);
            double d;
            std::memcpy(&d, &bits, 8);
            return JsonNumber(d, 17);
        }
        default: return "null";
    }
}

}  // namespace cli
