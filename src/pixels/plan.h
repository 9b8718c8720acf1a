// The reading plan: the bodies of RDReadHeader, RDSetupReading and
// RDReadBand, and the release of everything a reader owns.
#pragma once

#include <cstdint>

#include "tiff/reader.h"
#include "vantorel.h"

namespace vt {

void ReadHeader(RDConvRecord* record);
void SetupReading(RDConvRecord* record);
void ReadBand(RDConvRecord* record, uint8_t* buffer);

// Destroys the decoder states and frees the reader's blocks, leaving the
// reader block itself to the caller.
void ReleaseReaderBlocks(TiffReader* reader);

}  // namespace vt
