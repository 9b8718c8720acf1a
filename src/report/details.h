// The details report text and its dialog.
#pragma once

#include <cstdint>

#include "vantorel.h"

namespace vt {

uintptr_t DetailsDialogProcedure(VtWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace vt
