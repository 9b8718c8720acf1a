// Image summaries: RDGetImageInfo for every image and one past the end, with
// every field the filter writes, and whether it left the host's bytes alone.
#include <cstdio>
#include <cstring>

#include "testhost.h"

namespace {

// True if the field still holds the 0xA5 fill in full; one differing byte is enough to count it as
// written.
bool Intact(const void* field, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(field);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0xA5) return false;
    return true;
}

}  // namespace

void RunImageInfo(const Exports& vt, uint32_t handle, uint32_t count) {
    // The bound is inclusive: with 3 images, indexes 0 to 3 are asked for, the last to show how
    // the filter answers past the end.
    for (uint32_t image = 0; image <= count; ++image) {
        RDImageInfo info;
        // The fill must come before the call, since Intact detects writes by comparing against it.
        std::memset(&info, 0xA5, sizeof info);
        int32_t rc = vt.RDGetImageInfo(handle, image, 0, &info);
        if (rc != 0) {
            std::printf("  info %u rc=%d untouched=%s\n", image, rc, Intact(&info, sizeof info) ? "yes" : "no");
            continue;
        }
        std::printf("  info %u rc=0 %ux%u kind=%u bits=%u unit=%u res=%u,%u fixed=%u host-intact=%s\n", image,
                    info.width, info.height, info.imageKind, info.colorBits, info.resolutionUnit, info.xResolution,
                    info.yResolution, info.fixedLong,
                    Intact(info.host0, sizeof info.host0) && Intact(info.host1, sizeof info.host1) ? "yes" : "no");
        // A field still full of 0xA5 has no terminating zero, so it is tested before being read as
        // text.
        std::string compression = Intact(info.compressionName, sizeof info.compressionName)
                                      ? "(untouched)"
                                      : Hex(AnsiToUtf8(info.compressionName));
        std::printf("    format %s compression %s\n", Hex(AnsiToUtf8(info.formatName)).c_str(), compression.c_str());
    }
}
