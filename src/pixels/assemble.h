// The band assemblers: one per reading strategy, each turning the rows of
// one band (record->bandFirstRow, record->bandRowCount) into the host's
// buffer. The band rule has been checked before any of them runs.
#pragma once

#include <cstdint>

#include "tiff/reader.h"
#include "vantorel.h"

namespace vt {

void ReadWholeRun(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);                    // 0
void ReadChunkRuns(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);                   // 1
void AssembleChunky(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);                  // 2
void AssemblePlanes(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);                  // 3
void AssembleCachedUnits(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);             // 4
void AssembleSubsampledPlanes(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);        // 5
void AssembleChunkyAcross(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);            // 6
void AssemblePlanesAcross(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);            // 7
void AssembleCachedUnitsAcross(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);       // 8
void AssembleSubsampledPlanesAcross(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);  // 9

// Decodes rowCount consecutive rows of one plane and chunk column, starting
// at firstRow, into destination, one row every stride bytes (0: the row
// size). In unit mode rows are unit rows and the unit geometry applies.
void DecodeChunkRows(TiffReader* reader, uint8_t* destination, uint32_t firstRow, uint32_t rowCount, uint32_t stride,
                     uint32_t plane, uint32_t column, bool unitMode);

}  // namespace vt
