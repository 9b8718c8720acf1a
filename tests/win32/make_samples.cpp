// Writes the sample files that the Windows host and the native host both
// read in the comparison test: every writer registered by a samples_*.cpp.
//
//   make_samples DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "samples.h"

namespace vt::samples {
namespace {

std::vector<std::pair<const char*, Writer>>& Writers() {
    static std::vector<std::pair<const char*, Writer>> writers;
    return writers;
}

}  // namespace

Registration::Registration(const char* name, Writer writer) {
    Writers().emplace_back(name, writer);
}

void WriteFile(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vt::samples

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples DIR\n");
        return 2;
    }
    for (const auto& [name, writer] : vt::samples::Writers()) writer(argv[1]);
    return 0;
}
