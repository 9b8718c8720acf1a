/*
 * Builds small TIFF files and checks how their directory chains are recognised, counted, selected
 * and read, mostly in both byte orders. CheckHeader comes first: it makes the file current and
 * sets its byte order in the shared tiffFile. SelectDirectory then places the shared dirCursor on
 * a directory, NextEntry moves it from entry to entry, and the value readers take values from the
 * file position it leaves. These inner functions raise their errors, which Raised turns into
 * codes, while the RD exports return codes themselves. Loops, broken links and oversized
 * directories must all end in a result.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "raised.h"
#include "tiff/directory.h"
#include "tiff/file.h"
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::Raised;
using test::TempFile;
using test::TiffBuilder;

// The parameter is the byte order: true builds Motorola files, false Intel ones.
class Directories : public ::testing::TestWithParam<bool> {
protected:
    TiffBuilder Builder() const { return TiffBuilder(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, Directories, ::testing::Values(false, true),
                         [](const auto& tested) { return tested.param ? "Motorola" : "Intel"; });

// A chain of `n` directories of one entry each.
TiffBuilder Chain(bool motorola, int n) {
    TiffBuilder b(motorola);
    // The values 100, 101, ... make the directories differ. With n = 0 nothing is added and the
    // header's first offset stays zero.
    for (int i = 0; i < n; ++i) b.Directory().Short(256, 100 + i);
    return b;
}

TEST(Header, RecognisedByMarkAndNumber) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t expected;
    } cases[] = {
        {{0x49, 0x49, 0x2A, 0x00}, 1},  // nothing beyond the four bytes is needed
        {{0x4D, 0x4D, 0x00, 0x2A}, 1},
        {{0x49, 0x49, 0x00, 0x2A}, 0},  // 2A00 hex in Intel order
        {{0x4D, 0x4D, 0x2A, 0x00}, 0},
        {{0x49, 0x4D, 0x2A, 0x00}, 0},
        {{0x49, 0x49, 0x2A}, 0},  // shorter than four bytes
        {{}, 0},
    };
    for (const auto& c : cases) {
        TempFile file(c.bytes);
        EXPECT_EQ(RDCheckFile(file.handle(), 0), c.expected) << c.bytes.size();
    }
}

TEST(Header, SetsTheByteOrderAndLeavesTheFileAtFour) {
    TempFile file(Chain(true, 1).Build());
    ASSERT_EQ(Raised([&] { CheckHeader(file.handle()); }), 0);
    EXPECT_EQ(tiffFile.byteOrder, kMotorolaOrder);
    // The check read exactly four bytes, so the next read gets the first directory's offset: 8,
    // right behind the header.
    EXPECT_EQ(ReadU32(), 8u);
}

TEST_P(Directories, CountsTheChain) {
    for (int n : {0, 1, 3}) {
        TempFile file(Chain(GetParam(), n).Build());
        // Starting at 7 shows that both results are really written, the second one as 0.
        uint16_t count = 7, second = 7;
        ASSERT_EQ(RDGetImageCount(file.handle(), 0, &count, &second), 0);
        EXPECT_EQ(count, n);
        EXPECT_EQ(second, 0);
    }
}

TEST_P(Directories, CountStopsAtALinkBackToACountedDirectory) {
    // Loops back to the directory itself, to the first, and into the middle.
    struct Case {
        int length;
        size_t from;
        size_t to;
    } cases[] = {{1, 0, 0}, {3, 2, 0}, {5, 4, 2}, {4, 3, 3}, {2, 1, 0}};
    for (const auto& c : cases) {
        TiffBuilder b = Chain(GetParam(), c.length);
        // The first Build lays the file out, so that DirectoryOffset is known; the second one
        // writes the changed link. A link to a fixed number needs no first Build.
        b.Build();
        b.Link(c.from, b.DirectoryOffset(c.to));
        TempFile file(b.Build());
        uint16_t count = 0, second = 7;
        ASSERT_EQ(RDGetImageCount(file.handle(), 0, &count, &second), 0);
        // Each directory counts once. In {5, 4, 2} the fifth links back to the third, and the
        // count is still 5.
        EXPECT_EQ(count, c.length) << c.from << "->" << c.to;
    }
}

TEST_P(Directories, CountFailsWithoutWritingOnABadLink) {
    TiffBuilder b = Chain(GetParam(), 2);
    // The offset lies far beyond this small file. Two directories were reached by then, yet
    // neither output may change.
    b.Link(1, 99999);
    TempFile file(b.Build());
    uint16_t count = 7, second = 7;
    EXPECT_EQ(RDGetImageCount(file.handle(), 0, &count, &second), RE_EOF);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(second, 7);
    TempFile notTiff({'G', 'I', 'F', '8'});
    EXPECT_EQ(RDGetImageCount(notTiff.handle(), 0, &count, &second), RE_NOT_TIFF);
}

// Returns the raised code, or 0. CheckHeader has to run before each selection, as it makes the
// file current and leaves it at the first directory offset.
int32_t Select(uint32_t handle, uint16_t n) {
    return Raised([&] {
        CheckHeader(handle);
        SelectDirectory(n);
    });
}

TEST_P(Directories, SelectsByNumber) {
    TiffBuilder b = Chain(GetParam(), 3);
    TempFile file(b.Build());
    for (uint16_t n : {0, 1, 2}) {
        ASSERT_EQ(Select(file.handle(), n), 0);
        // The entries begin behind the 16-bit entry count, hence the 2.
        EXPECT_EQ(dirCursor.entryPos, b.DirectoryOffset(n) + 2);
        EXPECT_EQ(dirCursor.entryCount, 1);
        EXPECT_EQ(dirCursor.entriesRead, 0);
    }
    EXPECT_EQ(Select(file.handle(), 3), RE_BAD_DIRECTORY);
    // 65535 selects the first directory instead of failing; 65534 is an ordinary number and gets
    // no such treatment.
    ASSERT_EQ(Select(file.handle(), 65535), 0);
    EXPECT_EQ(dirCursor.entryPos, b.DirectoryOffset(0) + 2);
}

TEST_P(Directories, NoDirectoryToSelectBehindAZeroFirstOffset) {
    TiffBuilder b(GetParam());
    TempFile file(b.Build());
    uint16_t count = 7, second = 7;
    ASSERT_EQ(RDGetImageCount(file.handle(), 0, &count, &second), 0);
    EXPECT_EQ(count, 0);
    // An empty chain counts as 0 without an error, but even number 0 cannot be selected from it.
    EXPECT_EQ(Select(file.handle(), 0), RE_BAD_DIRECTORY);
}

TEST_P(Directories, SelectionEndsAtTheDistinctDirectoriesOfALoop) {
    TiffBuilder b = Chain(GetParam(), 3);
    b.Build();
    // The third directory links back to the second. Following links blindly, number 3 would land
    // on the second directory again and every higher number would find one too.
    b.Link(2, b.DirectoryOffset(1));
    TempFile file(b.Build());
    for (uint16_t n : {0, 1, 2}) EXPECT_EQ(Select(file.handle(), n), 0) << n;
    for (uint16_t n : {3, 4, 100, 65534}) EXPECT_EQ(Select(file.handle(), n), RE_BAD_DIRECTORY) << n;
}

TEST_P(Directories, EntryLimitAppliesToEveryDirectoryPassed) {
    auto withEntries = [&](int first, int second) {
        TiffBuilder b(GetParam());
        b.Directory();
        for (int i = 0; i < first; ++i) b.Short(static_cast<uint16_t>(1000 + i), 1);
        b.Directory();
        for (int i = 0; i < second; ++i) b.Short(static_cast<uint16_t>(1000 + i), 1);
        return b.Build();
    };
    TempFile at200(withEntries(200, 1));
    EXPECT_EQ(Select(at200.handle(), 0), 0);
    EXPECT_EQ(Select(at200.handle(), 1), 0);
    TempFile at201(withEntries(201, 1));
    EXPECT_EQ(Select(at201.handle(), 0), RE_BAD_DIRECTORY);
    // The second directory has one entry, but the way to it leads through one with 201. An
    // oversized directory further on does no harm, as the next file shows.
    EXPECT_EQ(Select(at201.handle(), 1), RE_BAD_DIRECTORY);
    TempFile last201(withEntries(1, 201));
    EXPECT_EQ(Select(last201.handle(), 0), 0);
    EXPECT_EQ(Select(last201.handle(), 1), RE_BAD_DIRECTORY);
    uint16_t count = 0, second = 0;
    // Counting does not apply the entry limit.
    EXPECT_EQ(RDGetImageCount(at201.handle(), 0, &count, &second), 0);
    EXPECT_EQ(count, 2);
}

TEST_P(Directories, EntriesFindTheirValuesInlineOrAtTheirOffset) {
    TiffBuilder b(GetParam());
    b.Directory()
        .Entry(258, kTypeShort, {8, 9})
        .Entry(259, kTypeShort, {1, 2, 3})
        .Double(300, {1.0})
        .Float(301, {1.5f});
    TempFile file(b.Build());
    ASSERT_EQ(Select(file.handle(), 0), 0);
    uint32_t dir = b.DirectoryOffset(0);

    ASSERT_TRUE(NextEntry());
    EXPECT_EQ(dirCursor.tag, 258);
    EXPECT_EQ(dirCursor.count, 2u);
    // Two SHORTs take 4 bytes and fit the entry's value field, which follows 2 bytes of tag, 2 of
    // type and 4 of count.
    EXPECT_EQ(dirCursor.valuePos, dir + 2 + 8);
    EXPECT_EQ(ReadShortValue(), 8);
    EXPECT_EQ(ReadShortValue(), 9);

    ASSERT_TRUE(NextEntry());
    // Three SHORTs take 6 bytes and are stored outside: behind the entry count, four entries of 12
    // bytes and the 4-byte link, at dir + 54.
    EXPECT_EQ(dirCursor.valuePos, dir + 2 + 4 * 12 + 4);
    EXPECT_EQ(ReadLongValue(), 1u);
    EXPECT_EQ(ReadLongValue(), 2u);
    EXPECT_EQ(ReadLongValue(), 3u);

    // The reads before this moved the file position to the outside values; NextEntry must find the
    // third entry all the same.
    ASSERT_TRUE(NextEntry());
    EXPECT_EQ(dirCursor.type, kTypeDouble);
    // A DOUBLE takes 8 bytes and cannot stand in the value field.
    EXPECT_NE(dirCursor.valuePos, dir + 2 + 2 * 12 + 8);
    EXPECT_EQ(ReadDouble(), 1.0);

    ASSERT_TRUE(NextEntry());
    EXPECT_EQ(dirCursor.valuePos, dir + 2 + 3 * 12 + 8);
    EXPECT_EQ(ReadFloat(), 1.5f);

    EXPECT_FALSE(NextEntry());
    EXPECT_EQ(dirCursor.entriesRead, 4);
    EXPECT_EQ(ReadU32(), 0u);  // the file stands on the next-directory link
}

TEST_P(Directories, ValueReadersWidenByType) {
    TiffBuilder b(GetParam());
    b.Directory()
        .Entry(1000, kTypeSShort, {0xFFFF})
        .Entry(1001, kTypeSByte, {0xFF})
        .Entry(1002, kTypeLong, {0x12345678})
        .Rational(1003, 3, 4)
        .Raw(1004, 13, 2, {0xAB, 0xCD})
        .Entry(1005, kTypeByte, {0xFF});
    TempFile file(b.Build());
    ASSERT_EQ(Select(file.handle(), 0), 0);

    ASSERT_TRUE(NextEntry());
    uint32_t at = dirCursor.valuePos;
    // An SSHORT widens without its sign, FFFF hex to 65535, whereas the SBYTE below is
    // sign-extended to 32 bits.
    EXPECT_EQ(ReadLongValue(), 65535u);
    // Reading moved the file on, so the second reader needs the position set back.
    FileSeek(at);
    EXPECT_EQ(ReadShortValue(), 0xFFFF);

    ASSERT_TRUE(NextEntry());
    at = dirCursor.valuePos;
    EXPECT_EQ(ReadLongValue(), 0xFFFFFFFFu);
    FileSeek(at);
    EXPECT_EQ(ReadShortValue(), 0xFFFF);

    ASSERT_TRUE(NextEntry());
    at = dirCursor.valuePos;
    // A LONG read as a short keeps its low 16 bits.
    EXPECT_EQ(ReadShortValue(), 0x5678);
    FileSeek(at);
    EXPECT_EQ(ReadLongValue(), 0x12345678u);

    ASSERT_TRUE(NextEntry());  // RATIONAL: nothing read, position unchanged
    at = dirCursor.valuePos;
    EXPECT_EQ(ReadShortValue(), 0);
    EXPECT_EQ(ReadLongValue(), 0u);
    EXPECT_EQ(ReadU32(), 3u);
    EXPECT_EQ(ReadU32(), 4u);

    ASSERT_TRUE(NextEntry());  // an unknown type takes one byte per value
    EXPECT_EQ(dirCursor.type, 13);
    EXPECT_EQ(dirCursor.valuePos, b.DirectoryOffset(0) + 2 + 4 * 12 + 8);
    EXPECT_EQ(ReadShortValue(), 0);

    ASSERT_TRUE(NextEntry());
    EXPECT_EQ(ReadShortValue(), 255);
}

TEST_P(Directories, EntryOutsideTheFileRaisesEof) {
    TiffBuilder b(GetParam());
    // 6 bytes of values do not fit the entry, so it holds an offset, here 1048576, far behind the
    // end of the file.
    b.Directory().AtOffset(258, kTypeShort, 3, 1u << 20);
    TempFile file(b.Build());
    EXPECT_EQ(Raised([&] {
                  CheckHeader(file.handle());
                  SelectDirectory(0);
                  NextEntry();
                  ReadShortValue();
              }),
              RE_EOF);
}

TEST(ChainProbe, FindsTheFirstRepeatWithoutRaising) {
    TiffBuilder b = Chain(false, 4);
    b.Build();
    b.Link(3, b.DirectoryOffset(1));
    TempFile loop(b.Build());
    // The probe is called without CheckHeader, so the file and its byte order are set by hand.
    SetCurrentFile(loop.handle(), kIntelOrder);
    // The links lead through directories 0, 1, 2, 3 and back to 1, so the fourth link is the first
    // to repeat. A limit of 2 stops before that.
    EXPECT_EQ(FindChainRepeat(b.DirectoryOffset(0), 100), 4u);
    EXPECT_EQ(FindChainRepeat(b.DirectoryOffset(0), 2), kNoRepeat);  // not enough links

    TiffBuilder plain = Chain(false, 2);
    plain.Link(1, 99999);
    TempFile broken(plain.Build());
    SetCurrentFile(broken.handle(), kIntelOrder);
    // A link out of the file ends the probe with kNoRepeat; an error must not be raised here, as
    // no Raised surrounds the call.
    EXPECT_EQ(FindChainRepeat(plain.DirectoryOffset(0), 100), kNoRepeat);
}

TEST(SampleImages, LoopingChainsEnd) {
    std::string dir = test::SampleImagesDir();
    struct Case {
        const char* name;
        uint16_t count;
    } cases[] = {
        {"test_ifd_loop_to_self.tif", 1},
        {"test_ifd_loop_to_first.tif", 2},
        {"test_two_ifds.tif", 2},
        {"rgb-3c-8b.tiff", 1},
    };
    for (const auto& c : cases) {
        std::string path = dir + "/" + c.name;
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << path;
        uint16_t count = 0, second = 7;
        EXPECT_EQ(RDGetImageCount(static_cast<uint32_t>(fd), 0, &count, &second), 0) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        // The count is also the first number that cannot be selected, in looping chains as in
        // plain ones.
        EXPECT_EQ(Select(static_cast<uint32_t>(fd), c.count), RE_BAD_DIRECTORY) << c.name;
        close(fd);
    }
}

}  // namespace
}  // namespace vt
