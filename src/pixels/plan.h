// The reading plan: the bodies of RDReadHeader, RDSetupReading and
// RDReadBand, the choices made once per image, and the release of
// everything a reader owns.
#pragma once

#include <cstdint>

#include "pixels/reader.h"
#include "vantorel.h"

namespace vt {

// TiffReader::planState. A reader starts (zero-filled) as kPlanNone; each
// reading call moves it on only when it completes, so a call that failed
// leaves kPlanFailed behind and every later reading call is refused.
enum : uint32_t {
    kPlanNone = 0,     // header not read (or its reading failed)
    kPlanPlanned = 1,  // RDReadHeader done: choices made, nothing obtained
    kPlanReady = 2,    // RDSetupReading done: buffers and states exist
    kPlanFailed = 3,   // a reading call failed half-way; only RDCleanUp is left
};

// TiffReader::readStrategy: how a band is read, each named after its band
// reader (pixels/assemble.h). The first two read uncompressed rows that need
// nothing done straight into the host's buffer.
enum class ReadStrategy : uint16_t {
    kWholeRun = 0,
    kChunkRuns = 1,
    kChunky = 2,
    kPlanes = 3,
    kCachedUnits = 4,
    kSubsampledPlanes = 5,
    kChunkyAcross = 6,
    kPlanesAcross = 7,
    kCachedUnitsAcross = 8,
    kSubsampledPlanesAcross = 9,
};

void ReadHeader(RDConvRecord* record);
void SetupReading(RDConvRecord* record);
void ReadBand(RDConvRecord* record, uint8_t* buffer);

// Destroys the decoder states and frees the reader's blocks, then fills the
// reader with zero bytes, leaving the reader block itself to the caller.
void ReleaseReaderBlocks(TiffReader* reader);

// The choices RDReadHeader makes after the directory is interpreted.
void ChooseReadStrategy(TiffReader* reader);     // readStrategy, readBand
void ChooseStripDecoder(TiffReader* reader);     // the four decoder slots
void ChooseSampleConverter(TiffReader* reader);  // sampleConverter, convertSamples
void ComputeBandRows(TiffReader* reader);        // bandRows

// Copies the image description and the band height into the record's
// header fields, once the band height is known.
void FillHostHeader(const TiffReader* reader, RDConvRecord* record);

// True when the decoded rows differ from the delivered ones, so that a
// band goes through the sample converter.
bool NeedsConversion(const TiffReader* reader);

// The decoder states of an image (one per plane and chunk column) may take
// at most 128 MB, each counted as at least 4 KB: an image of more is
// refused with RE_NO_MEMORY before anything is obtained. The 4 KB keep the
// number of blocks (at most 32768) far below the 65536 movable blocks the
// system hands out; the 128 MB let LZW images of about 3900 tile columns
// and planes through: 32752 pixels wide in tiles of 16 pixels, of 32 with
// three separate planes, of 48 with four.
enum : uint32_t { kDecoderStatesCeiling = 128u << 20, kStatePageBytes = 4096 };

// What the decoder states of the reader's image take, by that count; 0 for
// the strategies that have none.
uint64_t DecoderStatesBytes(const TiffReader* reader);

// Obtains the plane buffers, the row cache and the decoder states; for
// strategy 0 positions the file at the pixel data. RE_NO_MEMORY, with
// nothing obtained, when the decoder states would pass the ceiling.
void PrepareReading(TiffReader* reader);

}  // namespace vt
