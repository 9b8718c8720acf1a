// The module's resources through the real API: string-table blocks and
// dialog templates by language, the ordinary loaders as the fallback, and
// the conversion to the ANSI code page.
#include <windows.h>

#include "platform/platform.h"

namespace vt {
namespace {

// The pointer leads into the module's own resource data: the caller frees nothing, and it holds
// while the module stays loaded. *data and *bytes are written only on kResourceFound.
ResourceState Find(void* instance, LPCSTR type, uint16_t name, uint16_t language, const void** data, DWORD* bytes) {
    HMODULE module = static_cast<HMODULE>(instance);
    HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(name), language);
    if (found == nullptr) return kResourceMissing;
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) return kResourceUnloadable;
    const void* locked = LockResource(loaded);
    if (locked == nullptr) return kResourceUnloadable;
    *data = locked;
    *bytes = SizeofResource(module, found);
    return kResourceFound;
}

}  // namespace

// String tables keep sixteen strings to a block, numbered id / 16 + 1: string 100 is entry 4 of
// block 7. *units counts 16-bit units, hence the halved byte size.
ResourceState PlatformFindStringBlock(void* instance, uint16_t block, uint16_t language, const uint16_t** data,
                                      uint32_t* units) {
    const void* found = nullptr;
    DWORD bytes = 0;
    ResourceState state = Find(instance, RT_STRING, block, language, &found, &bytes);
    if (state == kResourceFound) {
        *data = static_cast<const uint16_t*>(found);
        *units = bytes / 2;
    }
    return state;
}

int32_t PlatformLoadString(void* instance, uint16_t id, char* buffer, int32_t size) {
    return LoadStringA(static_cast<HINSTANCE>(instance), id, buffer, size);
}

uint32_t PlatformToAnsi(const uint16_t* text, uint32_t length, char* buffer, uint32_t room) {
    // With a room of 0 WideCharToMultiByte would return the size it needs, not bytes written.
    if (length == 0 || room == 0) return 0;
    int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(text), static_cast<int>(length), buffer,
                                static_cast<int>(room), nullptr, nullptr);
    // The length is explicit, so no terminating zero is added. Text that does not fit gives 0, not
    // a shortened count.
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

ResourceState PlatformFindDialog(void* instance, uint16_t id, uint16_t language, const void** dialog) {
    DWORD bytes = 0;
    return Find(instance, RT_DIALOG, id, language, dialog, &bytes);
}

// Returns only when the dialog has ended, with the result given to PlatformEndDialog, or -1 if it
// could not be created. The procedure gets param as the lParam of its init message.
intptr_t PlatformRunDialog(void* instance, const void* dialog, VtWindow parent, DialogProcedure procedure,
                           intptr_t param) {
    return DialogBoxIndirectParamA(static_cast<HINSTANCE>(instance), static_cast<LPCDLGTEMPLATEA>(dialog),
                                   static_cast<HWND>(parent), reinterpret_cast<DLGPROC>(procedure), param);
}

// Here the system picks the template's language; PlatformFindDialog asks for a given one.
intptr_t PlatformRunDialogById(void* instance, uint16_t id, VtWindow parent, DialogProcedure procedure,
                               intptr_t param) {
    return DialogBoxParamA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(id), static_cast<HWND>(parent),
                           reinterpret_cast<DLGPROC>(procedure), param);
}

}  // namespace vt
