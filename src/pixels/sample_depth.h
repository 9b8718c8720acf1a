// Sample depths the rest of the pipeline does not handle, brought to ones it
// does as each row is decoded (extended decoding): 16-bit samples narrowed
// to their high bytes, 2-bit ones widened to 4 bits. The decoders deliver a
// row at the file's depth into the reader's fileRow, the predictor is undone
// there, and the chosen step writes the row at the pipeline's depth where
// the assembler wants it.
#pragma once

#include <cstdint>

#include "pixels/reader.h"

namespace vt {

// Sets changeDepth from the file's depth, photometric, byte order and the
// reader's vector level; null when the depth does not change.
void ChooseDepthChange(TiffReader* reader);

// Each writes the outBytes bytes of one row at the pipeline's depth from
// the file's row at `in`.
void NarrowIntel16(const uint8_t* in, uint8_t* out, uint32_t outBytes);
void NarrowMotorola16(const uint8_t* in, uint8_t* out, uint32_t outBytes);
// The same with SSE2 first, for a level that has it (the plain loop on a
// build without x86 vector loops).
void NarrowIntel16Sse2(const uint8_t* in, uint8_t* out, uint32_t outBytes);
void NarrowMotorola16Sse2(const uint8_t* in, uint8_t* out, uint32_t outBytes);
void WidenGrey2(const uint8_t* in, uint8_t* out, uint32_t outBytes);   // values times 5: 0, 5, 10, 15
void WidenIndex2(const uint8_t* in, uint8_t* out, uint32_t outBytes);  // palette indices as they are

}  // namespace vt
