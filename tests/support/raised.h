// Runs internal code the way a trapped export would and tells which failure
// code it raised (0 when it ran to its end).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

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

// The folder of libtiff's sample images, or "" when this machine has none.
inline std::string SampleImagesDir() {
    const char* candidates[] = {VT_TESTDATA_DIR, "/work/shared/testdata/libtiff-images"};
    for (const char* dir : candidates) {
        struct stat st;
        if (dir[0] && stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
    }
    return "";
}

}  // namespace vt::test
