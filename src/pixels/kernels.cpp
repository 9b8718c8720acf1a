#include "pixels/kernels.h"

#include "pixels/kernels_test.h"
#include "pixels/simd.h"

namespace vt {
namespace {

// 32-bit targets stop at AVX2: the AVX-512 interleave, measured in the DLL
// under Wine, delivered planes slower than AVX2's narrow form there, while
// it is faster in the 64-bit build.
uint32_t ChooseSimdLevel(uint32_t narrow) {
    const uint32_t widest = WidestSimdLevel();
    return narrow && widest > kSimdAvx2 ? kSimdAvx2 : widest;
}

Kernels ChooseKernels() {
    const uint32_t narrow = UINTPTR_MAX <= 0xFFFFFFFFu;
    return {ChooseSimdLevel(narrow), narrow, narrow, narrow, 1};
}

Kernels loadedKernels = ChooseKernels();

}  // namespace

const Kernels& LoadedKernels() {
    return loadedKernels;
}

void SetLoadedKernels(const Kernels& kernels) {
    loadedKernels = kernels;
}

}  // namespace vt
