// The two readers measured side by side, and the plain read of the file:
// the filter through its exports, band by band, as a host calls it; libtiff
// chunk by chunk (or into one RGBA raster where the filter converts).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "buffer.h"
#include "images.h"

namespace bench {

struct Outcome {
    bool ok = false;
    std::string error;       // why not, when !ok
    uint64_t delivered = 0;  // bytes of rows delivered
    uint32_t bandRows = 0;   // the filter's rows per band
};

// Receives each band the filter delivered, when verifying.
using BandSink = std::function<void(uint32_t firstRow, uint32_t rows, const uint8_t* band, uint32_t rowBytes)>;

// One conversion through the exports: RDReadHeader, RDSetupReading,
// RDReadBand for consecutive bands of bandRows rows, RDCleanUp. The host
// buffer grows to bandRows x rowBytes and is reused by later calls.
Outcome DecodeWithFilter(const std::string& path, Buffer& hostBuffer, const BandSink* sink = nullptr);

// libtiff's decoding of the same file: every strip or tile into a buffer of
// one chunk, or the whole image into an RGBA raster for YCbCr.
// The file is opened with libtiff's defaults (memory-mapped) unless
// mapped is false.
Outcome DecodeWithLibtiff(const std::string& path, Buffer& buffer, RasterBuffer& raster, bool mapped = true);

// The image as the filter should deliver it, decoded by libtiff: rows top to
// bottom, chunky samples, black as 0 for bilevel data. Empty when the
// layout has no exact counterpart (YCbCr, which the filter converts with its
// own colour arithmetic).
bool LibtiffDeliveredImage(const std::string& path, const Case& c, std::vector<uint8_t>& image, std::string& error);

// Where the pixel data of an uncompressed one-plane image starts, and how
// many bytes it has.
bool PixelDataSpan(const std::string& path, uint64_t& offset, uint64_t& bytes);

// read() of the bytes at offset, in pieces of pieceBytes, into buffer.
Outcome PlainRead(const std::string& path, uint64_t offset, uint64_t bytes, uint32_t pieceBytes, Buffer& buffer);

}  // namespace bench
