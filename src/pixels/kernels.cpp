/*
 * Keeps one module-wide choice of decoding forms, made during static initialisation and replaced
 * whole by SetLoadedKernels.
 */
#include "pixels/kernels.h"

#include "pixels/kernels_test.h"
#include "pixels/simd.h"

namespace vt {
namespace {

Kernels ChooseKernels() {
    const uint32_t narrow = UINTPTR_MAX <= 0xFFFFFFFFu;
    return {WidestSimdLevel(), narrow, narrow, narrow, 1};
}

Kernels loadedKernels = ChooseKernels();

}  // namespace

// The reference shows later SetLoadedKernels calls, so KernelsScope saves a copy to restore.
const Kernels& LoadedKernels() {
    return loadedKernels;
}

void SetLoadedKernels(const Kernels& kernels) {
    loadedKernels = kernels;
}

}  // namespace vt
