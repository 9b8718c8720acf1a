// The band assemblers: one per reading strategy, each turning the rows of
// one band (record->bandFirstRow, record->bandRowCount) into the host's
// buffer. The band rule has been checked before any of them runs.
#pragma once

#include <cstdint>

#include "pixels/reader.h"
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

// Which rows a chunk row decoding takes: image rows in the chunk geometry,
// or the unit rows of subsampled data in the unit geometry.
enum ChunkRowKind : uint32_t { kImageRows = 0, kUnitRows = 1 };

// The rows DecodeChunkRows decodes: rowCount consecutive rows of one plane
// and chunk column, from firstRow on, into destination, one row every
// stride bytes (0: the row size).
struct ChunkRows {
    ChunkRowKind kind;
    uint32_t plane;
    uint32_t column;
    uint32_t firstRow;
    uint32_t rowCount;
    uint8_t* destination;
    uint32_t stride;
};

void DecodeChunkRows(TiffReader* reader, const ChunkRows& rows);

}  // namespace vt
