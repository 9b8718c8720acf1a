// The thirteen exports. Each one that can fail runs its body under the trap;
// the work behind every export lives in the subsystem that owns it.
#include "vantorel.h"

#include "base/blocks.h"
#include "base/trap.h"
#include "frame/identity.h"
#include "frame/messages.h"
#include "pixels/plan.h"
#include "pixels/reader.h"
#include "report/details.h"
#include "report/dump.h"
#include "report/summary.h"
#include "tiff/directory.h"

using namespace vt;

extern "C" {

uint32_t VT_CALL ConvGetVersion(void) {
    return VT_INTERFACE_VERSION;
}

int32_t VT_CALL ConvGetDllInfo(ConvDllInfo* info, uint32_t /*ignored*/) {
    return FillDllInfo(info);
}

int32_t VT_CALL ConvAbout(VtWindow owner) {
    return ShowAbout(owner);
}

// The trap yields 0 when the header check ends without a failure, so the result is inverted: 1 for
// an accepted file, 0 for any failure, whose code is dropped.
int32_t VT_CALL RDCheckFile(uint32_t fileHandle, uint32_t /*ignored*/) {
    return RunTrapped([&] { CheckHeader(fileHandle); }) == 0 ? 1 : 0;
}

int32_t VT_CALL RDGetImageCount(uint32_t fileHandle, uint32_t /*ignored*/, uint16_t* count, uint16_t* second) {
    return RunTrapped([&] {
        CheckHeader(fileHandle);
        // Counted into a local first, so a failure while walking the directories leaves both of
        // the caller's outputs untouched.
        uint16_t n = CountDirectories();
        *count = n;
        *second = 0;
    });
}

int32_t VT_CALL RDGetImageInfo(uint32_t fileHandle, uint32_t imageNumber, uint32_t /*ignored*/, RDImageInfo* info) {
    // Only the low 16 bits of the image number count: 65537 selects the same image as 1.
    return RunTrapped([&] { DescribeImage(fileHandle, static_cast<uint16_t>(imageNumber), info); });
}

uintptr_t VT_CALL DetailsDlgProc(VtWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return DetailsDialogProcedure(window, message, wParam, lParam);
}

int32_t VT_CALL RDShowDetails(VtWindow parent, uint32_t fileHandle, uint32_t /*ignored*/, const char* fileName) {
    ShowDetails(parent, fileHandle, fileName);
    return 0;
}

int32_t VT_CALL RDReadHeader(RDConvRecord* record, uint32_t /*ignored1*/, uint32_t /*ignored2*/) {
    return RunTrapped([&] { ReadHeader(record); });
}

int32_t VT_CALL RDSetupReading(RDConvRecord* record) {
    return RunTrapped([&] { SetupReading(record); });
}

// A failure partway can leave the buffer partly filled, since rows are decoded straight into it.
int32_t VT_CALL RDReadBand(RDConvRecord* record, uint8_t* buffer) {
    return RunTrapped([&] { ReadBand(record, buffer); });
}

void VT_CALL RDCleanUp(RDConvRecord* record) {
    auto* reader = static_cast<TiffReader*>(record->reader);
    // A record without a reader, or one already cleaned up, is left alone.
    if (reader == nullptr) return;
    // The blocks hanging off the reader go first, while it can still be used to find them;
    // clearing the pointer afterwards makes a repeated call do nothing.
    ReleaseReaderBlocks(reader);
    FreeBlock(reader);
    record->reader = nullptr;
}

int32_t VT_CALL ConvGetErrorString(int32_t code, const char* fileName, uint32_t /*ignored*/, char* text) {
    // Codes outside 16 to 33 get the message of 16. The bad-tag messages draw on lastTag and
    // lastValue, so ask before another file is read.
    return FormatErrorMessage(code, fileName, text);
}

}  // extern "C"
