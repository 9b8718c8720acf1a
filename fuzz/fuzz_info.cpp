// Recognition, counting, the per-image summary and the tag report of
// arbitrary bytes, in the order a host's file dialog calls them. The last
// byte, which stays part of the file, chooses the decoding: extended (BigTIFF
// among it) unless its top bit is set, so that both modes are explored.
#include <cstring>

#include "fuzz_support.h"
#include "vantorel.h"
#include "vantorel_posix.h"

namespace {

// Summaries asked for beyond this many images are skipped: each one walks
// the chain from the start, so a file of thousands of directories would
// spend the run on walks already covered.
constexpr uint32_t kImagesSummarised = 64;

void Describe(uint32_t handle, uint32_t image) {
    RDImageInfo info;
    std::memset(&info, 0xA5, sizeof info);
    int32_t rc = RDGetImageInfo(handle, image, 0, &info);
    vt::fuzz::CheckCode("RDGetImageInfo", rc);
    if (rc != 0) {
        char text[512];
        int32_t length = ConvGetErrorString(rc, "fuzz.tif", 0, text);
        if (length < 0 || static_cast<size_t>(length) >= sizeof text || text[length] != '\0')
            vt::fuzz::Fail("ConvGetErrorString length", length);
    }
}

// The report's text, as the tag-listing dialog receives it.
size_t reportLength = 0;

int32_t TakeReport(void*, const VtDialogView* view) {
    for (uint32_t i = 0; i < view->itemCount; ++i)
        if (view->items[i].id == 100 && view->items[i].text != nullptr) reportLength = std::strlen(view->items[i].text);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const VtPresenter presenter{nullptr, nullptr, TakeReport};
    VtSetPresenter(&presenter);
    VtSetExtendedDecoding(size > 0 && (data[size - 1] & 0x80) ? 0 : 1);
    uint32_t handle = vt::fuzz::TheFile().Load(data, size);

    int32_t check = RDCheckFile(handle, 0);
    if (check != 0 && check != 1) vt::fuzz::Fail("RDCheckFile", check);

    uint16_t count = 0, second = 0xBEEF;
    int32_t rc = RDGetImageCount(handle, 0, &count, &second);
    vt::fuzz::CheckCode("RDGetImageCount", rc);
    if (rc == 0 && second != 0) vt::fuzz::Fail("RDGetImageCount second", second);
    uint32_t images = rc == 0 ? count : 0;

    for (uint32_t i = 0; i < images && i < kImagesSummarised; ++i) Describe(handle, i);
    if (images > kImagesSummarised) Describe(handle, images - 1);
    Describe(handle, images);  // one past the end: refused
    Describe(handle, 65535);   // also the first
    vt::fuzz::CheckNoLiveBlocks("blocks live after the summaries");

    // The report reads at most 8 and writes at most 16 times the file's
    // size, each plus 64 KB, the header and what a directory's first lines
    // and entry add past its check.
    reportLength = 0;
    uint64_t before = vt::PosixBytesRead();
    int32_t shown = RDShowDetails(nullptr, handle, 0, "fuzz.tif");
    if (shown != 0) vt::fuzz::Fail("RDShowDetails", shown);
    uint64_t read = vt::PosixBytesRead() - before;
    if (read > 8 * uint64_t{size} + 65536 + 64) vt::fuzz::Fail("report read beyond its bound", static_cast<long>(read));
    if (reportLength > 16 * uint64_t{size} + 65536 + 256)
        vt::fuzz::Fail("report longer than its bound", static_cast<long>(reportLength));
    vt::fuzz::CheckNoLiveBlocks("blocks live after the report");
    return 0;
}
