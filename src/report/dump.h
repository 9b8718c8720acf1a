// The report of every tag of every directory, shown in the details dialog.
#pragma once

#include <cstdint>

#include "vantorel.h"

namespace vt {

// Body of RDShowDetails, with its own two-stage trap; never fails.
void ShowDetails(VtWindow parent, uint32_t handle, const char* fileName);

}  // namespace vt
