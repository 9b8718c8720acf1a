// The per-image summary for the host's file dialog.
#pragma once

#include <cstdint>

#include "vantorel.h"

namespace vt {

// Body of RDGetImageInfo; runs under the export's trap.
void DescribeImage(uint32_t handle, uint16_t imageNumber, RDImageInfo* info);

}  // namespace vt
