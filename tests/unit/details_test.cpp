// The details text: growth, line-break doubling, memory failures; and the
// dialog procedure as the posix layer runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/blocks.h"
#include "base/resources.h"
#include "host_scope.h"
#include "platform/platform.h"
#include "platform/posix/posix_test.h"
#include "report/details.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::PresenterScope;

// The details text is one shared text behind free functions, so each test creates it, works on it
// and frees it again. The count of live blocks is taken before creation; a block the text code
// fails to give back makes TearDown fail.
class DetailsText : public ::testing::Test {
protected:
    void SetUp() override {
        live_ = PosixLiveBlocks();
        ASSERT_TRUE(CreateDetailsText());
    }
    void TearDown() override {
        FreeDetailsText();
        // Resets the failure request, so that one armed by a test cannot hit an allocation of the
        // next.
        PosixFailNthRequest(0);
        EXPECT_EQ(PosixLiveBlocks(), live_);
    }
    // Keeps an absent text (null) apart from an empty one; a std::string must not be built from
    // null.
    static std::string Text() { return GetDetailsText() ? GetDetailsText() : "<absent>"; }
    static uint32_t Size() { return BlockSize(const_cast<char*>(GetDetailsText())); }
    uint32_t live_ = 0;
};

TEST_F(DetailsText, StartsEmptyInA1024ByteBlock) {
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Size(), 1024u);
}

// The return value counts characters before doubling: "Version: 42\r" gives 12 although 13 are
// stored. CR and LF are converted one by one, so an existing "\r\n" becomes two pairs.
TEST_F(DetailsText, EveryLineBreakBecomesOnePair) {
    struct Case {
        const char* piece;
        int32_t n;
        const char* text;
    } cases[] = {
        {"Version: 42\r", 12, "Version: 42\r\n"},
        {"a\nb", 3, "a\r\nb"},
        {"\r\n", 2, "\r\n\r\n"},
        {"\n\r\r", 3, "\r\n\r\n\r\n"},
        {"", 0, ""},
        {"plain", 5, "plain"},
    };
    for (const Case& c : cases) {
        FreeDetailsText();
        ASSERT_TRUE(CreateDetailsText());
        EXPECT_EQ(AppendDetailsText("%s", c.piece), c.n) << c.piece;
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(DetailsText, PiecesFollowEachOther) {
    // 5 padded characters, a bar, 4 hex digits, a bar, the letter and the "\r" make 13; the stored
    // text has 14.
    EXPECT_EQ(AppendDetailsText("%-5u|%04X|%c\r", 7u, 0xBEEFu, 'z'), 13);
    EXPECT_EQ(AppendDetailsText("%s", "x"), 1);
    EXPECT_EQ(Text(), "7    |BEEF|z\r\nx");
}

TEST_F(DetailsText, GrowsBy512WhenFewerThan512BytesAreFree) {
    std::string chunk(100, 'a');
    for (int i = 0; i < 5; ++i) AppendDetailsText("%s", chunk.c_str());
    // Free space is measured before the append and without the terminator: at 512 characters 1024
    // - 512 = 512 bytes are free, which is not fewer than 512, so the next append does not grow
    // the block.
    AppendDetailsText("%s", std::string(12, 'b').c_str());  // 512 characters in 1024 bytes
    EXPECT_EQ(Size(), 1024u);
    AppendDetailsText("%s", std::string(88, 'c').c_str());  // 600: the next append grows first
    EXPECT_EQ(Size(), 1024u);
    AppendDetailsText("d");
    // At 600 characters only 424 bytes are free. Half of 1024 is added, which gives 1536.
    EXPECT_EQ(Size(), 1536u);
    EXPECT_EQ(Text(), std::string(500, 'a') + std::string(12, 'b') + std::string(88, 'c') + "d");
}

TEST_F(DetailsText, LongTextsGrowTheBlockInFewSteps) {
    // The block grows by half its size, not by 512 bytes: a megabyte of
    // text takes a few dozen reallocations (each of which may move it), not
    // two thousand.
    std::string piece(100, 'p');
    uint32_t before = PosixBlockRequests();
    for (int i = 0; i < 10000; ++i) AppendDetailsText("%s", piece.c_str());
    EXPECT_EQ(Text().size(), 1000000u);
    EXPECT_LE(PosixBlockRequests() - before, 40u);
    // The last growth starts from a block with fewer than 512 bytes free behind less than 1000000
    // characters, so one and a half times its size stays below this bound.
    EXPECT_LE(Size(), 1500000u + 1024);
}

TEST_F(DetailsText, LongPiecesGrowTheBlockAsFarAsTheyNeed) {
    // Each "\r" of the piece takes two bytes: 1000 of them need 2001 bytes.
    std::string breaks(1000, '\r');
    EXPECT_EQ(AppendDetailsText("%s", breaks.c_str()), 1000);
    EXPECT_EQ(Text().size(), 2000u);
    EXPECT_GE(Size(), 2001u);
    std::string name(5000, 'n');
    // This append takes a length instead of a format. 2000 + 5000 characters and the terminator
    // need 7001 bytes.
    AppendDetailsBytes(name.c_str(), static_cast<uint32_t>(name.size()));
    EXPECT_EQ(Text().size(), 7000u);
    EXPECT_GE(Size(), 7001u);
    AppendDetailsText("end");
    EXPECT_EQ(Text().substr(6990), std::string(10, 'n') + "end");
}

TEST_F(DetailsText, FailedGrowthDropsTheWholeText) {
    // Leaves 424 bytes free, so the next append has to grow the block and meets the failing
    // request.
    AppendDetailsText("%s", std::string(600, 'a').c_str());
    PosixFailNthRequest(1);
    EXPECT_EQ(AppendDetailsText("more"), 0);
    EXPECT_EQ(GetDetailsText(), nullptr);
    EXPECT_EQ(AppendDetailsText("again"), 0);  // every later append does nothing
    EXPECT_EQ(GetDetailsText(), nullptr);
}

TEST(DetailsTextAbsent, AppendsDoNothingAndFreeingTwiceFreesOnce) {
    uint32_t live = PosixLiveBlocks();
    PosixFailNthRequest(1);
    EXPECT_FALSE(CreateDetailsText());
    EXPECT_EQ(GetDetailsText(), nullptr);
    EXPECT_EQ(AppendDetailsText("x"), 0);
    AppendDetailsBytes("x", 1);
    EXPECT_EQ(GetDetailsText(), nullptr);
    // The failure applied to one request only; a text can be created after a failed attempt.
    ASSERT_TRUE(CreateDetailsText());
    EXPECT_EQ(PosixLiveBlocks(), live + 1);
    FreeDetailsText();
    // The second call must find nothing to free, or the count below would not return to its start.
    FreeDetailsText();
    EXPECT_EQ(PosixLiveBlocks(), live);
}

// The dialog procedure, run as a modal dialog by the posix layer.
TEST(DetailsDialog, ShowsTheTextInTheFixedFontAndEndsOnOkOrEsc) {
    // 1 is the id of the OK button, 2 the command a dialog receives for Esc. Both end the dialog
    // with the same result, 0.
    for (int32_t answer : {1, 2}) {
        PresenterScope presenter(answer);
        const char* text = "line\r\nline 2";
        // The text travels as the dialog's init parameter and ends up in the edit control with id
        // 100, an id the dialog itself also has.
        intptr_t result = LocalDialogBox(moduleInstance, kDetailsDialog, nullptr, DetailsDialogProcedure,
                                         reinterpret_cast<intptr_t>(text));
        EXPECT_EQ(result, 0);
        ASSERT_EQ(presenter.dialogs.size(), 1u);
        const PresenterScope::Dialog& d = presenter.dialogs[0];
        EXPECT_EQ(d.id, 100);
        EXPECT_EQ(d.caption, "TIFF Tags");
        ASSERT_EQ(d.items.size(), 2u);
        EXPECT_EQ(d.items[0].id, 1);
        EXPECT_STREQ(d.items[0].className, "BUTTON");
        EXPECT_EQ(d.itemTexts[0], "OK");
        EXPECT_EQ(d.items[0].fixedFont, 0);
        EXPECT_EQ(d.items[1].id, 100);
        EXPECT_STREQ(d.items[1].className, "EDIT");
        EXPECT_EQ(d.itemTexts[1], text);
        EXPECT_EQ(d.items[1].fixedFont, 1);
    }
}

TEST(DetailsDialog, OtherCommandsLeaveItOpen) {
    // 3 is neither OK nor Esc, so the procedure does not end the dialog and the posix layer
    // returns -1.
    PresenterScope presenter(3);
    intptr_t result = LocalDialogBox(moduleInstance, kDetailsDialog, nullptr, DetailsDialogProcedure, 0);
    EXPECT_EQ(result, -1);                // nobody left to close it
    EXPECT_EQ(presenter.OnlyText(), "");  // an absent text leaves the control empty
}

TEST(DetailsDialog, ProcedureAnswers) {
    // Its address serves as a window handle that belongs to no dialog. The procedure must still
    // answer: 1 for a message it handled, 0 for others.
    int notADialog = 0;
    EXPECT_EQ(DetailsDialogProcedure(&notADialog, kMsgCommand, 1, 0), 1u);
    EXPECT_EQ(DetailsDialogProcedure(&notADialog, kMsgCommand, 0x10002, 0), 1u);  // low 16 bits
    EXPECT_EQ(DetailsDialogProcedure(&notADialog, kMsgCommand, 3, 0), 0u);
    EXPECT_EQ(DetailsDialogProcedure(&notADialog, 0x000F, 0, 0), 0u);
    EXPECT_EQ(DetailsDlgProc(&notADialog, kMsgInitDialog, 0, 0), 1u);  // the export, on no dialog of ours
}

}  // namespace
}  // namespace vt
