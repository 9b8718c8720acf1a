// The test host's view of the filter: the exports, resolved at run time,
// and the parts of the fixed call sequence, one file per subsystem.
#pragma once

#include <cstdint>
#include <string>

#include "vantorel.h"
#if !defined(_WIN32)
#include "vantorel_posix.h"

// Registers the host's presenter through the library's VtSetPresenter
// (host_report.cpp).
void SetPresenter(void (*setPresenter)(const VtPresenter*));
#endif

struct Exports {
    uint32_t(VT_CALL* ConvGetVersion)(void);
    int32_t(VT_CALL* ConvGetDllInfo)(ConvDllInfo*, uint32_t);
    int32_t(VT_CALL* ConvAbout)(VtWindow);
    int32_t(VT_CALL* RDCheckFile)(uint32_t, uint32_t);
    int32_t(VT_CALL* RDGetImageCount)(uint32_t, uint32_t, uint16_t*, uint16_t*);
    int32_t(VT_CALL* RDGetImageInfo)(uint32_t, uint32_t, uint32_t, RDImageInfo*);
    uintptr_t(VT_CALL* DetailsDlgProc)(VtWindow, uint32_t, uintptr_t, intptr_t);
    int32_t(VT_CALL* RDShowDetails)(VtWindow, uint32_t, uint32_t, const char*);
    int32_t(VT_CALL* RDReadHeader)(RDConvRecord*, uint32_t, uint32_t);
    int32_t(VT_CALL* RDSetupReading)(RDConvRecord*);
    int32_t(VT_CALL* RDReadBand)(RDConvRecord*, uint8_t*);
    void(VT_CALL* RDCleanUp)(RDConvRecord*);
    int32_t(VT_CALL* ConvGetErrorString)(int32_t, const char*, uint32_t, char*);
};

// Filter-wide calls: identity, messages (host_module.cpp).
void RunModule(const Exports& vt);

// RDGetImageInfo for images 0 .. count (the last one past the end)
// (host_info.cpp).
void RunImageInfo(const Exports& vt, uint32_t handle, uint32_t count);

// Conversions of each image, band by band (host_convert.cpp).
void RunConversions(const Exports& vt, uint32_t handle, uint32_t count);

// The details report of the file (host_report.cpp).
void RunReport(const Exports& vt, uint32_t handle, const char* name);

// Text handed out by the filter is in the platform's ANSI code page (UTF-8
// on Linux); the host prints it as UTF-8 so both platforms print the same.
std::string AnsiToUtf8(const char* text);

// The bytes as two hexadecimal digits each.
std::string Hex(const std::string& bytes);

// Printable ASCII: control characters, bytes above 126 and backslashes
// escaped.
std::string Escaped(const std::string& text);
