// The details report text and its dialog. The text exists only while
// RDShowDetails builds and shows a report: one per module. Pieces end their
// lines with a lone carriage return; every append turns each carriage return
// and each line feed into the pair the edit control needs.
#pragma once

#include <cstdint>

#include "vantorel.h"

namespace vt {

enum : uint32_t { kDetailsFirstSize = 1024, kDetailsGrowth = 512 };
enum : uint16_t { kDetailsDialog = 100, kDetailsTextItem = 100 };

// A new, empty text in a block of 1024 bytes; false when there is no memory
// (the text is then absent and every append does nothing).
bool CreateDetailsText();

// The text; nullptr when absent.
const char* GetDetailsText();

// The text's length in bytes, its line breaks doubled; 0 when absent.
uint32_t DetailsTextLength();

// Appends the formatted piece; the characters the format produced, before
// the line breaks were doubled, or 0 when nothing was appended. When the
// block must grow and cannot, the whole text is released.
int32_t AppendDetailsText(const char* format, ...);

// Appends `length` bytes as they stand (line breaks doubled): for pieces
// longer than the formatter's limit, such as a long file name.
void AppendDetailsBytes(const char* text, uint32_t length);

// Releases the text; does nothing when it is absent.
void FreeDetailsText();

// The dialog procedure of dialog 100 (the DetailsDlgProc export).
uintptr_t VT_CALL DetailsDialogProcedure(VtWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace vt
