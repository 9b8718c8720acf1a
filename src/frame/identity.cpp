#include "frame/identity.h"

namespace vt {

// Resources arrive with the language issue; until then nothing is filled.
int32_t FillDllInfo(ConvDllInfo* info) {
    info->filterCode = 53;
    return 0;
}

int32_t ShowAbout(VtWindow) {
    return 0;
}

}  // namespace vt
