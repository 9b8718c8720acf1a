// The few services the filter needs from the operating system, in the
// filter's own terms. win32/ implements them with the real API; posix/ is
// our own layer for Linux hosts, tests and tools. Nothing outside
// src/platform talks to the operating system.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "vantorel.h"

namespace vt {

// ---- Files, by the host's handle -------------------------------------------

// Positions the file at `position` bytes from its start; false when the
// platform refuses.
bool PlatformSeek(uint32_t handle, uint32_t position);

// Reads up to `count` bytes at the current position; the number read, or -1
// on a read error.
int32_t PlatformRead(uint32_t handle, void* destination, uint32_t count);

// The file's size in bytes, the largest position the handle can address
// (2^31 - 1) for larger files, 0 when the platform cannot tell; the
// current position is left as it was.
uint32_t PlatformFileSize(uint32_t handle);

// ---- Memory blocks -----------------------------------------------------------

// A movable, zero-filled block of `size` bytes, locked; nullptr when the
// block cannot be obtained or locked.
void* PlatformObtainBlock(uint32_t size);

// Unlocks and frees a block obtained above; nullptr is ignored.
void PlatformFreeBlock(void* block);

// The block's present size as the platform reports it.
uint32_t PlatformBlockSize(void* block);

// Reallocates the block to `size` bytes, keeping its contents (new bytes are
// not cleared), and returns its new locked address. On failure returns
// nullptr and leaves the old block as it was.
void* PlatformGrowBlock(void* block, uint32_t size);

// ---- Faults --------------------------------------------------------------------

// Runs body(context). Returns 0 when it ran to its end, or the platform's
// fault code when the processor faulted inside it (an access violation, an
// integer division by zero) on platforms that report faults to the program.
// Module failures (C++ exceptions) pass through unchanged.
uint32_t PlatformRunGuarded(void (*body)(void*), void* context);

// Called as the module is unloaded: takes away what the fault trap left
// installed in the process for the module's later calls.
void PlatformUnload();

// ---- The host program and its settings ---------------------------------------

// The full file name of the running program's executable (the host, not this
// module) into `buffer`, cut to size - 1 characters and zero-terminated;
// returns its length, 0 when the platform cannot tell.
uint32_t PlatformHostProgramPath(char* buffer, uint32_t size);

// The integer of `key` in `section` of the profile (INI) file `file`, by the
// platform's profile rules: section and key names compare without regard to
// case, the value's leading integer counts; `fallback` when the file, the
// section, the key or the value is missing.
uint32_t PlatformProfileInt(const char* file, const char* section, const char* key, uint32_t fallback);

// The extended-decoding choice the host program made through the platform
// (vantorel_posix.h): 1 on, 0 off, -1 none (NORVALEX.INI decides).
int32_t PlatformDecodingChoice();

// The system's default language identifier: primary language in the low 10
// bits, sublanguage in the upper 6.
uint16_t PlatformSystemLanguage();

// ---- Resources of the module -----------------------------------------------------

enum ResourceState { kResourceMissing, kResourceUnloadable, kResourceFound };

// String-table block `block` (ids block * 16 - 16 to block * 16 - 1) in
// exactly the resources the platform finds for `language`: 16 entries, each
// a 16-bit length n and n UTF-16 code units. `*units` is the block's size in
// 16-bit units.
ResourceState PlatformFindStringBlock(void* instance, uint16_t block, uint16_t language, const uint16_t** data,
                                      uint32_t* units);

// The platform's ordinary string loading (its own choice of language):
// string `id` into `buffer`, cut to size - 1 bytes, zero-terminated; the
// number of bytes stored.
int32_t PlatformLoadString(void* instance, uint16_t id, char* buffer, int32_t size);

// Converts `length` UTF-16 units to the platform's ANSI code page into at
// most `room` bytes of `buffer` (no terminating zero); the number of bytes
// produced, 0 when the text does not fit.
uint32_t PlatformToAnsi(const uint16_t* text, uint32_t length, char* buffer, uint32_t room);

// Dialog template `id` as the platform finds it for `language`; the template
// is opaque to the core and only handed back to PlatformRunDialog.
ResourceState PlatformFindDialog(void* instance, uint16_t id, uint16_t language, const void** dialog);

// ---- User interface ----------------------------------------------------------------

// A dialog procedure, called as the platform calls one.
using DialogProcedure = uintptr_t(VT_CALL*)(VtWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

enum : uint32_t { kMsgSetFont = 0x0030, kMsgInitDialog = 0x0110, kMsgCommand = 0x0111 };
enum : uint16_t { kCommandOk = 1, kCommandCancel = 2 };

// Runs a modal dialog from a template found above; `param` reaches the
// procedure with kMsgInitDialog. The result the procedure ended it with, or
// -1 when it could not run.
intptr_t PlatformRunDialog(void* instance, const void* dialog, VtWindow parent, DialogProcedure procedure,
                           intptr_t param);

// The platform's ordinary modal dialog from resource `id` (its own choice
// of language).
intptr_t PlatformRunDialogById(void* instance, uint16_t id, VtWindow parent, DialogProcedure procedure, intptr_t param);

// The calls a dialog procedure makes on its dialog.
void PlatformEndDialog(VtWindow dialog, intptr_t result);
void PlatformSetItemText(VtWindow dialog, int32_t item, const char* text);
intptr_t PlatformSendItemMessage(VtWindow dialog, int32_t item, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The stock fixed-pitch ANSI font, as a handle for kMsgSetFont.
uintptr_t PlatformFixedFont();

enum : uint32_t { kBoxIconInformation = 0x40 };

// A message box with an OK button; the button's result.
int32_t PlatformMessageBox(VtWindow owner, const char* text, const char* caption, uint32_t style);

// ---- Text ----------------------------------------------------------------------------

// The platform's formatter (wvsprintfA's directives: %s %c %d %u %x %X, the
// flags - and 0, a width, l accepted and ignored: every integer argument is
// 32 bits). Writes at most kFormatLimit bytes, the terminating zero
// included, into `out`, which holds at least kFormatLimit + 1 bytes;
// returns the characters written, without the zero.
enum : uint32_t { kFormatLimit = 1024 };
int32_t PlatformFormat(char* out, const char* format, va_list args);

}  // namespace vt
