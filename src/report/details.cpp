#include "report/details.h"

namespace vt {

uintptr_t DetailsDialogProcedure(VtWindow, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

}  // namespace vt
