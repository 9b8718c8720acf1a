#include "pixels/plan.h"

#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/assemble.h"
#include "pixels/codecs.h"
#include "pixels/convert.h"
#include "pixels/decoders.h"
#include "pixels/photometric.h"
#include "pixels/predictor.h"
#include "pixels/sample_depth.h"
#include "tiff/file.h"
#include "tiff/interpret.h"
#include "tiff/tags.h"

namespace vt {
namespace {

// The largest band buffer that bandRows aims at: 0x7F00 bytes.
constexpr uint32_t kBandBufferBytes = 32512;

// Strategies 2 to 9 by strategy index: bit 0 several planes, bit 1 several
// chunks across, bit 2 conversion needed.
constexpr uint16_t kStrategyByIndex[8] = {
    kStrategyChunky,      kStrategyPlanes,           kStrategyChunkyAcross,      kStrategyPlanesAcross,
    kStrategyCachedUnits, kStrategySubsampledPlanes, kStrategyCachedUnitsAcross, kStrategySubsampledPlanesAcross};
// Runs parallel to kStrategyByIndex: both are read with the same index, so an entry moved in one
// must move in the other. Later steps look only at the strategy to size buffers and pick a
// converter, and a mismatch would give the assembler the wrong ones.
constexpr ReadBandFn kAssemblerByIndex[8] = {
    AssembleChunky,      AssemblePlanes,           AssembleChunkyAcross,      AssemblePlanesAcross,
    AssembleCachedUnits, AssembleSubsampledPlanes, AssembleCachedUnitsAcross, AssembleSubsampledPlanesAcross};

TiffReader* ReaderOf(const RDConvRecord* record) {
    return static_cast<TiffReader*>(record->reader);
}

const StripDecoder* DecoderFor(uint16_t compression) {
    const Codec* codec = CodecFor(compression);
    return codec != nullptr ? codec->decoder : nullptr;
}

// A block size worked out in 64 bits: one that does not fit the platform's
// 32-bit request cannot be had.
uint32_t BlockBytes(uint64_t bytes) {
    // Without this test the cast would wrap: 70000 * 70000 = 4900000000 bytes would become a
    // request for 605032704, and the block would be far too small for its rows.
    if (bytes > 0xFFFFFFFFu) RaiseError(RE_NO_MEMORY);
    return static_cast<uint32_t>(bytes);
}

}  // namespace

// Chunky 8-bit RGB with one extra sample stores 32 bits for 24 delivered, so it converts. Separate
// planes count here only when subsampled; planar CMYK therefore answers false, and its conversion
// is picked in ChooseSampleConverter under the plain plane strategies.
bool NeedsConversion(const TiffReader* reader) {
    if (reader->layout.subsampled) return true;
    // One decoded plane whose stored pixels differ from the delivered ones:
    // chunky data with extra samples, chunky CMYK. A separate-plane image
    // with one colour sample decodes only its colour plane, whose pixels
    // (storedPlaneUnitBits = bitsPerSample) are already the delivered ones.
    return reader->layout.planeCount == 1 && reader->layout.storedPlaneUnitBits != reader->layout.outputPixelBits;
}

void ChooseReadStrategy(TiffReader* reader) {
    if (reader->layout.planeCount == 0 || reader->layout.planeCount > kMaxPlanes || reader->layout.chunksAcross == 0 ||
        reader->layout.chunkLength == 0)
        RaiseError(RE_UNKNOWN);
    const bool convert = NeedsConversion(reader);
    // Rows whose sample depth changes are never read straight into the band.
    if (reader->layout.chunksAcross == 1 && reader->layout.planeCount == 1 &&
        reader->layout.compression == kCompressionNone && !convert && !SampleDepthChanges(reader->layout)) {
        // Uncompressed rows that need nothing done: read them from the file
        // into the host's buffer. When every chunk starts where the one above
        // ends, the whole image is one run of bytes.
        const uint64_t chunkBytes = static_cast<uint64_t>(reader->layout.chunkLength) * reader->layout.chunkRowBytes;
        reader->readStrategy = kStrategyWholeRun;
        reader->readBand = ReadWholeRun;
        // A BigTIFF image starting beyond the handles' reach is read run by
        // run: each band seeks, so its first band refuses it. (A whole run
        // continues where the handle stands, and between calls nothing
        // remembers that its seek went out of reach.)
        if (reader->layout.bigTiff && reader->layout.chunkOffsets[0] > kMaxFilePosition) {
            reader->readStrategy = kStrategyChunkRuns;
            reader->readBand = ReadChunkRuns;
            return;
        }
        for (uint32_t i = 1; i < reader->layout.chunksDown; ++i) {
            const uint32_t here = reader->layout.chunkOffsets[i - 1];
            const uint32_t next = reader->layout.chunkOffsets[i];
            if (next < here || next - here != chunkBytes) {
                reader->readStrategy = kStrategyChunkRuns;
                reader->readBand = ReadChunkRuns;
                break;
            }
        }
        return;
    }
    const uint32_t index = (reader->layout.planeCount > 1 ? 1u : 0u) | (reader->layout.chunksAcross > 1 ? 2u : 0u) |
                           (convert ? 4u : 0u);
    reader->readStrategy = kStrategyByIndex[index];
    reader->readBand = kAssemblerByIndex[index];
}

void ChooseStripDecoder(TiffReader* reader) {
    // A compression without a decoder was refused by the interpretation.
    reader->decoder = DecoderFor(reader->layout.compression);
    ChoosePredictorUndo(reader);
    ChooseDepthChange(reader);
}

// Works from readStrategy, so ChooseReadStrategy must have run. Plane strategies only distinguish
// CMYK from the rest, cached units go by photometric, and subsampled planes have a single
// converter.
void ChooseSampleConverter(TiffReader* reader) {
    uint16_t index = kConverterUnexpected;
    switch (reader->readStrategy) {
        case kStrategyPlanes:
        case kStrategyPlanesAcross:
            index = reader->layout.photometric == kPhotometricCmyk ? kConverterPlanarCmykToRgb
                                                                   : kConverterInterleavePlanes;
            break;
        case kStrategyCachedUnits:
        case kStrategyCachedUnitsAcross:
            switch (reader->layout.photometric) {
                case kPhotometricRgb: index = kConverterCopyColourSkipExtra; break;
                case kPhotometricCmyk: index = kConverterChunkyCmykToRgb; break;
                case kPhotometricYCbCr:
                    index = reader->layout.subsampled ? kConverterExpandChunkyYCbCr : kConverterCopyColourSkipExtra;
                    break;
                case kPhotometricCieLab: index = kConverterCopyColourSkipExtra; break;
                default: index = kConverterExtractFirstSample; break;
            }
            break;
        case kStrategySubsampledPlanes:
        case kStrategySubsampledPlanesAcross: index = kConverterExpandPlanarYCbCr; break;
        default: index = kConverterUnexpected; break;  // these strategies never convert
    }
    reader->sampleConverter = index;
    reader->convertSamples = kSampleConverters[index];
}

// Sizes a band by the widest row that any of its buffers must hold: the decoded planes or cached
// units on one side, the delivered row on the other. It depends on readStrategy being set.
void ComputeBandRows(TiffReader* reader) {
    uint64_t rowSize = 0;
    if (reader->layout.planeCount > 1)
        rowSize = static_cast<uint64_t>(reader->layout.chunkRowBytes) * reader->layout.chunksAcross;
    else if (reader->readStrategy == kStrategyCachedUnits || reader->readStrategy == kStrategyCachedUnitsAcross)
        rowSize = static_cast<uint64_t>(reader->layout.chunksAcross) * reader->layout.storedUnitRowBytes;
    if (reader->layout.outputRowBytes > rowSize) rowSize = reader->layout.outputRowBytes;
    if (rowSize == 0) rowSize = 1;
    // A row of 3000 bytes gives 32512 / 3000 = 10 rows, or 7 if the image has only 7. A row of
    // 40000 bytes gives 0, which is raised to 1, so a very wide image gets a buffer above the
    // target size.
    uint32_t rows = static_cast<uint32_t>(kBandBufferBytes / rowSize);
    if (reader->layout.imageLength < rows) rows = reader->layout.imageLength;
    else if (rows == 0) rows = 1;
    reader->bandRows = rows;
}

void FillHostHeader(const TiffReader* reader, RDConvRecord* record) {
    record->width = reader->layout.imageWidth;
    record->height = reader->layout.imageLength;
    switch (reader->layout.photometric) {
        case kPhotometricWhiteIsZero:
        case kPhotometricBlackIsZero:
        case kPhotometricMask: record->imageType = VT_IMAGE_GREY; break;
        case kPhotometricPalette: record->imageType = VT_IMAGE_PALETTE; break;
        default: record->imageType = VT_IMAGE_RGB; break;
    }
    record->bitsPerPixel = reader->layout.outputPixelBits;
    record->fixedWordA = 1;
    record->rowBytes = reader->layout.outputRowBytes;
    record->fixedLongA = 1;
    record->fixedLongB = 0;
    record->fixedLongC = 0;
    // The bits the file stores, also where the delivered depth differs.
    record->storedBitsPerPixel = SampleDepthChanges(reader->layout)
                                     ? static_cast<uint16_t>(uint32_t{reader->layout.samplesPerPixel} *
                                                             reader->layout.fileBitsPerSample)
                                     : reader->layout.storedPixelBits;
    uint16_t unit = reader->layout.resolutionUnit;
    record->resolutionUnit = (unit >= kResolutionUnitNone && unit <= kResolutionUnitCentimetre)
                                 ? unit
                                 : uint16_t{kResolutionUnitUnknown};
    record->xResolution = reader->layout.xResolution;
    record->yResolution = reader->layout.yResolution;
    record->fixedWordB = 1;
    record->fixedWordC = 1;
    record->fixedWordD = 0;
    record->bandRows = reader->bandRows;
}

// Adds up in 64 bits what all decoder states would take, one for each chunk across in each plane:
// 3 planes with 4 chunks across count 12. Each state is charged at least kStatePageBytes. The two
// run strategies read without decoders and cost nothing.
uint64_t DecoderStatesBytes(const TiffReader* reader) {
    const StripDecoder* decoder = DecoderFor(reader->layout.compression);
    if (decoder == nullptr || reader->readStrategy == kStrategyWholeRun || reader->readStrategy == kStrategyChunkRuns)
        return 0;
    uint64_t each = decoder->stateBytes(reader);
    if (each < kStatePageBytes) each = kStatePageBytes;
    return each * reader->layout.planeCount * reader->layout.chunksAcross;
}

void PrepareReading(TiffReader* reader) {
    // Refused before anything is obtained, in both builds alike.
    if (DecoderStatesBytes(reader) > kDecoderStatesCeiling) RaiseError(RE_NO_MEMORY);
    if (reader->layout.planeCount > 1) {
        const uint32_t bytes = BlockBytes(static_cast<uint64_t>(reader->layout.chunkRowBytes) * reader->bandRows *
                                          reader->layout.chunksAcross);
        for (uint32_t p = 0; p < reader->layout.planeCount; ++p)
            reader->planeBuffers[p] = static_cast<uint8_t*>(AllocBlock(bytes));
    }
    const uint16_t strategy = reader->readStrategy;
    if (strategy == kStrategyCachedUnits || strategy == kStrategyCachedUnitsAcross)
        reader->rowCache = static_cast<uint8_t*>(
            AllocBlock(BlockBytes(static_cast<uint64_t>(reader->bandRows) * reader->layout.unitRowBytesAcross)));
    if (reader->changeDepth != nullptr) {
        const uint32_t fileRowBytes = reader->layout.fileChunkRowBytes > reader->layout.fileUnitRowBytes
                                          ? reader->layout.fileChunkRowBytes
                                          : reader->layout.fileUnitRowBytes;
        reader->fileRow = static_cast<uint8_t*>(AllocBlock(fileRowBytes));
    }
    if (strategy != kStrategyWholeRun && strategy != kStrategyChunkRuns) {
        const uint32_t n = reader->layout.planeCount * reader->layout.chunksAcross;
        reader->decoderStates = static_cast<void**>(AllocBlock(BlockBytes(uint64_t{sizeof(void*)} * n)));
        for (uint32_t i = 0; i < n; ++i) reader->decoderStates[i] = reader->decoder->create(reader);
        if (StreamsShareWindow(reader)) reader->streamWindow = StreamWindowIn(AllocBlock(StreamWindowBlockBytes()));
    }
    if (strategy == kStrategyWholeRun) FileSeek(reader->layout.chunkOffsets[0]);
}

void ReleaseReaderBlocks(TiffReader* reader) {
    ReleaseLayoutBlocks(&reader->layout);
    if (reader->rowCache) FreeBlock(reader->rowCache);
    if (reader->fileRow) FreeBlock(reader->fileRow);
    for (uint8_t* plane : reader->planeBuffers)
        if (plane) FreeBlock(plane);
    if (reader->decoderStates) {
        const uint32_t n = reader->layout.planeCount * reader->layout.chunksAcross;
        for (uint32_t i = 0; i < n; ++i) {
            if (reader->decoderStates[i]) {
                reader->decoder->destroy(reader, reader->decoderStates[i]);
                reader->decoderStates[i] = nullptr;
            }
        }
        FreeBlock(reader->decoderStates);
    }
    if (reader->streamWindow) FreeBlock(reader->streamWindow);
    if (reader->colourTables) FreeBlock(reader->colourTables);
    std::memset(reader, 0, sizeof *reader);
}

void ReadHeader(RDConvRecord* record) {
    // Attached before anything can fail, so RDCleanUp finds whatever the
    // steps below obtain.
    auto* reader = static_cast<TiffReader*>(AllocBlock(sizeof(TiffReader)));
    record->reader = reader;
    reader->kernels = LoadedKernels();
    InterpretDirectory(&reader->layout, record->fileHandle, record->imageIndex, record->palette, kCodecTable);
    ChooseReadStrategy(reader);
    ChooseStripDecoder(reader);
    ChoosePhotometricFix(reader);
    ChooseSampleConverter(reader);
    ComputeBandRows(reader);
    FillHostHeader(reader, record);
    reader->planState = kPlanPlanned;
}

void SetupReading(RDConvRecord* record) {
    TiffReader* reader = ReaderOf(record);
    if (reader == nullptr || reader->planState != kPlanPlanned) RaiseError(RE_UNKNOWN);
    reader->planState = kPlanFailed;  // until PrepareReading has run through
    SetCurrentFile(record->fileHandle, reader->layout.byteOrder, reader->layout.bigTiff);
    PrepareReading(reader);
    reader->nextBandRow = 0;
    reader->planState = kPlanReady;
}

void ReadBand(RDConvRecord* record, uint8_t* buffer) {
    TiffReader* reader = ReaderOf(record);
    if (reader == nullptr || reader->planState != kPlanReady) RaiseError(RE_UNKNOWN);
    // The band rule: bands follow each other from row 0 down, each of 1 to
    // bandRows rows inside the image. Every buffer is sized by it, so a band
    // that breaks it is refused before anything is read.
    const uint32_t first = record->bandFirstRow;
    const uint32_t rows = record->bandRowCount;
    if (first != reader->nextBandRow || rows == 0 || rows > reader->bandRows ||
        rows > reader->layout.imageLength - first)
        RaiseError(RE_UNKNOWN);
    reader->planState = kPlanFailed;  // until the band is complete
    SetCurrentFile(record->fileHandle, reader->layout.byteOrder, reader->layout.bigTiff);
    reader->readBand(reader, record, buffer);
    reader->nextBandRow = first + rows;
    reader->planState = kPlanReady;
}

}  // namespace vt
