/*
 * Exercises the base layer the readers stand on: raised failures and the trap that turns them into
 * codes, the globals holding the last bad tag and value, and block allocation. Leak checks compare
 * the live-block count with one taken at the test's start, so they don't depend on it being zero.
 */
#include <gtest/gtest.h>

#include "base/blocks.h"
#include "base/failure.h"
#include "base/trap.h"
#include "platform/posix/posix_test.h"
#include "raised.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::Raised;

TEST(Frame, VersionIsFixed) {
    EXPECT_EQ(ConvGetVersion(), 0x10300u);
    RDConvRecord record{};
    RDCleanUp(&record);
    EXPECT_EQ(ConvGetVersion(), 0x10300u);
}

TEST(Frame, CleanUpOfAnEmptyRecordDoesNothing) {
    RDConvRecord record{};
    uint32_t live = PosixLiveBlocks();
    RDCleanUp(&record);
    // A repeated clean-up must be as harmless as the first.
    RDCleanUp(&record);
    EXPECT_EQ(record.reader, nullptr);
    EXPECT_EQ(PosixLiveBlocks(), live);
}

TEST(Frame, TagFailuresAreRemembered) {
    EXPECT_EQ(Raised([] { RaiseBadValue(259, 0x12345); }), RE_BAD_TAG_VALUE);
    EXPECT_EQ(lastTag, 259);
    // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
    EXPECT_EQ(lastValue, 0x2345);
    EXPECT_EQ(Raised([] { RaiseBadTag(320); }), RE_BAD_TAG);
    EXPECT_EQ(lastTag, 320);
    EXPECT_EQ(lastValue, 0x2345);  // RaiseBadTag leaves the value
    EXPECT_EQ(Raised([] { RaiseError(RE_EOF); }), RE_EOF);
    // A plain RaiseError leaves the remembered tag alone.
    EXPECT_EQ(lastTag, 320);
}

TEST(Frame, TrapTurnsFailuresIntoCodes) {
    EXPECT_EQ(RunTrapped([] {}), 0);
    EXPECT_EQ(RunTrapped([] { RaiseError(RE_BAD_LZW_CODE); }), RE_BAD_LZW_CODE);
    int after = 0;
    EXPECT_EQ(RunTrapped([&] {
                  RaiseError(RE_EOF);
                  after = 1;
              }),
              RE_EOF);
    // Still 0 because raising leaves the lambda at once, skipping the assignment.
    EXPECT_EQ(after, 0);
}

TEST(Frame, BlocksAreZeroFilledAndCounted) {
    uint32_t live = PosixLiveBlocks();
    auto* block = static_cast<uint8_t*>(AllocBlock(1000));
    EXPECT_EQ(PosixLiveBlocks(), live + 1);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(block[i], 0);
    FreeBlock(block);
    // Freeing null must not lower the live count.
    FreeBlock(nullptr);
    EXPECT_EQ(PosixLiveBlocks(), live);
}

TEST(Frame, FailedRequestRaisesNoMemory) {
    uint32_t live = PosixLiveBlocks();
    // Counting starts here, so the first request succeeds and the second raises.
    PosixFailNthRequest(2);
    void* first = nullptr;
    EXPECT_EQ(Raised([&] { first = AllocBlock(16); }), 0);
    EXPECT_EQ(Raised([] { AllocBlock(16); }), RE_NO_MEMORY);
    void* third = nullptr;
    EXPECT_EQ(Raised([&] { third = AllocBlock(16); }), 0);  // only the nth fails
    FreeBlock(first);
    FreeBlock(third);
    EXPECT_EQ(PosixLiveBlocks(), live);
}

}  // namespace
}  // namespace vt
