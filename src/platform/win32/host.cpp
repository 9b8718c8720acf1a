// The host program, its INI file and the system language, from the real API.
#include <windows.h>

#include "platform/platform.h"

namespace vt {

uint32_t PlatformHostProgramPath(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    DWORD n = GetModuleFileNameA(nullptr, buffer, size);  // the process's executable
    if (n >= size) n = size - 1;                          // cut: older systems leave it unterminated
    buffer[n] = '\0';
    return n;
}

uint32_t PlatformProfileInt(const char* file, const char* section, const char* key, uint32_t fallback) {
    return GetPrivateProfileIntA(section, key, static_cast<INT>(fallback), file);
}

// A Windows host turns extended decoding on or off with NORVALEX.INI only.
int32_t PlatformDecodingChoice() {
    return -1;
}

uint16_t PlatformSystemLanguage() {
    return GetSystemDefaultLangID();
}

}  // namespace vt
