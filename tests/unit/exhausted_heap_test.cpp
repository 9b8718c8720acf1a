// Every export with the heap exhausted, in a process of its own: the child
// lowers its address-space limit to what it uses, takes whatever malloc
// still gives, and then calls each export as a host would. Each must return
// its code (a failure to obtain memory is RE_NO_MEMORY), never let an
// exception out. The child is a fresh run of this test, so nothing the
// filter lays out on first use is there before the heap is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jpeg_files.h"
#include "tiff_builder.h"
#include "vantorel.h"
#include "vantorel_posix.h"

extern "C" {
#include <jpeglib.h>
}

#if defined(__SANITIZE_ADDRESS__)
#define VT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_ADDRESS_SANITIZER 1
#endif
#endif

namespace vt {
namespace {

// What went wrong in the child, written out at its end; no heap needed.
char problems[4096];
size_t problemsLength = 0;

void Expect(bool ok, const char* what, long value) {
    if (ok) return;
    int n = std::snprintf(problems + problemsLength, sizeof problems - problemsLength, "%s: %ld\n", what, value);
    if (n > 0) problemsLength += static_cast<size_t>(n);
    if (problemsLength >= sizeof problems) problemsLength = sizeof problems - 1;
}

int dialogsShown = 0;
int boxesShown = 0;

int32_t OnBox(void*, VtWindow, const char*, const char*, uint32_t) {
    ++boxesShown;
    return 1;
}

int32_t OnDialog(void*, const VtDialogView*) {
    ++dialogsShown;
    return 1;
}

uint64_t AddressSpaceInUse() {
    char text[256] = {};
    int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return 0;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The stack grows into the address space as well: take what the calls
// below need before the limit comes down.
__attribute__((noinline)) void ReserveStack() {
    volatile char area[1 << 20];
    std::memset(const_cast<char*>(area), 1, sizeof area);
}

void ExhaustHeap() {
    ReserveStack();
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = AddressSpaceInUse() + (16u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) Expect(false, "setrlimit", errno);
    // malloc falls back from one source to another as each runs dry: take
    // from all of them until a whole pass gets nothing.
    // The blocks are kept where the compiler must believe they are used.
    static void* volatile taken;
    for (bool more = true; more;) {
        more = false;
        for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
            while ((taken = std::malloc(size)) != nullptr) more = true;
        }
    }
    taken = std::malloc(16);
    Expect(taken == nullptr, "malloc still gives memory", 0);
}

// Not run under the address sanitizer (see below).
[[noreturn, maybe_unused]] void RunExportsWithoutHeap(uint32_t handle) {
    ExhaustHeap();
    VtPresenter presenter{nullptr, OnBox, OnDialog};
    VtSetPresenter(&presenter);

    ConvDllInfo info{};
    Expect(ConvGetDllInfo(&info, 0) == 18, "ConvGetDllInfo", ConvGetDllInfo(&info, 0));
    Expect(std::strcmp(info.typeName, "TIFF Files") == 0, "ConvGetDllInfo type name", 0);
    Expect(ConvAbout(nullptr) == 1 && boxesShown == 1, "ConvAbout", boxesShown);

    char text[512] = {};
    int32_t length = ConvGetErrorString(RE_EOF, "A.TIF", 0, text);
    Expect(length == 38 && std::strcmp(text, "Unexpected EOF reading TIFF file\rA.TIF") == 0, "ConvGetErrorString",
           length);

    Expect(RDCheckFile(handle, 0) == 1, "RDCheckFile", RDCheckFile(handle, 0));
    uint16_t count = 0, second = 1;
    int32_t rc = RDGetImageCount(handle, 0, &count, &second);
    Expect(rc == 0 && count == 1, "RDGetImageCount", rc);
    RDImageInfo image{};
    rc = RDGetImageInfo(handle, 0, 0, &image);
    Expect(rc == 0 && image.width == 16 && std::strcmp(image.compressionName, "LZW") == 0, "RDGetImageInfo", rc);

    // No memory for the text: the dialog shows an empty report.
    Expect(RDShowDetails(nullptr, handle, 0, "A.TIF") == 0 && dialogsShown == 1, "RDShowDetails", dialogsShown);

    RDConvRecord record{};
    record.fileHandle = handle;
    rc = RDReadHeader(&record, 0, 0);
    Expect(rc == RE_NO_MEMORY, "RDReadHeader", rc);
    RDCleanUp(&record);
    Expect(DetailsDlgProc(nullptr, 0x000F, 0, 0) == 0, "DetailsDlgProc", 0);

    if (problemsLength > 0) {
        ssize_t written = write(2, problems, problemsLength);
        (void)written;
        _exit(1);
    }
    _exit(0);
}

// A JPEG conversion set up while memory lasted, whose decompressor (made at
// the first band) then finds none: libjpeg's failure is the band's code.
[[noreturn, maybe_unused]] void ReadJpegBandWithoutHeap(uint32_t handle) {
    VtSetExtendedDecoding(1);
    RDConvRecord record{};
    record.fileHandle = handle;
    uint8_t palette[768];
    record.palette = palette;
    int32_t rc = RDReadHeader(&record, 0, 0);
    Expect(rc == 0, "RDReadHeader", rc);
    rc = RDSetupReading(&record);
    Expect(rc == 0, "RDSetupReading", rc);
    static uint8_t band[1 << 16];
    record.bandFirstRow = 0;
    record.bandRowCount = record.bandRows;
    ExhaustHeap();
    rc = RDReadBand(&record, band);
    Expect(rc == RE_NO_MEMORY, "RDReadBand", rc);
    RDCleanUp(&record);
    if (problemsLength > 0) {
        ssize_t written = write(2, problems, problemsLength);
        (void)written;
        _exit(1);
    }
    _exit(0);
}

TEST(ExhaustedHeap, JpegBandWithoutMemoryForLibjpeg) {
#if defined(VT_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer's allocator does not run under an address-space limit";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::JpegImage image = test::PatternImage(40, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2, 1);
    std::vector<uint8_t> bytes = test::JpegStripsFile(image, 6, 16);
    int fd = memfd_create("vantorel-exhausted", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_EXIT(ReadJpegBandWithoutHeap(static_cast<uint32_t>(fd)), ::testing::ExitedWithCode(0), "");
    close(fd);
#endif
}

// A 16 x 4 grey LZW image, in either form (BigTIFF: its offsets LONG8,
// read with extended decoding on).
[[maybe_unused]] void RunOnGreyImage(bool big) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TiffBuilder b(false, big);
    uint32_t data = b.AddData({0x80, 0x00, 0x00, 0x00});
    b.Directory()
        .Short(256, 16)
        .Short(257, 4)
        .Short(258, 8)
        .Short(259, 5)
        .Short(262, 1)
        .Entry(273, big ? 16 : 4, {data})
        .Short(277, 1)
        .Entry(279, big ? 16 : 4, {4});
    std::vector<uint8_t> bytes = b.Build();
    int fd = memfd_create("vantorel-exhausted", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    VtSetExtendedDecoding(big ? 1 : -1);
    EXPECT_EXIT(RunExportsWithoutHeap(static_cast<uint32_t>(fd)), ::testing::ExitedWithCode(0), "");
    VtSetExtendedDecoding(-1);
    close(fd);
}

TEST(ExhaustedHeap, EveryExportReturnsItsCode) {
#if defined(VT_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer's allocator does not run under an address-space limit";
#else
    RunOnGreyImage(false);
#endif
}

TEST(ExhaustedHeap, EveryExportReturnsItsCodeOnBigTiff) {
#if defined(VT_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer's allocator does not run under an address-space limit";
#else
    RunOnGreyImage(true);
#endif
}

}  // namespace
}  // namespace vt
