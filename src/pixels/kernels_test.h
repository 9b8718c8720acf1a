// For tests and fuzzing: the forms that the readers made within a scope
// copy (RDReadHeader), so that a conversion through the exports runs the
// form a test chooses. The scope puts the module's own choice back when it
// ends, so no test leaves its forms to the next. A test of a reader of its
// own sets the reader's kernels instead.
#pragma once

#include "pixels/kernels.h"

namespace vt {

void SetLoadedKernels(const Kernels& kernels);

class KernelsScope {
public:
    explicit KernelsScope(const Kernels& kernels) : saved_(LoadedKernels()) { SetLoadedKernels(kernels); }
    ~KernelsScope() { SetLoadedKernels(saved_); }
    KernelsScope(const KernelsScope&) = delete;
    KernelsScope& operator=(const KernelsScope&) = delete;

private:
    Kernels saved_;
};

}  // namespace vt
