#include "report/summary.h"

#include "base/failure.h"

namespace vt {

void DescribeImage(uint32_t, uint16_t, RDImageInfo*) {
    RaiseError(RE_UNKNOWN);
}

}  // namespace vt
