// The filter's windows and text formatting through the real API.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace vt {

void PlatformEndDialog(VtWindow dialog, intptr_t result) {
    EndDialog(static_cast<HWND>(dialog), result);
}

void PlatformSetItemText(VtWindow dialog, int32_t item, const char* text) {
    SetDlgItemTextA(static_cast<HWND>(dialog), item, text);
}

intptr_t PlatformSendItemMessage(VtWindow dialog, int32_t item, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendDlgItemMessageA(static_cast<HWND>(dialog), item, message, wParam, lParam);
}

uintptr_t PlatformFixedFont() {
    return reinterpret_cast<uintptr_t>(GetStockObject(ANSI_FIXED_FONT));
}

int32_t PlatformMessageBox(VtWindow owner, const char* text, const char* caption, uint32_t style) {
    return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

int32_t PlatformFormat(char* out, const char* format, va_list args) {
    // wvsprintfA stops at its limit, and what it reports then differs among
    // systems: the text in the buffer, cut where the Linux formatter cuts,
    // is what counts.
    wvsprintfA(out, format, args);
    out[kFormatLimit - 1] = '\0';
    return static_cast<int32_t>(std::strlen(out));
}

}  // namespace vt
