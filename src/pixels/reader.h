// TiffReader: the state of one conversion, from the interpretation of its
// directory to the last band. One per RDConvRecord, obtained zero-filled by
// RDReadHeader and released by RDCleanUp. It holds the image's layout, which
// the directory interpretation (tiff/interpret.cpp) fills and the
// conversion only reads, and the conversion's own state, which the reading
// plan (pixels/plan.cpp) fills: the strategy, band height, buffers, decoder
// states and every behaviour that varies with the image (band assembler,
// decoder operations, predictor undo, photometric correction, sample
// converter), chosen once so that the per-band code only calls through
// these pointers, and the forms of the decoding loops it runs. Every block hangs from here until RDCleanUp.
#pragma once

#include <cstdint>

#include "pixels/kernels.h"
#include "tiff/layout.h"
#include "vantorel.h"

namespace vt {

struct TiffReader;
struct StreamWindow;  // tiff/file.h
struct StripDecoder;  // pixels/decoders.h

enum : uint32_t { kMaxPlanes = 4 };

using ReadBandFn = void (*)(TiffReader* reader, RDConvRecord* record, uint8_t* buffer);

// The decoder operations (StripDecoder); takeRows is a capability only
// some decoders have.
using CreateFn = void* (*)(TiffReader* reader);
using StartChunkFn = void (*)(TiffReader* reader, void* state, uint32_t chunkOffset);
using DecodeRowsFn = void (*)(TiffReader* reader, void* state, uint8_t* destination, uint32_t width, uint32_t rowBytes);
using DestroyFn = void (*)(TiffReader* reader, void* state);
// A decoder that can lend rows where they lie in its buffer (uncompressed
// data) offers this: the next rowCount rows of its current chunk, back to
// back, the state then standing behind them; the bytes stay valid until the
// state is used again. Null, with no row taken, when they do not fit the
// buffer or the file ends before them: decodeRows then delivers them one by
// one as usual, up to the row the file cannot complete. The caller keeps the
// rows inside the chunk.
using TakeRowsFn = const uint8_t* (*)(void* state, uint32_t rowBytes, uint32_t rowCount);
// A decoder that gains from being asked for several rows at once (libjpeg
// converts colours and upsamples a row group per call) offers this: up to
// rowCount rows (at least one) of its current chunk into rows `stride`
// bytes apart, returning how many it decoded. The caller keeps the rows
// inside the chunk.
using DecodeRowRunFn = uint32_t (*)(TiffReader* reader, void* state, uint8_t* destination, uint32_t stride,
                                    uint32_t rowCount, uint32_t rowBytes);

// Writes the outBytes bytes of one row at the pipeline's sample depth from
// the row the decoder delivered at the file's (pixels/sample_depth.h).
using ChangeDepthFn = void (*)(const uint8_t* in, uint8_t* out, uint32_t outBytes);
using UndoPredictorFn = void (*)(uint8_t* row, uint32_t width, uint32_t samplesPerPixel);
using FixPhotometricFn = void (*)(TiffReader* reader, uint8_t* band, uint32_t byteCount);
// `source` is the first stored row (chunky converters) or the array of plane
// pointers (planar converters).
using ConvertSamplesFn = void (*)(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width,
                                  uint32_t rows, uint32_t firstRowPhase);

struct TiffReader {
    // What the interpretation found: read-only from here on.
    ImageLayout layout;
    // The forms of the decoding loops, the module's choice copied by
    // RDReadHeader (pixels/kernels.h).
    Kernels kernels;

    // Reading plan.
    uint32_t bandRows;
    uint16_t readStrategy;
    uint16_t sampleConverter;

    // Band assembly.
    uint32_t cachedFirstRow;
    uint32_t cachedEndRow;
    uint8_t* rowCache;
    uint8_t* planeBuffers[kMaxPlanes];
    void** decoderStates;
    // The read-ahead the decoder states share when their stream buffers
    // are small shares of the budget, made after the states; else null.
    // Each state's stream keeps this field's address.
    StreamWindow* streamWindow;

    ReadBandFn readBand;
    // The operations of the compression's decoder (its row of the codec
    // table); null until chosen and for the strategies that read the file
    // straight into the band.
    const StripDecoder* decoder;

    // Where the sample depth changes: the row each decoder call delivers
    // at the file's depth (a block of the larger of fileChunkRowBytes and
    // fileUnitRowBytes), and the step to the pipeline's depth; else null.
    uint8_t* fileRow;
    ChangeDepthFn changeDepth;

    UndoPredictorFn undoPredictor;
    FixPhotometricFn fixPhotometric;
    ConvertSamplesFn convertSamples;
    // The tables of the photometric fix where it has any (the colour
    // conversions of extended decoding), made when it is chosen: a block
    // of their own, or null.
    void* colourTables;

    // Where the conversion stands (kPlan* of pixels/plan.h) and the row the
    // next band must start at; the reading calls refuse a record out of turn.
    uint32_t planState;
    uint32_t nextBandRow;
};

}  // namespace vt
