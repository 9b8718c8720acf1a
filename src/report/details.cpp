#include "report/details.h"

#include <cstdarg>
#include <cstring>

#include "base/blocks.h"
#include "base/text.h"
#include "platform/platform.h"

namespace vt {
namespace {

char* detailsText = nullptr;
uint32_t detailsLength = 0;  // kept, so that no append measures the text again

void DropText() {
    FreeBlock(detailsText);
    detailsText = nullptr;
    detailsLength = 0;
}

// Makes room for `bytes` more bytes and a terminating zero. Whenever fewer
// than 512 bytes are free the block grows by half its size, so that a long
// report moves its text a few times, not once every 512 bytes (the system
// may move a block to grow it); a piece that needs more than that grows it
// as far as the piece needs. False (and the text gone) when the block
// cannot grow.
bool MakeRoom(uint64_t bytes) {
    uint64_t size = BlockSize(detailsText);
    uint64_t wanted = size;
    if (detailsLength + uint64_t{kDetailsGrowth} > size) {
        const uint64_t half = size / 2;
        wanted = size + (half > kDetailsGrowth ? half : uint64_t{kDetailsGrowth});
    }
    uint64_t needed = detailsLength + bytes + 1;
    if (needed > wanted) wanted = needed;
    if (wanted == size) return true;
    void* grown = wanted > UINT32_MAX ? nullptr : TryGrowBlock(detailsText, static_cast<uint32_t>(wanted));
    if (grown == nullptr) {
        DropText();
        return false;
    }
    detailsText = static_cast<char*>(grown);
    return true;
}

// Appends the piece with every carriage return and every line feed turned
// into the pair carriage return, line feed.
bool AppendPiece(const char* piece, uint32_t length) {
    if (detailsText == nullptr) return false;
    uint32_t breaks = 0;
    for (uint32_t i = 0; i < length; ++i)
        if (piece[i] == '\r' || piece[i] == '\n') ++breaks;
    if (!MakeRoom(uint64_t{length} + breaks)) return false;
    char* out = detailsText + detailsLength;
    for (uint32_t i = 0; i < length; ++i) {
        if (piece[i] == '\r' || piece[i] == '\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            *out++ = piece[i];
        }
    }
    *out = '\0';
    detailsLength += length + breaks;
    return true;
}

}  // namespace

bool CreateDetailsText() {
    detailsText = static_cast<char*>(TryAllocBlock(kDetailsFirstSize));
    detailsLength = 0;
    return detailsText != nullptr;
}

const char* GetDetailsText() {
    return detailsText;
}

uint32_t DetailsTextLength() {
    return detailsText != nullptr ? detailsLength : 0;
}

int32_t AppendDetailsText(const char* format, ...) {
    if (detailsText == nullptr) return 0;
    FormatBuffer piece;
    va_list args;
    va_start(args, format);
    int32_t n = FormatTextV(&piece, format, args);
    va_end(args);
    // A zero byte produced by the format ends the text there.
    if (!AppendPiece(piece.text, static_cast<uint32_t>(std::strlen(piece.text)))) return 0;
    return n;
}

void AppendDetailsBytes(const char* text, uint32_t length) {
    AppendPiece(text, length);
}

void FreeDetailsText() {
    if (detailsText != nullptr) DropText();
}

uintptr_t VT_CALL DetailsDialogProcedure(VtWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case kMsgInitDialog:
            // The fixed-pitch font lines the report's columns up.
            PlatformSendItemMessage(window, kDetailsTextItem, kMsgSetFont, PlatformFixedFont(), 0);
            PlatformSetItemText(window, kDetailsTextItem, reinterpret_cast<const char*>(lParam));
            return 1;  // the platform gives the focus to the OK button
        case kMsgCommand: {
            uint16_t command = static_cast<uint16_t>(wParam & 0xFFFF);
            if (command == kCommandOk || command == kCommandCancel) {
                PlatformEndDialog(window, 0);
                return 1;
            }
            return 0;
        }
        default: return 0;
    }
}

}  // namespace vt
