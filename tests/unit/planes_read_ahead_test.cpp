// Uncompressed separate planes large enough that each plane's read-ahead is
// refilled many times, with the band's rows interleaved from it where they
// lie there and through the plane buffers where they do not: strips in
// several orders in the file, bands that cross strip boundaries or not, and
// a strip that runs past the end of the file. The expected rows come from
// the file's bytes at the strip offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix/posix_test.h"
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::TempFile;
using test::TiffBuilder;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 1000;
constexpr uint32_t kLength = 300;
constexpr uint32_t kRowsPerStrip = 7;
constexpr uint32_t kStrips = (kLength + kRowsPerStrip - 1) / kRowsPerStrip;  // 43, the last of 6 rows

uint8_t Sample(uint32_t plane, uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(x * 7 + y * 13 + plane * 101 + ((x * y) >> 3));
}

Bytes StripBytes(uint32_t plane, uint32_t strip) {
    Bytes b;
    const uint32_t end = std::min(kLength, (strip + 1) * kRowsPerStrip);
    for (uint32_t y = strip * kRowsPerStrip; y < end; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) b.push_back(Sample(plane, x, y));
    return b;
}

enum class Order { kPlaneAfterPlane, kWithGaps, kStripByStrip, kBottomFirst };

struct File {
    Bytes bytes;
    std::vector<uint32_t> offsets;  // plane * kStrips + strip
};

// RGB planes in strips of kRowsPerStrip rows laid out in `order`; with
// cutFromEnd, the last strip of the green plane starts that many bytes
// before the end of the file, inside the directory.
File Build(Order order, uint32_t cutFromEnd = 0) {
    auto build = [&](uint32_t lastGreen) {
        TiffBuilder b;
        File f;
        f.offsets.assign(3 * kStrips, 0);
        auto add = [&](uint32_t plane, uint32_t strip) {
            f.offsets[plane * kStrips + strip] = b.AddData(StripBytes(plane, strip));
            if (order == Order::kWithGaps) b.AddData(Bytes(5, 0xEE));
        };
        switch (order) {
            case Order::kPlaneAfterPlane:
            case Order::kWithGaps:
                for (uint32_t p = 0; p < 3; ++p)
                    for (uint32_t s = 0; s < kStrips; ++s) add(p, s);
                break;
            case Order::kStripByStrip:
                for (uint32_t s = 0; s < kStrips; ++s)
                    for (uint32_t p = 0; p < 3; ++p) add(p, s);
                break;
            case Order::kBottomFirst:
                for (uint32_t p = 0; p < 3; ++p)
                    for (uint32_t s = kStrips; s-- > 0;) add(p, s);
                break;
        }
        if (cutFromEnd) f.offsets[kStrips + kStrips - 1] = lastGreen;
        b.Directory().Short(256, kWidth).Short(257, kLength).Entry(258, 3, {8, 8, 8}).Short(259, 1).Short(262, 2);
        b.Entry(273, 4, f.offsets).Short(277, 3).Short(278, kRowsPerStrip).Short(284, 2);
        f.bytes = b.Build();
        return f;
    };
    File f = build(0);
    if (cutFromEnd) f = build(static_cast<uint32_t>(f.bytes.size() - cutFromEnd));
    return f;
}

// Byte x of row y of a plane, read where the strip offsets put it.
uint8_t Stored(const File& f, uint32_t plane, uint32_t x, uint32_t y) {
    return f.bytes.at(f.offsets[plane * kStrips + y / kRowsPerStrip] + (y % kRowsPerStrip) * kWidth + x);
}

struct Result {
    int32_t failed = 0;      // the code of the band that failed, 0 when none did
    uint32_t delivered = 0;  // rows delivered before it
    bool failedBandUntouched = true;
};

// Converts the file `step` rows a band (0: bandRows), checking every
// delivered row against the stored bytes as it arrives.
Result ConvertAndCheck(const File& f, uint32_t step) {
    Result r;
    TempFile file(f.bytes);
    Bytes palette(768);
    RDConvRecord record{};
    record.fileHandle = file.handle();
    record.palette = palette.data();
    EXPECT_EQ(RDReadHeader(&record, 0, 0), 0);
    EXPECT_EQ(RDSetupReading(&record), 0);
    EXPECT_EQ(record.rowBytes, 3 * kWidth);
    if (step == 0) step = record.bandRows;
    for (uint32_t first = 0; first < kLength; first += step) {
        const uint32_t rows = std::min(step, kLength - first);
        record.bandFirstRow = first;
        record.bandRowCount = rows;
        Bytes band(size_t(rows) * record.rowBytes, 0x5C);
        r.failed = RDReadBand(&record, band.data());
        if (r.failed != 0) {
            r.failedBandUntouched = std::all_of(band.begin(), band.end(), [](uint8_t b) { return b == 0x5C; });
            break;
        }
        for (uint32_t y = first; y < first + rows; ++y) {
            const uint8_t* row = band.data() + size_t(y - first) * record.rowBytes;
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t p = 0; p < 3; ++p) {
                    if (row[3 * x + p] != Stored(f, p, x, y)) {
                        ADD_FAILURE() << "row " << y << " pixel " << x << " sample " << p;
                        RDCleanUp(&record);
                        return r;
                    }
                }
        }
        r.delivered = first + rows;
    }
    RDCleanUp(&record);
    return r;
}

TEST(PlanesReadAhead, EveryStripOrderAndBandHeightDeliversTheStoredRows) {
    const uint32_t live = PosixLiveBlocks();
    const std::pair<Order, const char*> orders[] = {{Order::kPlaneAfterPlane, "plane after plane"},
                                                    {Order::kWithGaps, "with gaps"},
                                                    {Order::kStripByStrip, "strip by strip"},
                                                    {Order::kBottomFirst, "bottom strips first"}};
    for (const auto& [order, name] : orders) {
        const File f = Build(order);
        // The stored bytes are the pixels written: the offsets lead to them.
        ASSERT_EQ(Stored(f, 2, 999, 299), Sample(2, 999, 299)) << name;
        for (uint32_t step : {0u, 1u, 2u, 5u, 7u, 9u}) {
            SCOPED_TRACE(std::string(name) + ", bands of " + std::to_string(step));
            const Result r = ConvertAndCheck(f, step);
            EXPECT_EQ(r.failed, 0);
            EXPECT_EQ(r.delivered, kLength);
        }
    }
    EXPECT_EQ(PosixLiveBlocks(), live);
}

TEST(PlanesReadAhead, AStripPastTheEndOfTheFileEndsInEofAfterTheRowsBeforeIt) {
    // The green plane's last strip (rows 294 to 299) starts two rows and
    // 300 bytes before the end of the file: rows 294 and 295 are whatever
    // bytes lie there, row 296 cannot be completed. The band holding it
    // fails with RE_EOF and writes nothing; every band before is delivered.
    const uint32_t live = PosixLiveBlocks();
    for (Order order : {Order::kPlaneAfterPlane, Order::kStripByStrip}) {
        const File f = Build(order, 2 * kWidth + 300);
        for (uint32_t step : {0u, 1u, 2u, 5u}) {
            SCOPED_TRACE("bands of " + std::to_string(step));
            const Result r = ConvertAndCheck(f, step);
            const uint32_t height = step == 0 ? 32512 / (3 * kWidth) : step;  // bandRows: 10
            EXPECT_EQ(r.failed, RE_EOF);
            EXPECT_EQ(r.delivered, 296 / height * height);
            EXPECT_TRUE(r.failedBandUntouched);
        }
    }
    EXPECT_EQ(PosixLiveBlocks(), live);
}

}  // namespace
}  // namespace vt
