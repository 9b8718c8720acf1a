// The band assemblers and what they share: decoding the rows of one plane
// and chunk column, and keeping the unit row that two bands share when
// subsampled chroma covers several image rows.
#include "pixels/assemble.h"

#include <cstring>

#include "base/failure.h"
#include "pixels/decoders.h"
#include "tiff/file.h"
#include "tiff/tags.h"

namespace vt {

void DecodeChunkRows(TiffReader* reader, const ChunkRows& rows) {
    const uint32_t plane = rows.plane;
    const uint32_t column = rows.column;
    uint8_t* destination = rows.destination;
    uint32_t rowCount = rows.rowCount;
    void* state = reader->decoderStates[column * reader->layout.planeCount + plane];
    uint32_t width, rowsPerChunk, rowBytes;
    if (rows.kind == kUnitRows) {
        width = reader->layout.unitChunkWidth;
        rowsPerChunk = reader->layout.unitChunkLength;
        rowBytes = reader->layout.storedUnitRowBytes;
    } else {
        width = reader->layout.chunkWidth;
        rowsPerChunk = reader->layout.chunkLength;
        rowBytes = reader->layout.storedChunkRowBytes;
    }
    const uint32_t stride = rows.stride == 0 ? rowBytes : rows.stride;

    uint32_t chunkRow = rows.firstRow / rowsPerChunk;
    uint32_t rowInChunk = rows.firstRow % rowsPerChunk;
    uint32_t chunkIndex = reader->layout.chunksAcross * chunkRow + reader->layout.chunksPerPlane * plane + column;
    const DecodeRowsFn decode = reader->decoder->decodeRows;
    const StartChunkFn start = reader->decoder->startChunk;
    // Undone after each row for the compressions that allow a predictor
    // (also on a row that the data's end cut short), so that a decoder only
    // decodes.
    const UndoPredictorFn undo = reader->layout.predictor ? reader->undoPredictor : nullptr;
    // The samples of a pixel within the stored plane.
    const uint32_t samples = reader->layout.storedPlaneCount > 1 ? 1 : reader->layout.samplesPerPixel;
    // Rows at another depth than the pipeline's are decoded into the file
    // row, whose predictor is undone there, and brought to the pipeline's
    // depth on their way to the destination.
    const ChangeDepthFn change = reader->changeDepth;
    const TakeRowsFn take = undo == nullptr ? reader->decoder->takeRows : nullptr;
    const DecodeRowRunFn run = reader->decoder->decodeRowRun;
    uint8_t* const fileRow = reader->fileRow;
    const uint32_t fileRowBytes = rows.kind == kUnitRows ? reader->layout.fileUnitRowBytes
                                                         : reader->layout.fileChunkRowBytes;
    while (rowCount > 0) {
        uint32_t n = rowsPerChunk - rowInChunk;
        if (n > rowCount) n = rowCount;
        if (rowInChunk == 0) {
            // The band rule keeps every band inside the image, so this only
            // guards against a geometry that does not add up.
            if (chunkIndex >= reader->layout.chunkCount) RaiseError(RE_UNKNOWN);
            start(reader, state, reader->layout.chunkOffsets[chunkIndex]);
        }
        rowCount -= n;
        if (change != nullptr) {
            for (; n > 0; --n) {
                // A row the decoder lends where it lies in its buffer (no
                // predictor to undo there) skips the copy into the file row.
                const uint8_t* lent = take != nullptr ? take(state, fileRowBytes, 1) : nullptr;
                if (lent == nullptr) {
                    decode(reader, state, fileRow, width, fileRowBytes);
                    if (undo != nullptr) undo(fileRow, width, samples);
                    lent = fileRow;
                }
                change(lent, destination, rowBytes);
                destination += stride;
            }
        }
        if (run != nullptr && undo == nullptr) {
            while (n > 0) {
                const uint32_t got = run(reader, state, destination, stride, n, rowBytes);
                destination += static_cast<size_t>(got) * stride;
                n -= got;
            }
        }
        for (; n > 0; --n) {
            decode(reader, state, destination, width, rowBytes);
            if (undo != nullptr) undo(destination, width, samples);
            destination += stride;
        }
        rowInChunk = 0;
        chunkIndex += reader->layout.chunksAcross;
    }
}

namespace {

// The unit rows one band needs and where decoding them starts.
struct UnitRows {
    uint32_t first;   // unit row holding the band's first image row
    uint32_t end;     // one past the unit row holding its last
    uint32_t start;   // first unit row still to decode
    uint32_t offset;  // byte offset in each cache buffer where it goes
};

// When the band starts inside the unit row the previous band ended in, that
// row is already decoded and the decoders have passed it: move it to the
// front of each cache buffer and decode only the rows behind it.
UnitRows BeginUnitRows(TiffReader* reader, uint32_t firstRow, uint32_t rowCount, uint8_t* const* buffers,
                       uint32_t bufferCount) {
    const uint32_t v = reader->layout.subsampleV;
    UnitRows u;
    u.first = firstRow / v;
    u.end = (firstRow + rowCount - 1) / v + 1;
    u.start = u.first;
    u.offset = 0;
    if (reader->cachedEndRow != 0 && reader->cachedEndRow - 1 == u.first) {
        const uint32_t rowSize = reader->layout.unitRowBytesAcross;
        if (reader->cachedFirstRow != u.first) {
            const uint32_t last = reader->cachedEndRow - reader->cachedFirstRow - 1;
            for (uint32_t i = 0; i < bufferCount; ++i)
                std::memcpy(buffers[i], buffers[i] + static_cast<size_t>(last) * rowSize, rowSize);
        }
        u.start = reader->cachedEndRow;
        u.offset = rowSize;
    }
    return u;
}

void EndUnitRows(TiffReader* reader, const UnitRows& u) {
    reader->cachedFirstRow = u.first;
    reader->cachedEndRow = u.end;
}

inline uint32_t BandBytes(const TiffReader* reader, uint32_t rows) {
    return reader->layout.outputRowBytes * rows;
}

}  // namespace

void ReadWholeRun(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    // The file stands where the previous band ended (or at the first chunk).
    const uint32_t bytes = BandBytes(reader, record->bandRowCount);
    FileRead(buffer, bytes);
    reader->fixPhotometric(reader, buffer, bytes);
}

void ReadChunkRuns(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t firstRow = record->bandFirstRow;
    uint32_t chunkRow = firstRow / reader->layout.chunkLength;
    uint32_t rowInChunk = firstRow % reader->layout.chunkLength;
    uint32_t rowsLeft = record->bandRowCount;
    uint8_t* destination = buffer;
    while (rowsLeft > 0) {
        uint32_t n = reader->layout.chunkLength - rowInChunk;
        if (n > rowsLeft) n = rowsLeft;
        const uint32_t bytes = BandBytes(reader, n);
        if (chunkRow >= reader->layout.chunkCount) RaiseError(RE_UNKNOWN);
        FileSeek(reader->layout.chunkOffsets[chunkRow] + reader->layout.outputRowBytes * rowInChunk);
        FileRead(destination, bytes);
        reader->fixPhotometric(reader, destination, bytes);
        destination += bytes;
        rowsLeft -= n;
        ++chunkRow;
        rowInChunk = 0;
    }
}

void AssembleChunky(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t rows = record->bandRowCount;
    DecodeChunkRows(reader, {kImageRows, 0, 0, record->bandFirstRow, rows, buffer, 0});
    reader->fixPhotometric(reader, buffer, BandBytes(reader, rows));
}

namespace {

// Planes whose decoder lends rows: the band's rows of one plane where they
// lie in its decoder's buffer, when they are all in one chunk; null otherwise,
// with no row taken (the chunk may have been started).
const uint8_t* TakePlaneRows(TiffReader* reader, uint32_t firstRow, uint32_t rowCount, uint32_t plane) {
    const uint32_t rowInChunk = firstRow % reader->layout.chunkLength;
    if (rowCount > reader->layout.chunkLength - rowInChunk) return nullptr;
    void* state = reader->decoderStates[plane];
    if (rowInChunk == 0) {
        const uint32_t chunkIndex = reader->layout.chunksAcross * (firstRow / reader->layout.chunkLength) +
                                    reader->layout.chunksPerPlane * plane;
        if (chunkIndex >= reader->layout.chunkCount) RaiseError(RE_UNKNOWN);
        reader->decoder->startChunk(reader, state, reader->layout.chunkOffsets[chunkIndex]);
    }
    return reader->decoder->takeRows(state, reader->layout.storedChunkRowBytes, rowCount);
}

}  // namespace

void AssemblePlanes(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t rows = record->bandRowCount;
    // Rows a decoder can lend (uncompressed ones) are converted from its
    // buffer where they lie in it, and go through the plane buffers only where they do not (a band
    // across two chunks, the end of the file).
    const uint8_t* planes[kMaxPlanes] = {};
    for (uint32_t p = 0; p < reader->layout.planeCount; ++p) {
        if (reader->decoder->takeRows != nullptr && reader->changeDepth == nullptr)
            planes[p] = TakePlaneRows(reader, record->bandFirstRow, rows, p);
        if (planes[p] == nullptr) {
            DecodeChunkRows(reader, {kImageRows, p, 0, record->bandFirstRow, rows, reader->planeBuffers[p], 0});
            planes[p] = reader->planeBuffers[p];
        }
    }
    reader->convertSamples(reader, planes, buffer, reader->layout.paddedWidth, rows, 0);
    reader->fixPhotometric(reader, buffer, BandBytes(reader, rows));
}

void AssembleCachedUnits(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t firstRow = record->bandFirstRow;
    const uint32_t rows = record->bandRowCount;
    const UnitRows u = BeginUnitRows(reader, firstRow, rows, &reader->rowCache, 1);
    if (u.start < u.end)
        DecodeChunkRows(reader, {kUnitRows, 0, 0, u.start, u.end - u.start, reader->rowCache + u.offset, 0});
    reader->convertSamples(reader, reader->rowCache, buffer, reader->layout.paddedWidth, rows,
                           firstRow % reader->layout.subsampleV);
    reader->fixPhotometric(reader, buffer, BandBytes(reader, rows));
    EndUnitRows(reader, u);
}

void AssembleSubsampledPlanes(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t firstRow = record->bandFirstRow;
    const uint32_t rows = record->bandRowCount;
    DecodeChunkRows(reader, {kImageRows, 0, 0, firstRow, rows, reader->planeBuffers[0], 0});
    const UnitRows u = BeginUnitRows(reader, firstRow, rows, reader->planeBuffers + 1, reader->layout.planeCount - 1u);
    if (u.start < u.end) {
        for (uint32_t p = 1; p < reader->layout.planeCount; ++p)
            DecodeChunkRows(reader, {kUnitRows, p, 0, u.start, u.end - u.start, reader->planeBuffers[p] + u.offset, 0});
    }
    reader->convertSamples(reader, reader->planeBuffers, buffer, reader->layout.paddedWidth, rows,
                           firstRow % reader->layout.subsampleV);
    reader->fixPhotometric(reader, buffer, BandBytes(reader, rows));
    EndUnitRows(reader, u);
}

void AssembleChunkyAcross(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t rows = record->bandRowCount;
    for (uint32_t c = 0; c < reader->layout.chunksAcross; ++c)
        DecodeChunkRows(reader, {kImageRows, 0, c, record->bandFirstRow, rows,
                                 buffer + c * reader->layout.chunkRowBytes, reader->layout.outputRowBytes});
    reader->fixPhotometric(reader, buffer, BandBytes(reader, rows));
}

void AssemblePlanesAcross(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t rows = record->bandRowCount;
    const uint32_t stride = reader->layout.chunkRowBytes * reader->layout.chunksAcross;
    for (uint32_t c = 0; c < reader->layout.chunksAcross; ++c)
        for (uint32_t p = 0; p < reader->layout.planeCount; ++p)
            DecodeChunkRows(reader, {kImageRows, p, c, record->bandFirstRow, rows,
                                     reader->planeBuffers[p] + c * reader->layout.chunkRowBytes, stride});
    reader->convertSamples(reader, reader->planeBuffers, buffer, reader->layout.paddedWidth, rows, 0);
    reader->fixPhotometric(reader, buffer, BandBytes(reader, rows));
}

void AssembleCachedUnitsAcross(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t firstRow = record->bandFirstRow;
    const uint32_t rows = record->bandRowCount;
    const UnitRows u = BeginUnitRows(reader, firstRow, rows, &reader->rowCache, 1);
    if (u.start < u.end) {
        for (uint32_t c = 0; c < reader->layout.chunksAcross; ++c)
            DecodeChunkRows(reader, {kUnitRows, 0, c, u.start, u.end - u.start,
                                     reader->rowCache + u.offset + c * reader->layout.storedUnitRowBytes,
                                     reader->layout.unitRowBytesAcross});
    }
    reader->convertSamples(reader, reader->rowCache, buffer, reader->layout.paddedWidth, rows,
                           firstRow % reader->layout.subsampleV);
    reader->fixPhotometric(reader, buffer, BandBytes(reader, rows));
    EndUnitRows(reader, u);
}

void AssembleSubsampledPlanesAcross(TiffReader* reader, RDConvRecord* record, uint8_t* buffer) {
    const uint32_t firstRow = record->bandFirstRow;
    const uint32_t rows = record->bandRowCount;
    const UnitRows u = BeginUnitRows(reader, firstRow, rows, reader->planeBuffers + 1, reader->layout.planeCount - 1u);
    const uint32_t lumaStride = reader->layout.chunkRowBytes * reader->layout.chunksAcross;
    const uint32_t chromaStride = reader->layout.unitRowBytes * reader->layout.chunksAcross;
    for (uint32_t c = 0; c < reader->layout.chunksAcross; ++c) {
        DecodeChunkRows(reader, {kImageRows, 0, c, firstRow, rows,
                                 reader->planeBuffers[0] + c * reader->layout.chunkRowBytes, lumaStride});
        if (u.start < u.end) {
            for (uint32_t p = 1; p < reader->layout.planeCount; ++p)
                DecodeChunkRows(reader,
                                {kUnitRows, p, c, u.start, u.end - u.start,
                                 reader->planeBuffers[p] + u.offset + c * reader->layout.unitRowBytes, chromaStride});
        }
    }
    reader->convertSamples(reader, reader->planeBuffers, buffer, reader->layout.paddedWidth, rows,
                           firstRow % reader->layout.subsampleV);
    reader->fixPhotometric(reader, buffer, BandBytes(reader, rows));
    EndUnitRows(reader, u);
}

}  // namespace vt
