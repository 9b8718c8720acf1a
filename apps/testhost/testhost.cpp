// A host program for tests. It loads the filter as a real host does (the
// DLL with LoadLibrary on Windows, the shared library with dlopen
// elsewhere), resolves every export, runs a fixed sequence of calls on each
// file named on its command line and prints what came back, in a form that
// is the same on both platforms. The Windows tests compare its output under
// Wine with the output of the native build.
//
//   testhost LIBRARY FILE...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testhost.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const char* const kExportNames[13] = {"ConvGetVersion",    "ConvGetDllInfo", "ConvAbout",      "RDCheckFile",
                                      "RDGetImageCount",   "RDGetImageInfo", "DetailsDlgProc", "RDShowDetails",
                                      "RDReadHeader",      "RDSetupReading", "RDReadBand",     "RDCleanUp",
                                      "ConvGetErrorString"};

#if defined(_WIN32)
using Library = HMODULE;
Library LoadFilter(const char* path) {
    return LoadLibraryA(path);
}
void* FindByName(Library lib, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(lib, name));
}
void* FindByOrdinal(Library lib, int ordinal) {
    return reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(ordinal)));
}
// Unix paths handed over by the test scripts live on Wine's drive Z:.
std::string HostPath(const char* path) {
    std::string p = path[0] == '/' ? std::string("Z:") + path : std::string(path);
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}
bool OpenForReading(const char* path, uint32_t* handle) {
    HFILE h = _lopen(HostPath(path).c_str(), OF_READ);
    if (h == HFILE_ERROR) return false;
    *handle = static_cast<uint32_t>(h);
    return true;
}
void CloseFile(uint32_t handle) {
    _lclose(static_cast<HFILE>(handle));
}
#else
using Library = void*;
Library LoadFilter(const char* path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void* FindByName(Library lib, const char* name) {
    return dlsym(lib, name);
}
void* FindByOrdinal(Library lib, int ordinal) {
    return FindByName(lib, kExportNames[ordinal - 1]);
}
bool OpenForReading(const char* path, uint32_t* handle) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    *handle = static_cast<uint32_t>(fd);
    return true;
}
void CloseFile(uint32_t handle) {
    close(static_cast<int>(handle));
}
#endif

}  // namespace

#if defined(_WIN32)
std::string AnsiToUtf8(const char* text) {
    int wide = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (wide <= 0) return "<not ANSI>";
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &w[0], wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0));
    return out;
}
#else
std::string AnsiToUtf8(const char* text) {
    return text;
}
#endif

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Escaped(const std::string& text) {
    std::string out;
    char buf[8];
    for (unsigned char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

namespace {

bool Resolve(Library lib, Exports* out) {
    void** slots = reinterpret_cast<void**>(out);
    bool ok = true;
    for (int i = 0; i < 13; ++i) {
        void* byName = FindByName(lib, kExportNames[i]);
        void* byOrdinal = FindByOrdinal(lib, i + 1);
        if (byName == nullptr || byName != byOrdinal) {
            std::printf("export %d %s: by name %s, by ordinal %s\n", i + 1, kExportNames[i],
                        byName ? "found" : "missing", byOrdinal == byName ? "same" : "different");
            ok = false;
        }
        slots[i] = byName;
    }
    return ok;
}

const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

void RunFile(const Exports& vt, const char* path) {
    const char* name = BaseName(path);
    std::printf("file %s\n", name);
    uint32_t handle;
    if (!OpenForReading(path, &handle)) {
        std::printf("  cannot open\n");
        return;
    }
    std::printf("  check %d\n", vt.RDCheckFile(handle, 0));
    uint16_t count = 0xBEEF, second = 0xBEEF;
    int32_t rc = vt.RDGetImageCount(handle, 0, &count, &second);
    std::printf("  count rc=%d n=%u second=%u\n", rc, count, second);
    // Image numbers past the count are asked too: they must be refused.
    uint32_t images = rc == 0 ? count : 0;
    RunImageInfo(vt, handle, images);
    RunConversions(vt, handle, images);
    RunReport(vt, handle, name);
    CloseFile(handle);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: testhost LIBRARY FILE...\n");
        return 2;
    }
    Library lib = LoadFilter(argv[1]);
    if (!lib) {
        std::fprintf(stderr, "testhost: cannot load %s\n", argv[1]);
        return 1;
    }
    Exports vt{};
    if (!Resolve(lib, &vt)) return 1;
#if !defined(_WIN32)
    // The Linux build's one extra export: where its dialogs go.
    SetPresenter(reinterpret_cast<void (*)(const VtPresenter*)>(FindByName(lib, "VtSetPresenter")));
#endif
    std::printf("version %08X\n", vt.ConvGetVersion());
    RunModule(vt);
    for (int i = 2; i < argc; ++i) RunFile(vt, argv[i]);
    std::printf("version %08X\n", vt.ConvGetVersion());
    return 0;
}
