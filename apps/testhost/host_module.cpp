// Filter-wide calls: the description record and the message of every code.
// Texts are printed as the UTF-8 of what the filter handed out in the ANSI
// code page, so that English and Russian compare on both platforms.
#include <cstdio>
#include <cstring>

#include "testhost.h"

namespace {

bool Intact(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0xA5) return false;
    return true;
}

}  // namespace

void RunModule(const Exports& vt) {
    ConvDllInfo info;
    std::memset(&info, 0xA5, sizeof info);
    int32_t rc = vt.ConvGetDllInfo(&info, 0);
    std::printf("dllinfo rc-is-length=%s code=%u host-intact=%s\n",
                rc == static_cast<int32_t>(std::strlen(info.description)) ? "yes" : "no", info.filterCode,
                Intact(info.host0, sizeof info.host0) && Intact(info.host1, sizeof info.host1) ? "yes" : "no");
    std::printf("  type %s\n  pattern %s\n  description %s\n", Hex(AnsiToUtf8(info.typeName)).c_str(),
                Hex(AnsiToUtf8(info.filePattern)).c_str(), Hex(AnsiToUtf8(info.description)).c_str());

    // Every code the filter has a message for, codes around them, and a
    // platform fault code. No tag has failed yet: 26 and 27 show tag #0.
    const int32_t codes[] = {-1, 0,  2,  3,  15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                             25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, static_cast<int32_t>(0xC0000005)};
    for (int32_t code : codes) {
        char text[512];
        std::memset(text, 0, sizeof text);
        int32_t n = vt.ConvGetErrorString(code, "A.TIF", 0, text);
        std::printf("message %d length-ok=%s %s\n", code, n == static_cast<int32_t>(std::strlen(text)) ? "yes" : "no",
                    Hex(AnsiToUtf8(text)).c_str());
    }
}
