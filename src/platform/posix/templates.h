// The dialog templates compiled into the Linux build, from
// resources/dialogs.inc: what the posix layer hands out as a "template" and
// runs as a dialog.
#pragma once

#include <cstdint>

namespace vt {

struct PosixControl {
    const char* text;
    uint16_t id;
    const char* className;
    uint32_t style;
    int16_t x, y, width, height;
};

enum : uint32_t { kMaxPosixControls = 8 };

struct PosixDialog {
    uint16_t id;
    int16_t x, y, width, height;
    uint32_t style;
    const char* caption;
    uint16_t fontSize;
    const char* font;
    PosixControl controls[kMaxPosixControls];
};

uint32_t ControlCount(const PosixDialog& dialog);

}  // namespace vt
