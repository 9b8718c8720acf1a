#include <gtest/gtest.h>

#include <vector>

#include "platform/posix/posix_test.h"
#include "raised.h"
#include "tiff/file.h"
#include "tiff_builder.h"

namespace vt {
namespace {

using test::Raised;
using test::TempFile;

TEST(FileAccess, IntegersFollowTheByteOrder) {
    TempFile file({0x01, 0x02, 0x03, 0x04, 0x01, 0x02});
    SetCurrentFile(file.handle(), kIntelOrder);
    FileSeek(0);
    EXPECT_EQ(ReadU32(), 0x04030201u);
    EXPECT_EQ(ReadU16(), 513u);
    SetCurrentFile(file.handle(), kMotorolaOrder);
    FileSeek(0);
    EXPECT_EQ(ReadU32(), 0x01020304u);
    EXPECT_EQ(ReadU16(), 258u);
    FileSeek(3);
    EXPECT_EQ(ReadU8(), 0x04u);
}

TEST(FileAccess, FloatingPointInBothOrders) {
    TempFile motorola({0x3F, 0x80, 0x00, 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
    SetCurrentFile(motorola.handle(), kMotorolaOrder);
    FileSeek(0);
    EXPECT_EQ(ReadFloat(), 1.0f);
    EXPECT_EQ(ReadDouble(), 1.0);
    TempFile intel({0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
    SetCurrentFile(intel.handle(), kIntelOrder);
    FileSeek(0);
    EXPECT_EQ(ReadFloat(), 1.0f);
    EXPECT_EQ(ReadDouble(), 1.0);
}

TEST(FileAccess, ShortReadsRaiseEof) {
    TempFile file({0x01, 0x02, 0x03});
    SetCurrentFile(file.handle(), kIntelOrder);
    FileSeek(2);
    EXPECT_EQ(Raised([] { ReadU16(); }), RE_EOF);
    // A position beyond the end is accepted; the read behind it fails.
    EXPECT_EQ(Raised([] { FileSeek(100); }), 0);
    EXPECT_EQ(Raised([] { ReadU8(); }), RE_EOF);
    uint8_t buffer[4];
    FileSeek(0);
    EXPECT_EQ(Raised([&] { FileRead(buffer, 4); }), RE_EOF);
}

// A stream with its own storage, as the decoder states hold one, and the
// window it shares where `shared` keeps one.
struct TestStream : StreamBuffer {
    explicit TestStream(uint32_t bytes = kStreamBufferSize, uint32_t later = kStreamFirstRefill,
                        StreamWindow* const* shared = nullptr)
        : storage(StreamStorageBytes(bytes)) {
        StreamAttach(this, shared, storage.data(), bytes, later);
    }
    std::vector<uint8_t> storage;
};

TEST(FileAccess, StreamAtTheLastByteAndAtTheEnd) {
    TempFile file({0x10, 0x20, 0x30});
    SetCurrentFile(file.handle(), kIntelOrder);
    TestStream stream;
    StreamInit(&stream, 2);
    EXPECT_EQ(StreamGetByte(&stream), 0x30);
    EXPECT_EQ(Raised([&] { StreamGetByte(&stream); }), RE_EOF);
    StreamInit(&stream, 3);
    EXPECT_EQ(Raised([&] { StreamGetByte(&stream); }), RE_EOF);
}

TEST(FileAccess, StreamsKeepTheirOwnPositionsAcrossRefills) {
    std::vector<uint8_t> bytes(3000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    TempFile file(bytes);
    SetCurrentFile(file.handle(), kIntelOrder);
    TestStream a, b;
    StreamInit(&a, 0);
    StreamInit(&b, 1500);
    for (size_t i = 0; i < 1500; ++i) {
        ASSERT_EQ(StreamGetByte(&a), bytes[i]) << i;
        ASSERT_EQ(StreamGetByte(&b), bytes[1500 + i]) << i;
        if (i % 97 == 0) {
            // Unbuffered reads in between move the shared position.
            FileSeek(10);
            ReadU16();
        }
    }
    EXPECT_EQ(Raised([&] { StreamGetByte(&b); }), RE_EOF);
}

TEST(FileAccess, RestartedStreamsHandOutTheBytesAtTheirNewPosition) {
    // Restarts inside what the stream has read (ahead, behind, at its last
    // byte), beyond it, and on another file holding other bytes at the same
    // positions: each hands out the bytes of the current file there.
    std::vector<uint8_t> bytes(50000), other(50000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
        other[i] = static_cast<uint8_t>(~bytes[i]);
    }
    TempFile file(bytes), otherFile(other);
    SetCurrentFile(file.handle(), kIntelOrder);
    TestStream stream;
    StreamInit(&stream, 100);
    struct Step {
        uint32_t position, count;
        bool otherFile;
    };
    const Step steps[] = {{100, 5000, false}, {6000, 30000, false}, {6001, 10, false},
                          {100, 3, false},    {36000, 20, false},   {30000, 5, true},
                          {30010, 5, true},   {30020, 5, false},    {49990, 10, false}};
    for (const Step& step : steps) {
        const TempFile& f = step.otherFile ? otherFile : file;
        const std::vector<uint8_t>& expected = step.otherFile ? other : bytes;
        SetCurrentFile(f.handle(), kIntelOrder);
        StreamRestart(&stream, step.position);
        for (uint32_t i = 0; i < step.count; ++i)
            ASSERT_EQ(StreamGetByte(&stream), expected[step.position + i]) << step.position << " + " << i;
    }
    // The last restart ended at the end of the file.
    EXPECT_EQ(Raised([&] { StreamGetByte(&stream); }), RE_EOF);
    StreamRestart(&stream, 49999);
    EXPECT_EQ(StreamGetByte(&stream), bytes[49999]);
    EXPECT_EQ(Raised([&] { StreamGetByte(&stream); }), RE_EOF);
}

TEST(FileAccess, RefillsGrowUpToTheStreamsCapacity) {
    // Read sizes double from the first refill until they reach the
    // capacity: 512, 512, 1024, ... for every capacity, the small one of
    // most decoders and a large one; bytes and EOF come out the same.
    std::vector<uint8_t> bytes(700000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 4096);
    TempFile file(bytes);
    SetCurrentFile(file.handle(), kIntelOrder);
    for (uint32_t capacity : {uint32_t{kStreamBufferSize}, 131072u, 1000u}) {
        TestStream stream(capacity);
        StreamInit(&stream, 0);
        uint64_t largest = 0;
        uint64_t readBefore = PosixBytesRead();
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint64_t calls = PosixReadCalls(), read = PosixBytesRead();
            ASSERT_EQ(StreamGetByte(&stream), bytes[i]) << capacity << " at " << i;
            if (PosixReadCalls() != calls) {
                const uint64_t size = PosixBytesRead() - read;
                // Never more than what was taken so far (at least 512).
                ASSERT_LE(size, i < 512 ? 512 : i) << capacity << " at " << i;
                if (size > largest) largest = size;
            }
        }
        EXPECT_EQ(largest, capacity) << "reads reach the capacity";
        EXPECT_EQ(PosixBytesRead() - readBefore, bytes.size()) << "each byte read once";
        EXPECT_EQ(Raised([&] { StreamGetByte(&stream); }), RE_EOF);
    }
}

TEST(FileAccess, SpansComeFromTheirOwnPositionWithTheFloorAfterTheFirstRefill) {
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    TempFile file(bytes);
    SetCurrentFile(file.handle(), kIntelOrder);
    TestStream stream(65536, kStreamBufferSize);
    auto span = [&](uint32_t at, uint32_t count, uint64_t expectedRead) {
        const uint64_t read = PosixBytesRead();
        const uint8_t* got = StreamBytesAt(&stream, at, count);
        EXPECT_EQ(PosixBytesRead() - read, expectedRead) << at;
        ASSERT_NE(got, nullptr) << at;
        EXPECT_EQ(std::vector<uint8_t>(got, got + count), std::vector<uint8_t>(&bytes[at], &bytes[at] + count)) << at;
    };
    // A run starts with a small refill at its position, the next refill
    // reads the floor, later ones what the run has fetched.
    StreamRunFrom(&stream, 1000);
    span(1000, 100, kStreamFirstRefill);
    span(1100, 400, 0);                  // held: no read
    span(1450, 100, kStreamBufferSize);  // partly held: read again at 1450
    span(1450 + kStreamBufferSize - 10, 20, 512 + kStreamBufferSize);
    // Right behind the held bytes the run goes on at full size; elsewhere it
    // starts small again, while the held bytes stay valid.
    const uint32_t behind = 1450 + kStreamBufferSize - 10 + 512 + kStreamBufferSize;
    StreamRunFrom(&stream, behind);
    span(behind, 10, 65536);
    StreamRunFrom(&stream, 10);
    span(behind + 100, 10, 0);
    span(10, 10, kStreamFirstRefill);
    // The file's end: null, the buffer holding what arrived.
    const uint32_t tail = static_cast<uint32_t>(bytes.size()) - 30;
    StreamRunFrom(&stream, tail);
    EXPECT_EQ(StreamBytesAt(&stream, tail, 40), nullptr);
    EXPECT_EQ(StreamHeldFrom(&stream, tail), 30u);
    const uint8_t* held = StreamHeldAt(&stream, tail, 30);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(held, held + 30), std::vector<uint8_t>(bytes.end() - 30, bytes.end()));
    EXPECT_EQ(StreamHeldAt(&stream, tail, 31), nullptr);
}

// A window in a block of its own, as a reader whose streams share one holds
// it, over the file made current.
struct TestWindow {
    explicit TestWindow(uint32_t handle) : block(StreamWindowBlockBytes()), window(StreamWindowIn(block.data())) {
        SetCurrentFile(handle, kIntelOrder);
    }
    std::vector<uint8_t> block;
    StreamWindow* window;
};

std::vector<uint8_t> Pattern(size_t size, uint32_t salt) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + salt);
    return bytes;
}

TEST(FileAccess, StreamsSharingAWindowReadTheirCommonBytesOnce) {
    // Forty small streams over the same 20000 bytes, taking turns: one
    // load of the window serves every refill of all of them.
    const std::vector<uint8_t> bytes = Pattern(300000, 0);
    TempFile file(bytes);
    TestWindow shared(file.handle());
    std::vector<TestStream> streams(40, TestStream(512));
    for (auto& s : streams) StreamAttach(&s, &shared.window, s.storage.data(), 512);
    for (auto& s : streams) StreamInit(&s, 1000);
    const uint64_t reads = PosixReadCalls(), seeks = PosixSeekCalls();
    for (uint32_t turn = 0; turn < 40; ++turn)
        for (auto& s : streams)
            for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(StreamGetByte(&s), bytes[s.filePos - s.filled + s.next]);
    EXPECT_EQ(PosixReadCalls() - reads, 1u);
    EXPECT_EQ(PosixSeekCalls() - seeks, 1u);

    // A stream that shares no window (another image's) reads for itself,
    // though the window holds its bytes.
    TestStream own(512);
    StreamInit(&own, 1000);
    EXPECT_EQ(StreamGetByte(&own), bytes[1000]);
    EXPECT_EQ(PosixReadCalls() - reads, 2u);

    // A span the window holds only in part loads it again at the span.
    TestStream rows(4096, kStreamBufferSize, &shared.window);
    StreamRunFrom(&rows, 66000);
    const uint8_t* span = StreamBytesAt(&rows, 66000, 1000);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(span, span + 1000), std::vector<uint8_t>(&bytes[66000], &bytes[67000]));
    EXPECT_EQ(PosixReadCalls() - reads, 3u);

    // Streams far apart: each refill loads the window, after the first
    // only with what the refill asks for, so the bytes read stay those the
    // streams take.
    const uint64_t read = PosixBytesRead();
    for (uint32_t k = 0; k < 4; ++k) StreamInit(&streams[k], 100000 + 40000 * k);
    for (uint32_t turn = 0; turn < 20; ++turn)
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t i = 0; i < 512; ++i)
                ASSERT_EQ(StreamGetByte(&streams[k]), bytes[100000 + 40000 * k + 512 * turn + i]);
    EXPECT_LE(PosixBytesRead() - read, kStreamWindowBytes + 2 * 4 * 20 * 512);
}

TEST(FileAccess, AWindowEndsWithTheFileAndServesOnlyItsOwnFile) {
    const std::vector<uint8_t> bytes = Pattern(5000, 0), other = Pattern(5000, 1);
    TempFile file(bytes), otherFile(other);
    TestWindow shared(file.handle());
    TestStream a(512, kStreamFirstRefill, &shared.window), b(512, kStreamFirstRefill, &shared.window);
    StreamInit(&a, 4990);
    for (uint32_t i = 4990; i < 5000; ++i) EXPECT_EQ(StreamGetByte(&a), bytes[i]);
    EXPECT_EQ(Raised([&] { StreamGetByte(&a); }), RE_EOF);
    StreamInit(&b, 5000);
    EXPECT_EQ(Raised([&] { StreamGetByte(&b); }), RE_EOF);
    StreamInit(&b, 4999);
    EXPECT_EQ(StreamGetByte(&b), bytes[4999]);
    // The same positions in another file come from that file.
    SetCurrentFile(otherFile.handle(), kIntelOrder);
    StreamInit(&a, 4000);
    for (uint32_t i = 4000; i < 5000; ++i) ASSERT_EQ(StreamGetByte(&a), other[i]) << i;
    EXPECT_EQ(Raised([&] { StreamGetByte(&a); }), RE_EOF);
}

}  // namespace
}  // namespace vt
