#include "report/dump.h"

namespace vt {

void ShowDetails(VtWindow, uint32_t, const char*) {}

}  // namespace vt
