// The module's resources in the user's language: the language is chosen
// once per load (from NORVALEX.INI beside the host program, else the
// system's default), and every string and dialog comes in that language.
// The same file holds the extended-decoding switch.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "vantorel.h"

namespace vt {

// The instance handle the platform gave the module's entry callback; the
// resources are found through it. Null on platforms without one.
extern void* moduleInstance;

// The language identifier: chosen on the first call, the same ever after.
uint16_t GetLanguageId();

// Whether extended decoding is on: the formats and repairs beyond the
// filter's standard set. A host that chose (PlatformDecodingChoice) is
// followed; else NORVALEX.INI, section DECODING, key EXTENDED = 1, read on
// the first call as the language is.
bool ExtendedDecoding();

// String `id` in the chosen language, converted to the ANSI code page, into
// `buffer` of `size` bytes, zero-terminated; the bytes stored. A text that
// does not fit arrives empty (result 0). When the resources hold no block
// for the language, the platform's ordinary string loading answers.
int32_t LoadLocalString(void* instance, uint16_t id, char* buffer, int32_t size);

// Runs dialog `id` in the chosen language as a modal dialog; the result the
// procedure ended it with, or -1 when its template cannot be loaded.
intptr_t LocalDialogBox(void* instance, uint16_t id, VtWindow parent, DialogProcedure procedure, intptr_t param);

}  // namespace vt
