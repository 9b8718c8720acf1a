// The filter's description record and About box.
#pragma once

#include <cstdint>

#include "vantorel.h"

namespace vt {

int32_t FillDllInfo(ConvDllInfo* info);
int32_t ShowAbout(VtWindow owner);

}  // namespace vt
