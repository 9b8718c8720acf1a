// The numbers of the TIFF tags the filter reads or names, and the values of
// the fields it chooses by: one list for every layer that looks at
// directory entries.
#pragma once

#include <cstdint>

namespace vt {

enum : uint16_t {
    kTagNewSubfileType = 254,
    kTagSubfileType = 255,
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagThresholding = 263,
    kTagFillOrder = 266,
    kTagStripOffsets = 273,
    kTagOrientation = 274,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagXResolution = 282,
    kTagYResolution = 283,
    kTagPlanarConfiguration = 284,
    kTagGrayResponseUnit = 290,
    kTagT4Options = 292,
    kTagT6Options = 293,
    kTagResolutionUnit = 296,
    kTagPredictor = 317,
    kTagWhitePoint = 318,
    kTagColorMap = 320,
    kTagTileWidth = 322,
    kTagTileLength = 323,
    kTagTileOffsets = 324,
    kTagCleanFaxData = 327,
    kTagInkSet = 332,
    kTagExtraSamples = 338,
    kTagSampleFormat = 339,
    kTagJpegTables = 347,
    kTagJpegProc = 512,
    kTagJpegInterchangeFormat = 513,
    kTagJpegInterchangeFormatLength = 514,
    kTagYCbCrCoefficients = 529,
    kTagYCbCrSubSampling = 530,
    kTagYCbCrPositioning = 531,
    kTagReferenceBlackWhite = 532,
};

// Compression. A file may hold any 16-bit value; those not named here
// have no row in the codec table.
enum class Compression : uint16_t {
    kNone = 1,
    kCcittRle = 2,  // CCITT Group 3 1D (modified Huffman)
    kCcittT4 = 3,
    kCcittT6 = 4,
    kLzw = 5,
    kJpeg = 6,        // the old style of TIFF 6.0
    kJpegTables = 7,  // JPEG with JPEGTables, as libtiff writes it
    kDeflate = 8,
    kPackBits = 32773,
    kOldDeflate = 32946,  // Deflate, as older writers numbered it
};

// PhotometricInterpretation.
enum : uint16_t {
    kPhotometricWhiteIsZero = 0,
    kPhotometricBlackIsZero = 1,
    kPhotometricRgb = 2,
    kPhotometricPalette = 3,
    kPhotometricMask = 4,  // transparency mask
    kPhotometricCmyk = 5,  // Separated
    kPhotometricYCbCr = 6,
    kPhotometricCieLab = 8,
};

// JPEGProc.
enum : uint16_t { kJpegProcBaseline = 1 };

// PlanarConfiguration.
enum : uint16_t { kPlanarChunky = 1, kPlanarSeparate = 2 };

// FillOrder.
enum : uint16_t { kFillOrderMsbFirst = 1, kFillOrderLsbFirst = 2 };

// Predictor.
enum : uint16_t { kPredictorNone = 1, kPredictorHorizontal = 2 };

// ResolutionUnit; the host records take 0 for a unit not known.
enum : uint16_t {
    kResolutionUnitUnknown = 0,
    kResolutionUnitNone = 1,
    kResolutionUnitInch = 2,
    kResolutionUnitCentimetre = 3,
};

}  // namespace vt
