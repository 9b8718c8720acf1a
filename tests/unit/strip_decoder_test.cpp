// The uncompressed and PackBits decoders on bytes in a real file, driven the
// way the band assemblers drive them.
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "decoder_run.h"
#include "pixels/decoders.h"
#include "pixels/reader.h"
#include "pixels/simd.h"
#include "platform/posix/posix_test.h"
#include "raised.h"
#include "tiff/file.h"
#include "tiff_builder.h"

namespace vt {
namespace {

using test::Raised;
using test::TempFile;
using Bytes = std::vector<uint8_t>;

// One decoder state over a file of its own, created and destroyed like the
// plan does, for a reader of the module's forms at the vector level given.
class Decoder {
public:
    Decoder(const StripDecoder& ops, const Bytes& file, uint32_t level = LoadedKernels().simdLevel)
        : file_(file), reader_(ReaderAt(level)), run_(ops, &reader_, file_) {}

    void Start(uint32_t offset) { run_.Start(offset); }

    // The next row, in a buffer with guard bytes on both sides that must
    // stay untouched.
    Bytes Row(uint32_t rowBytes) {
        Bytes buffer(rowBytes + 16, 0xA5);
        run_.Row(buffer.data() + 8, 7, rowBytes);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(buffer[i], 0xA5);
            EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xA5);
        }
        return Bytes(buffer.begin() + 8, buffer.end() - 8);
    }

private:
    static TiffReader ReaderAt(uint32_t level) {
        TiffReader reader{};
        reader.kernels = LoadedKernels();
        reader.kernels.simdLevel = level;
        return reader;
    }

    TempFile file_;
    TiffReader reader_;
    test::DecoderRun run_;  // after the file and the reader it uses
};

TEST(PackBits, DecodesTheSchemeOfTheFormat) {
    struct Case {
        Bytes data;
        std::vector<uint32_t> rowSizes;
        std::vector<Bytes> rows;
    } cases[] = {
        // Literal of three, then a repeat of three.
        {{0x02, 0x61, 0x62, 0x63, 0xFE, 0x78}, {6}, {{0x61, 0x62, 0x63, 0x78, 0x78, 0x78}}},
        // 0x80 is passed over.
        {{0x80, 0x00, 0x71}, {1}, {{0x71}}},
        // A repeat run crosses the row end; the next header is read only
        // once the run is used up.
        {{0xFB, 0x7A, 0x01, 0x10, 0x11}, {4, 4}, {{0x7A, 0x7A, 0x7A, 0x7A}, {0x7A, 0x7A, 0x10, 0x11}}},
        // A literal run crosses the row end.
        {{0x05, 1, 2, 3, 4, 5, 6, 0xFF, 9}, {4, 4}, {{1, 2, 3, 4}, {5, 6, 9, 9}}},
        // Longest runs: 128 literal bytes, 128 copies.
        {[] {
             Bytes d{0x7F};
             for (int i = 0; i < 128; ++i) d.push_back(uint8_t(i));
             d.push_back(0x81);
             d.push_back(0x33);
             return d;
         }(),
         {100, 156},
         {[] {
              Bytes r;
              for (int i = 0; i < 100; ++i) r.push_back(uint8_t(i));
              return r;
          }(),
          [] {
              Bytes r;
              for (int i = 100; i < 128; ++i) r.push_back(uint8_t(i));
              r.insert(r.end(), 128, 0x33);
              return r;
          }()}},
        // A row that ends exactly with its run, then a run of the next row.
        {{0xFE, 0x01, 0x80, 0x80, 0xFF, 0x02}, {3, 2}, {{1, 1, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        Bytes file(8 + c.data.size(), 0);
        std::copy(c.data.begin(), c.data.end(), file.begin() + 8);
        Decoder d(kPackBitsDecoder, file);
        d.Start(8);
        for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(d.Row(c.rowSizes[r]), c.rows[r]) << "row " << r;
    }
}

TEST(PackBits, RunsOfEveryLengthInRowsOfEverySize) {
    // Runs of every kind and length, the bytes they stand for known as they
    // are made, more than two stream buffers of them. Rows of sizes around
    // the longest run cut them at every place; the guard bytes around each
    // row show that nothing is written past it. A second chunk starts at a
    // run that the stream has already read ahead, the third at one it has
    // not. Half the runs are short, as in photographs, where the vector loop
    // writes them without a branch; every vector level and the plain loop.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    Bytes data, expected;
    std::vector<std::pair<size_t, size_t>> starts;  // (data offset, output offset) of headers
    while (expected.size() < 80000) {
        starts.push_back({data.size(), expected.size()});
        const uint32_t kind = next(10);
        if (kind == 0) {
            data.push_back(0x80);
        } else if (kind < 6) {
            const uint32_t n = 1 + next(next(2) ? 16 : 128);
            data.push_back(uint8_t(n - 1));
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t b = uint8_t(next(256));
                data.push_back(b);
                expected.push_back(b);
            }
        } else {
            const uint32_t n = 2 + next(next(2) ? 15 : 127);
            const uint8_t b = uint8_t(next(256));
            data.push_back(uint8_t(257 - n));
            data.push_back(b);
            expected.insert(expected.end(), n, b);
        }
    }
    Bytes file(3 + data.size(), 0);
    std::copy(data.begin(), data.end(), file.begin() + 3);
    auto startNear = [&](size_t output) {
        return *std::find_if(starts.begin(), starts.end(), [&](const auto& p) { return p.second >= output; });
    };
    const uint32_t rowSizes[] = {1, 7, 143, 144, 145, 300, 4096, 129};
    const std::pair<size_t, size_t> chunks[] = {{0, 0}, startNear(20000), startNear(60000)};
    const size_t ends[] = {10000, 50000, expected.size() - 4096};
    for (uint32_t useLevel = kSimdPlain; useLevel <= WidestSimdLevel(); ++useLevel) {
        Decoder d(kPackBitsDecoder, file, useLevel);
        for (int c = 0; c < 3; ++c) {
            d.Start(uint32_t(3 + chunks[c].first));
            size_t at = chunks[c].second;
            for (uint32_t r = 0; at < ends[c]; ++r) {
                const uint32_t n = rowSizes[r % 8];
                ASSERT_EQ(d.Row(n), Bytes(expected.begin() + at, expected.begin() + at + n))
                    << "level " << useLevel << ", chunk " << c << " row " << r;
                at += n;
            }
        }
    }
}

TEST(PackBits, StartChunkDropsTheRunInProgress) {
    Bytes file{0xFB, 0x7A, 0x00, 0x42, 0xFD, 0x11, 0x00, 0x99};
    Decoder d(kPackBitsDecoder, file);
    d.Start(0);
    EXPECT_EQ(d.Row(2), (Bytes{0x7A, 0x7A}));
    d.Start(4);  // four copies of 0x11 follow
    EXPECT_EQ(d.Row(3), (Bytes{0x11, 0x11, 0x11}));
    d.Start(0);  // back to the first chunk: starts with its header again
    EXPECT_EQ(d.Row(7), (Bytes{0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0x42}));
}

TEST(PackBits, ShortDataReadsOnIntoTheFileThenEndsInEof) {
    // The chunk ends one byte short of its row: the byte after it in the
    // file is the next header.
    Bytes file{0xFE, 0x05, 0x00, 0x06, 0x00};
    {
        Decoder d(kPackBitsDecoder, file);
        d.Start(0);
        EXPECT_EQ(d.Row(4), (Bytes{0x05, 0x05, 0x05, 0x06}));
    }
    Bytes shortFile{0xFE, 0x05};
    Decoder d(kPackBitsDecoder, shortFile);
    d.Start(0);
    EXPECT_EQ(Raised([&] { d.Row(4); }), RE_EOF);
}

TEST(PackBits, RunsCrossTheStreamBuffer) {
    // A literal of 128 bytes starting near the end of the first 512-byte
    // read, then a repeat whose byte lies in the next one.
    Bytes file(500, 0);
    file.push_back(0x7F);
    for (int i = 0; i < 128; ++i) file.push_back(uint8_t(i * 3));
    file.push_back(0x83);
    file.push_back(0xEE);
    Decoder d(kPackBitsDecoder, file);
    d.Start(500);
    Bytes row = d.Row(128 + 126);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(row[i], uint8_t(i * 3));
    for (int i = 128; i < 254; ++i) ASSERT_EQ(row[i], 0xEE);
}

TEST(PackBits, LongLiteralsFollowedByShortRuns) {
    // Literals of every length from 60 to 128, each followed by a repeat of
    // 2 and a literal of 1, then a row end just behind a long literal: the
    // bytes a long literal's copy reaches past its run end are the next
    // runs' bytes, and nothing past the row changes.
    Bytes file, expected;
    uint8_t value = 1;
    for (uint32_t n = 60; n <= 128; ++n) {
        file.push_back(uint8_t(n - 1));
        for (uint32_t i = 0; i < n; ++i, value = uint8_t(value * 5 + 3)) {
            file.push_back(value);
            expected.push_back(value);
        }
        file.insert(file.end(), {0xFF, uint8_t(n), 0x00, uint8_t(~n)});
        expected.insert(expected.end(), {uint8_t(n), uint8_t(n), uint8_t(~n)});
    }
    file.push_back(0x63);  // a literal of 100 that ends the row
    for (uint32_t i = 0; i < 100; ++i) {
        file.push_back(uint8_t(i ^ 0x5A));
        expected.push_back(uint8_t(i ^ 0x5A));
    }
    file.insert(file.end(), 300, 0x11);
    Decoder d(kPackBitsDecoder, file);
    d.Start(0);
    EXPECT_EQ(d.Row(static_cast<uint32_t>(expected.size())), expected);
}

TEST(Uncompressed, EachRowFollowsThePreviousOne) {
    Bytes file(1600);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7 + i / 256);
    Decoder d(kUncompressedDecoder, file);
    d.Start(1000);
    d.Row(100);
    d.Row(100);
    Bytes third = d.Row(100);
    EXPECT_EQ(third, Bytes(file.begin() + 1200, file.begin() + 1300));
    d.Start(10);
    EXPECT_EQ(d.Row(3), Bytes(file.begin() + 10, file.begin() + 13));
    // The row that would reach past the end of the file.
    d.Start(1550);
    EXPECT_EQ(Raised([&] { d.Row(100); }), RE_EOF);
}

TEST(Uncompressed, RowsComeFromTheirOwnPlaceWhateverTheReadAheadHolds) {
    // A file of 100000 bytes, each row's bytes checked against the file at
    // the row's position: rows crossing the end of a read-ahead, chunks that
    // start inside and outside what was read ahead, rows larger than any
    // read-ahead, and two states taking turns on one file.
    Bytes file(100000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 13 + i / 251);
    auto at = [&](uint32_t pos, uint32_t n) { return Bytes(file.begin() + pos, file.begin() + pos + n); };
    struct Chunk {
        uint32_t offset, rowBytes, rows;
    };
    const Chunk chunks[] = {
        {0, 4096, 9},               // a first small read-ahead, then a full one, rows cut by its end
        {36864, 4096, 8},           // starts where the previous chunk ended, inside the read-ahead
        {5, 3000, 12},              // behind the read-ahead
        {70000, 40000 - 10000, 1},  // a row larger than any read-ahead, read straight
        {99000, 1000, 1},           // the row that ends exactly at the end of the file
        {50001, 7, 300},
    };
    Decoder a(kUncompressedDecoder, file);
    Decoder b(kUncompressedDecoder, file);
    for (const Chunk& c : chunks) {
        a.Start(c.offset);
        b.Start(c.offset / 2);
        for (uint32_t r = 0; r < c.rows; ++r) {
            ASSERT_EQ(a.Row(c.rowBytes), at(c.offset + r * c.rowBytes, c.rowBytes)) << c.offset << " row " << r;
            ASSERT_EQ(b.Row(c.rowBytes), at(c.offset / 2 + r * c.rowBytes, c.rowBytes)) << c.offset << " row " << r;
        }
    }
    // Rows that reach past the end of the file, read ahead or not: the
    // last row of a run inside the buffer, and one that needs a refill.
    a.Start(99000);
    EXPECT_EQ(a.Row(600), at(99000, 600));
    EXPECT_EQ(Raised([&] { a.Row(600); }), RE_EOF);
    b.Start(90000);
    EXPECT_EQ(b.Row(9999), at(90000, 9999));
    EXPECT_EQ(Raised([&] { b.Row(2); }), RE_EOF);
    b.Start(100000);
    EXPECT_EQ(Raised([&] { b.Row(1); }), RE_EOF);
}

TEST(StripDecoders, CreateFailsCleanlyAndDestroyTakesNull) {
    TiffReader reader{};
    for (const StripDecoder* ops : {&kUncompressedDecoder, &kPackBitsDecoder}) {
        const uint32_t live = PosixLiveBlocks();
        ops->destroy(&reader, nullptr);
        PosixFailNthRequest(1);
        EXPECT_EQ(Raised([&] { ops->create(&reader); }), RE_NO_MEMORY);
        PosixFailNthRequest(0);
        EXPECT_EQ(PosixLiveBlocks(), live);
        void* state = ops->create(&reader);
        EXPECT_EQ(PosixLiveBlocks(), live + 1);
        ops->destroy(&reader, state);
        EXPECT_EQ(PosixLiveBlocks(), live);
    }
}

}  // namespace
}  // namespace vt
