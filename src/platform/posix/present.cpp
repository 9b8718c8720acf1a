// The filter's windows on Linux. A dialog is run without a window system:
// its template gives the controls, its procedure initialises them through
// the item calls below, and the host's presenter (vantorel_posix.h) is shown
// the result and answers with the command that ends the dialog, which the
// procedure then receives as a platform dialog would send it. Without a
// presenter the dialog ends as if OK was pressed, and a message box answers
// OK.
//
// Nothing here takes memory from the heap, so a dialog runs even when the
// heap is exhausted: the controls live in fixed arrays, and a text set on a
// control is copied into a block of the layer's own, as a window keeps its
// own copy; without a block for it the control keeps its text as it was.
#include "platform/platform.h"
#include "platform/posix/templates.h"
#include "vantorel_posix.h"

#include <cstring>

namespace vt {
namespace {

VtPresenter presenter = {};
bool presenterSet = false;

struct PosixWindow {
    const PosixDialog* dialog;
    VtWindow parent;
    const char* texts[kMaxPosixControls];  // the template's, or a copy in ownText
    char* ownText[kMaxPosixControls];      // blocks of the texts set, freed with the window
    int fixedFont[kMaxPosixControls];
    bool ended = false;
    intptr_t result = 0;
    PosixWindow* outer = nullptr;
};

// The dialogs running now, innermost first: the item calls accept only
// their windows, whatever a host passes to the dialog procedure.
PosixWindow* running = nullptr;

// Any distinct non-zero value serves as the handle of the fixed font.
const char fixedFontToken = 0;

PosixWindow* Live(VtWindow window) {
    for (PosixWindow* w = running; w != nullptr; w = w->outer)
        if (w == window) return w;
    return nullptr;
}

int ItemIndex(PosixWindow* w, int32_t item) {
    uint32_t n = ControlCount(*w->dialog);
    for (uint32_t i = 0; i < n; ++i)
        if (w->dialog->controls[i].id == item) return static_cast<int>(i);
    return -1;
}

}  // namespace

extern "C" VT_EXPORT void VtSetPresenter(const VtPresenter* p) {
    presenterSet = p != nullptr;
    presenter = p ? *p : VtPresenter{};
}

intptr_t PlatformRunDialog(void*, const void* dialog, VtWindow parent, DialogProcedure procedure, intptr_t param) {
    if (dialog == nullptr || procedure == nullptr) return -1;
    PosixWindow window;
    window.dialog = static_cast<const PosixDialog*>(dialog);
    window.parent = parent;
    uint32_t n = ControlCount(*window.dialog);
    for (uint32_t i = 0; i < kMaxPosixControls; ++i) {
        window.texts[i] = i < n ? window.dialog->controls[i].text : "";
        window.ownText[i] = nullptr;
        window.fixedFont[i] = 0;
    }
    window.outer = running;
    running = &window;

    procedure(&window, kMsgInitDialog, 0, param);
    if (!window.ended) {
        int32_t command = kCommandOk;
        if (presenterSet && presenter.dialog != nullptr) {
            VtDialogItem items[kMaxPosixControls];
            for (uint32_t i = 0; i < n; ++i) {
                const PosixControl& control = window.dialog->controls[i];
                items[i] = {control.id, control.className, window.texts[i], window.fixedFont[i]};
            }
            VtDialogView view{window.dialog->id, parent, window.dialog->caption, n, items};
            command = presenter.dialog(presenter.context, &view);
        }
        procedure(&window, kMsgCommand, static_cast<uint16_t>(command), 0);
    }
    running = window.outer;
    for (char* text : window.ownText) PlatformFreeBlock(text);
    // A procedure that does not end on the command would keep a real dialog
    // open; here there is nobody left to close it.
    return window.ended ? window.result : -1;
}

void PlatformEndDialog(VtWindow dialog, intptr_t result) {
    PosixWindow* w = Live(dialog);
    if (w == nullptr) return;
    w->ended = true;
    w->result = result;
}

void PlatformSetItemText(VtWindow dialog, int32_t item, const char* text) {
    PosixWindow* w = Live(dialog);
    if (w == nullptr) return;
    int i = ItemIndex(w, item);
    if (i < 0) return;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    char* copy = length < 0xFFFFFFFFu ? static_cast<char*>(PlatformObtainBlock(static_cast<uint32_t>(length + 1)))
                                      : nullptr;
    if (copy == nullptr) return;
    if (text != nullptr) std::memcpy(copy, text, length + 1);
    PlatformFreeBlock(w->ownText[i]);
    w->ownText[i] = copy;
    w->texts[i] = copy;
}

intptr_t PlatformSendItemMessage(VtWindow dialog, int32_t item, uint32_t message, uintptr_t wParam, intptr_t) {
    PosixWindow* w = Live(dialog);
    if (w == nullptr) return 0;
    int i = ItemIndex(w, item);
    if (i < 0) return 0;
    if (message == kMsgSetFont) w->fixedFont[i] = wParam == PlatformFixedFont();
    return 0;
}

uintptr_t PlatformFixedFont() {
    return reinterpret_cast<uintptr_t>(&fixedFontToken);
}

int32_t PlatformMessageBox(VtWindow owner, const char* text, const char* caption, uint32_t style) {
    if (presenterSet && presenter.messageBox != nullptr)
        return presenter.messageBox(presenter.context, owner, text ? text : "", caption ? caption : "", style);
    return kCommandOk;
}

}  // namespace vt
