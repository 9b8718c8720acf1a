// The files that the Windows comparison test reads with both builds. Each
// samples_*.cpp registers a writer; make_samples runs them all into one
// folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::samples {

using Writer = void (*)(const std::string& dir);

struct Registration {
    Registration(const char* name, Writer writer);
};

// Writes the bytes as dir/name.
void WriteFile(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace vt::samples

#define VT_SAMPLES(name)                                                \
    static void name(const std::string& dir);                           \
    static ::vt::samples::Registration name##Registration(#name, name); \
    static void name(const std::string& dir)
