// Runs internal code the way a trapped export would and tells which failure
// code it raised (0 when it ran to its end).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/failure.h"

namespace vt::test {

template <typename F>
int32_t Raised(F&& body) {
    try {
        body();
        return 0;
    } catch (const ReaderFailure& failure) {
        return failure.code;
    }
}

// The folder of libtiff's sample images in the checkout (tests/data).
inline std::string SampleImagesDir() {
    return VT_TESTDATA_DIR;
}

}  // namespace vt::test
