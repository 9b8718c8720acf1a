// TiffReader: the state of one conversion, from the interpretation of its
// directory to the last band. One per RDConvRecord, obtained zero-filled by
// RDReadHeader and released by RDCleanUp. Every behaviour that varies with
// the image (band assembler, decoder operations, predictor undo, photometric
// correction, sample converter) is chosen once and stored here; the per-band
// code only calls through these pointers. The directory interpretation
// (tiff/interpret.cpp) fills the description, chunk geometry, row sizes,
// chunk offsets, resolution and YCbCr factors; the reading plan
// (pixels/plan.cpp) the strategy, band height, buffers, decoder states and
// the chosen functions. Every block hangs from here until RDCleanUp.
#pragma once

#include <cstdint>

#include "vantorel.h"

namespace vt {

struct TiffReader;

enum : uint32_t { kMaxPlanes = 4 };

using ReadBandFn = void (*)(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);

// The decoder operations (StripDecoder), in slot order.
using CreateFn = void* (*)(TiffReader* reader);
using StartChunkFn = void (*)(TiffReader* reader, void* state, uint32_t chunkOffset);
using DecodeRowsFn = void (*)(TiffReader* reader, void* state, uint8_t* destination, uint32_t width, uint32_t rowBytes);
using DestroyFn = void (*)(TiffReader* reader, void* state);

using UndoPredictorFn = void (*)(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
using FixPhotometricFn = void (*)(TiffReader* reader, uint8_t* band, uint32_t byteCount);
// `source` is the first stored row (chunky converters) or the array of plane
// pointers (planar converters).
using ConvertSamplesFn = void (*)(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width,
                                  uint32_t rows, uint32_t firstRowPhase);

struct TiffReader {
    // Image description (directory interpretation).
    uint32_t byteOrder;
    uint16_t imageWidth;
    uint16_t imageLength;
    uint16_t photometric;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t colorSamples;
    uint16_t pixelBits;
    uint16_t outputPixelBits;
    uint16_t storedPixelBits;
    uint16_t planeUnitBits;
    uint16_t storedPlaneUnitBits;
    uint16_t planeCount;
    uint16_t storedPlaneCount;
    uint16_t compression;
    uint32_t predictor;  // 1: horizontal differencing to undo (Predictor 2)
    uint32_t lsbFillOrder;
    uint32_t t4FillBits;

    // Chunk geometry and row sizes.
    uint32_t tiled;
    uint32_t chunkWidth;
    uint32_t chunkLength;
    uint32_t paddedWidth;
    uint32_t lastChunkRows;
    uint32_t chunksAcross;
    uint32_t chunksDown;
    uint32_t chunksPerPlane;
    uint32_t chunkCount;
    uint32_t subsampled;
    uint16_t subsampleH;
    uint16_t subsampleV;
    uint32_t unitChunkWidth;
    uint32_t unitChunkLength;
    uint32_t unitLastChunkRows;
    uint32_t storedChunkRowBytes;
    uint32_t chunkRowBytes;
    uint32_t unitRowBytes;
    uint32_t storedUnitRowBytes;
    uint32_t unitRowBytesAcross;
    uint32_t outputRowBytes;
    uint32_t outputChunkRowBytes;

    // Reading plan.
    uint32_t bandRows;
    uint16_t readStrategy;
    uint16_t sampleConverter;
    uint32_t* chunkOffsets;

    uint16_t resolutionUnit;
    uint32_t xResolution;
    uint32_t yResolution;

    // YCbCr factors, fixed point with 8 fractional bits.
    int32_t cbToBlue;
    int32_t crToRed;
    int32_t yToGreen;
    int32_t redToGreen;
    int32_t blueToGreen;

    // Band assembly.
    uint32_t cachedFirstRow;
    uint32_t cachedEndRow;
    uint8_t* rowCache;
    uint8_t* planeBuffers[kMaxPlanes];
    void** decoderStates;

    ReadBandFn readBand;
    CreateFn create;
    StartChunkFn startChunk;
    DecodeRowsFn decodeRows;
    DestroyFn destroy;

    UndoPredictorFn undoPredictor;
    FixPhotometricFn fixPhotometric;
    ConvertSamplesFn convertSamples;

    // Where the conversion stands (kPlan* of pixels/plan.h) and the row the
    // next band must start at; the reading calls refuse a record out of turn.
    uint32_t planState;
    uint32_t nextBandRow;
};

}  // namespace vt
