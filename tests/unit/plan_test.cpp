// The reading plan on hand-filled readers: the strategy and converter chosen
// for each layout, band heights, and the unit-row carry-over of the cached
// strategies, watched through a recording decoder and converter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/blocks.h"
#include "pixels/assemble.h"
#include "pixels/convert.h"
#include "pixels/decoders.h"
#include "pixels/photometric.h"
#include "pixels/plan.h"
#include "pixels/reader.h"
#include "platform/posix/posix_test.h"
#include "raised.h"
#include "tiff/tags.h"

namespace vt {
namespace {

using test::Raised;

// The fields the choices look at, for one layout.
struct Layout {
    // Printed with each failed expectation, since all layouts run in one loop.
    const char* name;
    uint16_t planeCount;
    uint32_t chunksAcross;
    // Matters through the strategy: the uncompressed grey strips at {100, 140} or one offset are
    // read as a whole run, while the same shape in PackBits goes to kChunky and is decoded strip
    // by strip.
    Compression compression;
    uint32_t subsampled;
    uint16_t photometric;
    // Compared with outputPixelBits this tells whether a chunky image needs conversion. In the
    // table, 24 stored and 24 delivered bits without subsampling give kUnexpected, while 32
    // against 24 (an extra sample, or CMYK) gives a cached strategy with a real converter.
    uint16_t storedPlaneUnitBits;
    uint16_t outputPixelBits;
    // The number of entries also becomes chunksDown, so a one-entry list describes an image with a
    // single chunk row.
    std::vector<uint32_t> offsets;  // plane 0, one chunk across
    ReadStrategy strategy;
    // kUnexpected marks the layouts whose decoded bytes are already the delivered ones, so that no
    // sample converter has a part in them.
    SampleConverter converter;
};

// Fills in just the fields listed in Layout, runs both choices and compares three results:
// strategy, converter and band function. A chunk holds 4 * 10 = 40 bytes, so offsets 100, 140, 180
// touch each other and make one run, while 181 leaves a gap of one byte and descending offsets
// break the order; both of those must fall back to one run per chunk.
TEST(Plan, StrategyAndConverterForEachLayout) {
    // Chunks of 4 rows of 10 bytes.
    // clang-format off
    const Layout layouts[] = {
        {"grey, one strip", 1, 1, Compression::kNone, 0, kPhotometricBlackIsZero, 8, 8, {100},
         ReadStrategy::kWholeRun, SampleConverter::kUnexpected},
        {"grey, strips back to back", 1, 1, Compression::kNone, 0, kPhotometricBlackIsZero, 8, 8, {100, 140, 180},
         ReadStrategy::kWholeRun, SampleConverter::kUnexpected},
        {"grey, a byte between strips", 1, 1, Compression::kNone, 0, kPhotometricBlackIsZero, 8, 8, {100, 140, 181},
         ReadStrategy::kChunkRuns, SampleConverter::kUnexpected},
        {"grey, strips out of order", 1, 1, Compression::kNone, 0, kPhotometricBlackIsZero, 8, 8, {180, 140, 100},
         ReadStrategy::kChunkRuns, SampleConverter::kUnexpected},
        {"RGB uncompressed strips", 1, 1, Compression::kNone, 0, kPhotometricRgb, 24, 24, {100, 140},
         ReadStrategy::kWholeRun, SampleConverter::kUnexpected},
        {"grey PackBits strips", 1, 1, Compression::kPackBits, 0, kPhotometricBlackIsZero, 8, 8, {100, 140},
         ReadStrategy::kChunky, SampleConverter::kUnexpected},
        {"YCbCr 1x1 chunky PackBits", 1, 1, Compression::kPackBits, 0, kPhotometricYCbCr, 24, 24, {100},
         ReadStrategy::kChunky, SampleConverter::kUnexpected},
        {"RGB planes", 3, 1, Compression::kNone, 0, kPhotometricRgb, 8, 24, {100},
         ReadStrategy::kPlanes, SampleConverter::kInterleavePlanes},
        {"CMYK planes", 4, 1, Compression::kPackBits, 0, kPhotometricCmyk, 8, 24, {100},
         ReadStrategy::kPlanes, SampleConverter::kPlanarCmykToRgb},
        {"RGB with alpha", 1, 1, Compression::kNone, 0, kPhotometricRgb, 32, 24, {100},
         ReadStrategy::kCachedUnits, SampleConverter::kCopyColourSkipExtra},
        {"CMYK chunky", 1, 1, Compression::kNone, 0, kPhotometricCmyk, 32, 24, {100},
         ReadStrategy::kCachedUnits, SampleConverter::kChunkyCmykToRgb},
        {"YCbCr 2x2 chunky", 1, 1, Compression::kNone, 1, kPhotometricYCbCr, 24, 24, {100},
         ReadStrategy::kCachedUnits, SampleConverter::kExpandChunkyYCbCr},
        {"YCbCr 1x1 chunky with alpha", 1, 1, Compression::kNone, 0, kPhotometricYCbCr, 32, 24, {100},
         ReadStrategy::kCachedUnits, SampleConverter::kCopyColourSkipExtra},
        {"Lab with alpha", 1, 1, Compression::kNone, 0, kPhotometricCieLab, 32, 24, {100},
         ReadStrategy::kCachedUnits, SampleConverter::kCopyColourSkipExtra},
        {"grey with alpha", 1, 1, Compression::kNone, 0, kPhotometricBlackIsZero, 16, 8, {100},
         ReadStrategy::kCachedUnits, SampleConverter::kExtractFirstSample},
        {"palette with alpha", 1, 1, Compression::kPackBits, 0, kPhotometricPalette, 16, 8, {100},
         ReadStrategy::kCachedUnits, SampleConverter::kExtractFirstSample},
        {"YCbCr 2x2 planes", 3, 1, Compression::kNone, 1, kPhotometricYCbCr, 8, 24, {100},
         ReadStrategy::kSubsampledPlanes, SampleConverter::kExpandPlanarYCbCr},
        {"grey tiles across", 1, 3, Compression::kNone, 0, kPhotometricBlackIsZero, 8, 8, {100},
         ReadStrategy::kChunkyAcross, SampleConverter::kUnexpected},
        {"RGB plane tiles across", 3, 2, Compression::kNone, 0, kPhotometricRgb, 8, 24, {100},
         ReadStrategy::kPlanesAcross, SampleConverter::kInterleavePlanes},
        {"CMYK plane tiles across", 4, 2, Compression::kNone, 0, kPhotometricCmyk, 8, 24, {100},
         ReadStrategy::kPlanesAcross, SampleConverter::kPlanarCmykToRgb},
        {"RGB with alpha tiles across", 1, 2, Compression::kPackBits, 0, kPhotometricRgb, 32, 24, {100},
         ReadStrategy::kCachedUnitsAcross, SampleConverter::kCopyColourSkipExtra},
        {"YCbCr 2x2 chunky tiles across", 1, 2, Compression::kNone, 1, kPhotometricYCbCr, 24, 24, {100},
         ReadStrategy::kCachedUnitsAcross, SampleConverter::kExpandChunkyYCbCr},
        {"YCbCr 4x2 plane tiles across", 3, 2, Compression::kPackBits, 1, kPhotometricYCbCr, 8, 24, {100},
         ReadStrategy::kSubsampledPlanesAcross, SampleConverter::kExpandPlanarYCbCr},
        // Separate planes with one colour sample: only the colour plane is
        // decoded, and its pixels are already the delivered ones.
        {"grey plane with alpha plane", 1, 1, Compression::kNone, 0, kPhotometricBlackIsZero, 8, 8, {100, 140},
         ReadStrategy::kWholeRun, SampleConverter::kUnexpected},
        {"grey plane with alpha plane, PackBits", 1, 1, Compression::kPackBits, 0, kPhotometricBlackIsZero, 8, 8, {100},
         ReadStrategy::kChunky, SampleConverter::kUnexpected},
        {"grey plane with alpha plane, tiles across", 1, 2, Compression::kNone, 0, kPhotometricBlackIsZero, 8, 8, {100},
         ReadStrategy::kChunkyAcross, SampleConverter::kUnexpected},
    };
    // clang-format on
    for (const Layout& l : layouts) {
        TiffReader r{};
        r.layout.planeCount = l.planeCount;
        r.layout.chunksAcross = l.chunksAcross;
        r.layout.compression = l.compression;
        r.layout.subsampled = l.subsampled;
        r.layout.photometric = l.photometric;
        r.layout.storedPlaneUnitBits = l.storedPlaneUnitBits;
        r.layout.outputPixelBits = l.outputPixelBits;
        r.layout.chunkLength = 4;
        r.layout.chunkRowBytes = 10;
        r.layout.chunksDown = static_cast<uint32_t>(l.offsets.size());
        // The table is const and chunkOffsets is a pointer to mutable values, so the reader gets a
        // copy. It is declared inside the loop body and outlives both choices that read through
        // it.
        std::vector<uint32_t> offsets = l.offsets;
        r.layout.chunkOffsets = offsets.data();
        // Both choices work on the same reader, so the strategy is already stored in it when the
        // converter is chosen. Keep this order.
        ChooseReadStrategy(&r);
        ChooseSampleConverter(&r);
        EXPECT_EQ(r.readStrategy, l.strategy) << l.name;
        EXPECT_EQ(r.sampleConverter, l.converter) << l.name;
        // Indexed by the numeric value of ReadStrategy, so the entries must stand in the order of
        // the enumerators. Adding or moving a strategy means changing this table and the one in
        // CachedImage together.
        const ReadBandFn assemblers[10] = {ReadWholeRun,
                                           ReadChunkRuns,
                                           AssembleChunky,
                                           AssemblePlanes,
                                           AssembleCachedUnits,
                                           AssembleSubsampledPlanes,
                                           AssembleChunkyAcross,
                                           AssemblePlanesAcross,
                                           AssembleCachedUnitsAcross,
                                           AssembleSubsampledPlanesAcross};
        EXPECT_EQ(r.readBand, assemblers[static_cast<uint16_t>(l.strategy)]) << l.name;
    }
}

// The expected heights equal 32512 divided by the widest row the strategy holds, rounded down, but
// at least 1 and at most the image length. RGB with alpha shows that the stored row counts as well
// as the output: 32512 / 4000 gives 8, where the 3000 output bytes alone would give 10. The
// 13-byte bilevel row would allow thousands of rows and is cut to the 5 there are.
TEST(Plan, BandRows) {
    struct Case {
        const char* name;
        uint16_t imageLength;
        uint16_t planeCount;
        ReadStrategy strategy;
        // Row sizes of a single chunk column, except outputRowBytes, which spans the image. The
        // case with 8000-byte plane rows and 2 columns expects 2 rows because 32512 / (2 * 8000)
        // is just above 2; one column alone would give 4.
        uint32_t chunksAcross, chunkRowBytes, storedUnitRowBytes, outputRowBytes;
        uint32_t bandRows;
    } cases[] = {
        {"RGB 1000 wide", 1000, 1, ReadStrategy::kChunky, 1, 3000, 3000, 3000, 10},
        {"RGB with alpha 1000 wide", 1000, 1, ReadStrategy::kCachedUnits, 1, 4000, 4000, 3000, 8},
        {"bilevel 100 x 5", 5, 1, ReadStrategy::kWholeRun, 1, 13, 13, 13, 5},
        {"RGB row above 32512 bytes", 1000, 1, ReadStrategy::kChunky, 1, 32514, 32514, 32514, 1},
        {"RGB row of exactly 32512 bytes", 1000, 1, ReadStrategy::kChunky, 1, 32512, 32512, 32512, 1},
        {"YCbCr 2x2 chunky 1200 wide", 1000, 1, ReadStrategy::kCachedUnits, 1, 3600, 3600, 3600, 9},
        {"RGB planes 1000 wide in 4 tiles", 1000, 3, ReadStrategy::kPlanesAcross, 4, 250, 250, 3000, 10},
        {"grey planes with big plane rows", 1000, 3, ReadStrategy::kPlanes, 2, 8000, 8000, 3000, 2},
        {"grey tiles wider than the row cache", 1000, 1, ReadStrategy::kChunkyAcross, 2, 100, 100, 200, 162},
    };
    // A zeroed reader per case keeps the fields of one case from reaching the next; fields not set
    // here stay zero.
    for (const Case& c : cases) {
        TiffReader r{};
        r.layout.imageLength = c.imageLength;
        r.layout.planeCount = c.planeCount;
        r.readStrategy = c.strategy;
        r.layout.chunksAcross = c.chunksAcross;
        r.layout.chunkRowBytes = c.chunkRowBytes;
        r.layout.storedUnitRowBytes = c.storedUnitRowBytes;
        r.layout.outputRowBytes = c.outputRowBytes;
        ComputeBandRows(&r);
        EXPECT_EQ(r.bandRows, c.bandRows) << c.name;
    }
}

// ---- A recording decoder and converter ------------------------------------

// Every decoded row carries the chunk it came from (its offset, which the
// tests set to the chunk index) and its row in that chunk.
struct FakeState {
    uint32_t plane;
    // Copied from the offset given to FakeStart. CachedImage sets each offset to its own chunk
    // index, which is what makes this a chunk number.
    uint32_t chunk;
    // Row the next FakeDecode call will deliver, counted from the start of the chunk; FakeStart
    // puts it back to 0.
    uint32_t row;
    // Set by FakeStart and asserted by FakeDecode, so that decoding before a chunk was started
    // fails the test.
    bool started;
};

// One global instance collects what the fakes see, because the decoder and converter are plain
// function pointers with no place for a test object. The CachedImage constructor clears it, so it
// describes the image built last and two images must not be observed at the same time.
struct Recorder {
    std::vector<uint32_t> started;  // chunk indexes, in order
    // Counts rows of every plane and chunk column together, luma included, so expected totals have
    // to add these up.
    uint32_t rowsDecoded = 0;
    uint32_t created = 0;
    struct Band {
        // Lines of the first unit row that lie above the band: with V 2, a band starting at row 9
        // has phase 1 because unit row 4 starts at row 8.
        uint32_t phase;
        uint32_t rows;
        std::vector<std::vector<uint32_t>> cacheRows;  // per cache buffer: chunk * 256 + row of each unit row
    };
    std::vector<Band> bands;
} recorder;

// The count goes up before the block is requested, so a state whose allocation fails is counted
// too. The expected numbers in the failed set-up test depend on this order.
void* FakeCreate(TiffReader*) {
    ++recorder.created;
    return AllocBlock(sizeof(FakeState));
}
void FakeStart(TiffReader*, void* state, uint32_t offset) {
    auto* s = static_cast<FakeState*>(state);
    s->chunk = offset;
    s->row = 0;
    s->started = true;
    recorder.started.push_back(offset);
}
// Tags the row with its chunk and row number in the first two bytes, which RecordCache reads back.
// Each tag is one byte, so chunk indexes and rows per chunk must stay below 256. Two bytes is also
// the smallest row used here, the chroma row of a planar image. The 0xCC fill gives the remaining
// bytes a known value.
void FakeDecode(TiffReader*, void* state, uint8_t* destination, uint32_t, uint32_t rowBytes) {
    auto* s = static_cast<FakeState*>(state);
    ASSERT_TRUE(s->started);
    ASSERT_GE(rowBytes, 2u);
    std::memset(destination, 0xCC, rowBytes);
    destination[0] = static_cast<uint8_t>(s->chunk);
    destination[1] = static_cast<uint8_t>(s->row);
    ++s->row;
    ++recorder.rowsDecoded;
}
// Returns the block taken by FakeCreate; the live block count in the failed set-up test includes
// these.
void FakeDestroy(TiffReader*, void* state) {
    FreeBlock(state);
}

// The unit rows a band's conversion sees: in the row cache or the chroma
// planes, every chunk column of each row.
void RecordCache(TiffReader* r, const void* source, uint8_t*, uint32_t, uint32_t rows, uint32_t phase) {
    Recorder::Band band{phase, rows, {}};
    const uint32_t v = r->layout.subsampleV;
    // Unit rows touched by the band, counting a partly covered one at either end. With V 2, phase
    // 1 and 9 rows this is (1 + 9 - 1) / 2 + 1 = 5; dividing the rows alone would give 4 and miss
    // the last one.
    const uint32_t unitRows = (phase + rows - 1) / v + 1;
    std::vector<const uint8_t*> buffers;
    uint32_t columnBytes;
    // The source argument has two meanings: for a chunky image it is the row cache itself, for
    // planes it is an array of plane pointers. Mixing them up would read pointers as pixels.
    if (r->layout.planeCount == 1) {
        buffers.push_back(static_cast<const uint8_t*>(source));
        columnBytes = r->layout.storedUnitRowBytes;
    } else {
        auto planes = static_cast<uint8_t* const*>(source);
        // Starts at plane 1 because plane 0 holds luma at full height, not unit rows; its decoding
        // shows only in rowsDecoded.
        for (uint32_t p = 1; p < r->layout.planeCount; ++p) buffers.push_back(planes[p]);
        columnBytes = r->layout.unitRowBytes;
    }
    for (const uint8_t* b : buffers) {
        std::vector<uint32_t> seen;
        for (uint32_t k = 0; k < unitRows; ++k)
            for (uint32_t c = 0; c < r->layout.chunksAcross; ++c) {
                // Unit rows lie unitRowBytesAcross apart and columns columnBytes apart within a
                // row. With two chunky columns of 12 bytes, unit row 1 of column 1 is at 24 + 12 =
                // 36.
                const uint8_t* at = b + k * r->layout.unitRowBytesAcross + c * columnBytes;
                seen.push_back(at[0] * 256u + at[1]);
            }
        band.cacheRows.push_back(seen);
    }
    recorder.bands.push_back(band);
}

// A reader for subsampled YCbCr chunky (ReadStrategy::kCachedUnits and
// ReadStrategy::kCachedUnitsAcross) or in planes (ReadStrategy::kSubsampledPlanes and
// ReadStrategy::kSubsampledPlanesAcross), in chunks of `unitsPerChunk` unit rows, already planned.
struct CachedImage {
    TiffReader reader{};
    RDConvRecord record{};
    // The reader keeps a pointer to this table, so a test can replace an entry after set-up and
    // the next band uses the new one.
    StripDecoder ops{};

    // Fills the layout by hand in place of the planning step, then runs SetupReading unless setUp
    // is false, which lets a test make the set-up itself fail.
    CachedImage(ReadStrategy strategy, uint16_t v, uint32_t across, uint32_t unitsPerChunk, uint16_t length,
                uint32_t bandRows, bool setUp = true) {
        TiffReader& r = reader;
        r.readStrategy = strategy;
        const bool planes = strategy == ReadStrategy::kSubsampledPlanes ||
                            strategy == ReadStrategy::kSubsampledPlanesAcross;
        r.layout.planeCount = planes ? 3 : 1;
        r.layout.subsampled = 1;
        r.layout.subsampleH = 2;
        r.layout.subsampleV = v;
        r.layout.imageLength = length;
        r.layout.chunksAcross = across;
        r.layout.chunkWidth = 4;
        // Lengths exist in two scales, pixel rows here and unit rows in unitChunkLength, and
        // differ by the factor V. Three unit rows at V 2 are 6 pixel rows.
        r.layout.chunkLength = unitsPerChunk * v;
        r.layout.unitChunkWidth = 2;
        r.layout.unitChunkLength = unitsPerChunk;
        // Rounds up so that a short last chunk counts: 10 rows in chunks of 3 give (10 + 2) / 3 =
        // 4.
        r.layout.chunksDown = (length + r.layout.chunkLength - 1) / r.layout.chunkLength;
        r.layout.chunksPerPlane = r.layout.chunksDown * across;
        r.layout.chunkCount = r.layout.planeCount * r.layout.chunksPerPlane;
        if (planes) {
            // A luma row has 4 samples and a chroma row half as many because subsampleH is 2,
            // hence separate sizes for chunk rows and unit rows.
            r.layout.storedChunkRowBytes = r.layout.chunkRowBytes = 4;
            r.layout.unitRowBytes = r.layout.storedUnitRowBytes = 2;
        } else {
            // The same 12 bytes serve every V in the tests, as FakeDecode needs only two of them
            // for its tags.
            r.layout.storedChunkRowBytes = r.layout.chunkRowBytes = 12;
            r.layout.unitRowBytes = r.layout.storedUnitRowBytes = 12;
        }
        r.layout.unitRowBytesAcross = r.layout.storedUnitRowBytes * across;
        r.layout.outputRowBytes = 12 * across;
        // Given directly and not computed, so that bands can be small enough to end in the middle
        // of unit rows.
        r.bandRows = bandRows;
        // Must come from AllocBlock, because the destructor hands the reader to
        // ReleaseReaderBlocks, and the live block count has to return to its starting value
        // afterwards.
        r.layout.chunkOffsets = static_cast<uint32_t*>(AllocBlock(4 * r.layout.chunkCount));
        // Offset equals index, running through plane 0 first and then the others. This is what
        // lets a decoded row name its chunk.
        for (uint32_t i = 0; i < r.layout.chunkCount; ++i) r.layout.chunkOffsets[i] = i;
        // Indexed by strategy value like the table above. The null entries are strategies this
        // image does not support; passing one of them would leave readBand null.
        const ReadBandFn assemblers[10] = {nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           AssembleCachedUnits,
                                           AssembleSubsampledPlanes,
                                           nullptr,
                                           nullptr,
                                           AssembleCachedUnitsAcross,
                                           AssembleSubsampledPlanesAcross};
        r.readBand = assemblers[static_cast<uint16_t>(strategy)];
        ops = {FakeCreate, FakeStart, FakeDecode, FakeDestroy, nullptr, nullptr};
        r.decoder = &ops;
        r.convertSamples = RecordCache;
        r.fixPhotometric = FixNone;
        // The fields were filled by hand, so the state is set by hand too; with a zeroed state
        // SetupReading refuses, as the last block of ReadingCallsOutOfTurnAreRefused shows.
        r.planState = kPlanPlanned;
        record.reader = &reader;
        // Cleared before SetupReading, since the decoder states are created and counted there.
        recorder = Recorder{};
        if (setUp) SetupReading(&record);
    }
    // Runs whether set-up finished, failed half way or was not tried, and then also frees the
    // offsets taken in the constructor.
    ~CachedImage() { ReleaseReaderBlocks(&reader); }

    // Reads one band into a throwaway buffer and returns the error raised, or 0 if there was none.
    // The interesting results are in the recorder.
    int32_t Band(uint32_t first, uint32_t rows) {
        record.bandFirstRow = first;
        record.bandRowCount = rows;
        std::vector<uint8_t> out(size_t(rows) * reader.layout.outputRowBytes);
        return Raised([&] { ReadBand(&record, out.data()); });
    }
};

// Reads whole images band by band with each cached strategy and checks both sides of the
// carry-over: the conversion finds all unit rows the band touches, yet the decode total shows no
// row decoded twice. With V 2 and bands of 3, rows 0 to 2 need unit rows 0 and 1, and rows 3 to 5
// need 1 and 2, so unit row 1 must survive from the first band to the second.
TEST(CarryOver, EveryUnitRowIsDecodedOnceAndSeenByEveryBandThatTouchesIt) {
    struct Case {
        uint16_t v;
        uint32_t unitsPerChunk;
        uint16_t length;
        uint32_t bandRows;
    } cases[] = {
        {2, 3, 12, 3},                                // bands end inside unit rows: phase 0, 1, 0, 1
        {2, 3, 12, 1},                                // every second band decodes nothing
        {2, 2, 16, 4},                                // bands end on unit rows: nothing carried
        {4, 2, 24, 3},                                // phases 0, 3, 2, 1
        {4, 1, 16, 1}, {4, 3, 24, 5}, {1, 3, 10, 3},  // no vertical subsampling: the cache only stages
        {1, 2, 5, 1},
    };
    for (ReadStrategy strategy : {ReadStrategy::kCachedUnits, ReadStrategy::kSubsampledPlanes,
                                  ReadStrategy::kCachedUnitsAcross, ReadStrategy::kSubsampledPlanesAcross}) {
        for (const Case& c : cases) {
            // Relies on both cached strategies for several columns having higher enumerator values
            // than the two for one column.
            const uint32_t across = strategy >= ReadStrategy::kCachedUnitsAcross ? 2 : 1;
            SCOPED_TRACE(testing::Message() << "strategy " << static_cast<unsigned>(strategy) << " V " << c.v
                                            << " units/chunk " << c.unitsPerChunk << " bandRows " << c.bandRows);
            CachedImage image(strategy, c.v, across, c.unitsPerChunk, c.length, c.bandRows);
            const uint32_t planes = image.reader.layout.planeCount;
            // One decoder state per plane and chunk column, reused for the chunks further down:
            // planar with two columns needs 6, however tall the image is.
            EXPECT_EQ(recorder.created, planes * across);
            for (uint32_t first = 0; first < c.length; first += c.bandRows) {
                // The last band takes what is left: 10 rows in bands of 3 end with a band of 1.
                const uint32_t rows = std::min<uint32_t>(c.bandRows, c.length - first);
                ASSERT_EQ(image.Band(first, rows), 0);
                const Recorder::Band& band = recorder.bands.back();
                EXPECT_EQ(band.phase, first % c.v);
                EXPECT_EQ(band.rows, rows);
                // The cache holds the unit rows of the band in order, each
                // chunk column at its place.
                const uint32_t firstUnit = first / c.v;
                // One past the last unit row touched. For rows 3 to 5 at V 2, firstUnit is 1 and
                // endUnit is 5 / 2 + 1 = 3.
                const uint32_t endUnit = (first + rows - 1) / c.v + 1;
                ASSERT_EQ(band.cacheRows.size(), planes == 1 ? 1u : 2u);
                for (uint32_t b = 0; b < band.cacheRows.size(); ++b) {
                    std::vector<uint32_t> expected;
                    // The recorded buffers of a planar image leave out luma, so buffer 0 belongs
                    // to plane 1.
                    const uint32_t plane = planes == 1 ? 0 : b + 1;
                    for (uint32_t u = firstUnit; u < endUnit; ++u)
                        for (uint32_t col = 0; col < across; ++col) {
                            // Chunks are numbered plane by plane, then row by row. With V 2, 3
                            // unit rows per chunk, 12 rows and 2 columns there are 4 chunks per
                            // plane, so plane 2, unit row 4, column 1 is chunk 8 + 2 + 1 = 11, row
                            // 1.
                            const uint32_t chunk = image.reader.layout.chunksPerPlane * plane +
                                                   (u / c.unitsPerChunk) * across + col;
                            expected.push_back(chunk * 256 + u % c.unitsPerChunk);
                        }
                    EXPECT_EQ(band.cacheRows[b], expected) << "band at " << first;
                }
            }
            // Each unit row decoded once per chroma plane and column, each
            // luma row once; every chunk started once.
            const uint32_t units = c.length / c.v;
            const uint32_t lumaRows = planes == 1 ? 0 : c.length;
            const uint32_t chromaPlanes = planes == 1 ? 1 : 2;
            // For 12 rows at V 2 in planes with two columns: 6 unit rows in 2 chroma planes plus
            // 12 luma rows is 24, times 2 columns is 48. A carried row decoded again would raise
            // the total.
            EXPECT_EQ(recorder.rowsDecoded, (units * chromaPlanes + lumaRows) * across);
            EXPECT_EQ(recorder.started.size(), image.reader.layout.chunkCount);
        }
    }
}

TEST(CarryOver, SecondBandOfTwoByTwoCopiesTheSharedUnitRowToTheFront) {
    // Bands of 9 rows over 2 x 2 units: the second band starts on the
    // second line of unit row 4, decoded by the first band.
    CachedImage image(ReadStrategy::kCachedUnits, 2, 1, 20, 40, 9);
    ASSERT_EQ(image.Band(0, 9), 0);
    EXPECT_EQ(recorder.rowsDecoded, 5u);  // unit rows 0 to 4
    // The cached range is half open and counted in unit rows of the image: 0 up to, not including,
    // 5.
    EXPECT_EQ(image.reader.cachedFirstRow, 0u);
    EXPECT_EQ(image.reader.cachedEndRow, 5u);
    ASSERT_EQ(image.Band(9, 9), 0);
    // Rows 9 to 17 touch unit rows 4 to 8, five in all, but only four are new: 5 + 4 = 9.
    EXPECT_EQ(recorder.rowsDecoded, 9u);  // unit rows 5 to 8
    EXPECT_EQ(recorder.bands.back().phase, 1u);
    EXPECT_EQ(recorder.bands.back().cacheRows[0], (std::vector<uint32_t>{4, 5, 6, 7, 8}));
    ASSERT_EQ(image.Band(18, 9), 0);
    // Row 18 is the first line of unit row 9, which the previous band did not reach, so nothing is
    // carried and five rows are decoded.
    EXPECT_EQ(recorder.rowsDecoded, 14u);  // unit rows 9 to 13, from the front
    EXPECT_EQ(recorder.bands.back().phase, 0u);
    EXPECT_EQ(recorder.bands.back().cacheRows[0], (std::vector<uint32_t>{9, 10, 11, 12, 13}));
}

// Bands must start at row 0, follow each other without gap or overlap, and have between 1 and
// bandRows rows. Valid bands are mixed in with the refused ones to show that a refusal does not
// move the position.
TEST(BandRule, BandsOutOfTurnAreRefusedWithoutTouchingAnything) {
    CachedImage image(ReadStrategy::kCachedUnits, 2, 1, 3, 12, 3);
    // Checks that a refused call decoded nothing, converted nothing and left the output as it was,
    // then returns the error code for the caller to compare.
    auto refused = [&](uint32_t first, uint32_t rows) -> int32_t {
        const uint32_t decoded = recorder.rowsDecoded;
        const size_t bands = recorder.bands.size();
        // Filled with a pattern so that a write would show, and larger than the requested bands
        // need.
        std::vector<uint8_t> out(64 * 24, 0x5A);
        // Sets the record directly because Band() would use a buffer of its own that could not be
        // inspected.
        image.record.bandFirstRow = first;
        image.record.bandRowCount = rows;
        int32_t rc = Raised([&] { ReadBand(&image.record, out.data()); });
        EXPECT_EQ(recorder.rowsDecoded, decoded);
        EXPECT_EQ(recorder.bands.size(), bands);
        for (uint8_t b : out) EXPECT_EQ(b, 0x5A);
        return rc;
    };
    EXPECT_EQ(refused(1, 2), RE_UNKNOWN);  // not at row 0 first
    EXPECT_EQ(refused(0, 0), RE_UNKNOWN);  // no rows
    EXPECT_EQ(refused(0, 4), RE_UNKNOWN);  // more than bandRows
    EXPECT_EQ(image.Band(0, 3), 0);
    EXPECT_EQ(refused(0, 3), RE_UNKNOWN);  // repeated
    EXPECT_EQ(refused(4, 3), RE_UNKNOWN);  // a row skipped
    EXPECT_EQ(refused(2, 3), RE_UNKNOWN);  // overlapping
    EXPECT_EQ(image.Band(3, 3), 0);        // a refusal leaves the conversion as it was
    EXPECT_EQ(image.Band(6, 3), 0);
    // A band may be shorter than bandRows before the end too, as long as the next one starts where
    // it stopped, here at row 11.
    EXPECT_EQ(image.Band(9, 2), 0);
    // Row 11 is the one due, so the start is right and only the length is wrong: 11 + 3 passes the
    // 12 rows.
    EXPECT_EQ(refused(11, 3), RE_UNKNOWN);  // past the image
    EXPECT_EQ(image.Band(11, 1), 0);
    EXPECT_EQ(refused(12, 1), RE_UNKNOWN);  // after the last row
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, an end that would look as if it lay inside the image.
    EXPECT_EQ(refused(0xFFFFFFFFu, 2), RE_UNKNOWN);
}

// Walks through the states in which a call comes too early, twice, or after a failure, and expects
// RE_UNKNOWN for each of these.
TEST(BandRule, ReadingCallsOutOfTurnAreRefused) {
    RDConvRecord record{};
    uint8_t buffer[16];
    EXPECT_EQ(Raised([&] { SetupReading(&record); }), RE_UNKNOWN);  // no reader
    EXPECT_EQ(Raised([&] { ReadBand(&record, buffer); }), RE_UNKNOWN);
    {
        CachedImage image(ReadStrategy::kCachedUnits, 2, 1, 3, 12, 3);
        EXPECT_EQ(Raised([&] { SetupReading(&image.record); }), RE_UNKNOWN);  // set up twice
        // Still the single state from the constructor's set-up: the refused second one created
        // nothing.
        EXPECT_EQ(recorder.created, 1u);
    }
    {
        // A band whose decoding fails leaves only the clean-up.
        CachedImage image(ReadStrategy::kCachedUnits, 2, 1, 3, 12, 3);
        // Takes effect at once because the reader points at image.ops. The error raised in the
        // decoder must come out of ReadBand unchanged.
        image.ops.decodeRows = [](TiffReader*, void*, uint8_t*, uint32_t, uint32_t) { RaiseError(RE_EOF); };
        EXPECT_EQ(image.Band(0, 3), RE_EOF);
        image.ops.decodeRows = FakeDecode;
        // The working decoder is back, yet both the same band and the one after it are refused: a
        // failed decode ends the conversion and cannot be retried.
        EXPECT_EQ(image.Band(0, 3), RE_UNKNOWN);
        EXPECT_EQ(image.Band(3, 3), RE_UNKNOWN);
    }
    {
        TiffReader reader{};  // header not read
        record.reader = &reader;
        EXPECT_EQ(Raised([&] { SetupReading(&record); }), RE_UNKNOWN);
        EXPECT_EQ(Raised([&] { ReadBand(&record, buffer); }), RE_UNKNOWN);
        // Being planned is not enough for ReadBand; SetupReading has to have run as well.
        reader.planState = kPlanPlanned;  // planned, not set up
        EXPECT_EQ(Raised([&] { ReadBand(&record, buffer); }), RE_UNKNOWN);
    }
}

// Separate planes of one chunk column, three rows of 6 bytes, read through
// a decoder whose states are plane numbers: decodeRows writes the plane
// number into each byte, takeRows (where the decoder has it) lends the
// rows of a static buffer, or none when the plane is 1.
struct LendingImage {
    // The tests call AssemblePlanes on this reader directly, without SetupReading, so the
    // constructor supplies the buffers and states that set-up would otherwise provide.
    TiffReader reader{};
    RDConvRecord record{};
    uint32_t offsets[3] = {100, 200, 300};
    // One buffer per plane of 3 rows * 6 bytes. They are members, so nothing here needs releasing.
    uint8_t buffers[3][18] = {};
    // Plane numbers disguised as pointers, plane 0 being null. They are compared or converted back
    // to integers and must not be dereferenced.
    void* states[3] = {nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(2)};
    // Static, like the two members below, because lambdas without captures serve as the decoder
    // and converter functions and have no image to reach. Their contents are shared between
    // images.
    static inline uint8_t lent[18];
    // The three plane pointers last handed to the conversion; comparing them with buffers and lent
    // tells where each plane came from.
    static inline const void* seen[3];
    static inline uint32_t decodedRows;
    StripDecoder ops{};

    LendingImage() {
        ImageLayout& l = reader.layout;
        l.planeCount = 3;
        l.chunkWidth = l.paddedWidth = 6;
        l.chunkLength = 3;
        l.chunksAcross = 1;
        l.chunksPerPlane = 1;
        l.chunkCount = 3;
        l.storedChunkRowBytes = l.chunkRowBytes = 6;
        l.outputRowBytes = 18;
        l.chunkOffsets = offsets;
        for (uint32_t p = 0; p < 3; ++p) reader.planeBuffers[p] = buffers[p];
        reader.decoderStates = states;
        ops.startChunk = [](TiffReader*, void*, uint32_t) {};
        // Fills the row with the state value, so the bytes of plane 2 are all 2, and counts one
        // decoded row per call.
        ops.decodeRows = [](TiffReader*, void* state, uint8_t* destination, uint32_t, uint32_t rowBytes) {
            std::memset(destination, static_cast<int>(reinterpret_cast<uintptr_t>(state)), rowBytes);
            ++decodedRows;
        };
        reader.decoder = &ops;
        reader.convertSamples = [](TiffReader*, const void* source, uint8_t*, uint32_t, uint32_t, uint32_t) {
            // Copies the pointers themselves, not the pixels behind them.
            std::memcpy(seen, source, sizeof seen);
        };
        reader.fixPhotometric = FixNone;
        record.bandFirstRow = 0;
        record.bandRowCount = 3;
        // The counter is static and would otherwise carry over from the previous image.
        decodedRows = 0;
    }
};

// Shows that the presence of takeRows, not the compression value, decides whether rows are
// borrowed: an uncompressed reader without it decodes, and an LZW reader with it borrows. The last
// part then checks which real decoders offer it.
TEST(Plan, PlanesComeFromLentRowsWhereTheDecoderLendsThem) {
    // Three rows of 18 output bytes; the fake conversion leaves them untouched.
    std::vector<uint8_t> band(54);
    {
        // A decoder without the capability decodes every plane into its
        // buffer, whatever the compression.
        LendingImage image;
        image.reader.layout.compression = Compression::kNone;
        AssemblePlanes(&image.reader, &image.record, band.data());
        // Three planes of three rows, one decode call per row.
        EXPECT_EQ(LendingImage::decodedRows, 9u);
        for (uint32_t p = 0; p < 3; ++p) {
            EXPECT_EQ(LendingImage::seen[p], image.buffers[p]);
            // The last byte of the last row, so the whole plane buffer was reached with its own
            // state.
            EXPECT_EQ(image.buffers[p][17], p);
        }
    }
    {
        // One that lends rows is asked for each plane; a plane it cannot
        // lend is decoded as usual.
        LendingImage image;
        image.reader.layout.compression = Compression::kLzw;
        image.ops.takeRows = [](void* state, uint32_t rowBytes, uint32_t rowCount) -> const uint8_t* {
            EXPECT_EQ(rowBytes * rowCount, 18u);
            // Null for plane 1 means that these rows cannot be lent, which must lead to decoding
            // and not to an error.
            return state == reinterpret_cast<void*>(1) ? nullptr : LendingImage::lent;
        };
        AssemblePlanes(&image.reader, &image.record, band.data());
        // Only the three rows of plane 1 were decoded.
        EXPECT_EQ(LendingImage::decodedRows, 3u);
        // The conversion gets the lent address itself, so the rows were not copied into the plane
        // buffer first.
        EXPECT_EQ(LendingImage::seen[0], LendingImage::lent);
        EXPECT_EQ(LendingImage::seen[1], image.buffers[1]);
        EXPECT_EQ(LendingImage::seen[2], LendingImage::lent);
    }
    // Of the decoders, the uncompressed one lends rows.
    for (Compression compression : {Compression::kNone, Compression::kPackBits, Compression::kLzw,
                                    Compression::kCcittRle, Compression::kCcittT4}) {
        TiffReader reader{};
        reader.layout.compression = compression;
        ChooseStripDecoder(&reader);
        ASSERT_NE(reader.decoder, nullptr) << static_cast<unsigned>(compression);
        EXPECT_EQ(reader.decoder->takeRows != nullptr, compression == Compression::kNone)
            << static_cast<unsigned>(compression);
    }
}

// Each call of the predictor undo, in order.
std::vector<std::pair<const uint8_t*, uint32_t>> undoneRows;

// Predictor 0 must lead to no undo calls even though the function is set; predictor 1 must lead to
// one call per decoded row.
TEST(Plan, ThePredictorIsUndoneAfterEachDecodedRowWhereTheCompressionHasOne) {
    for (uint32_t predictor : {0u, 1u}) {
        LendingImage image;
        image.reader.layout.predictor = predictor;
        image.reader.layout.samplesPerPixel = 1;
        image.reader.undoPredictor = [](uint8_t* row, uint32_t width, uint32_t samples) {
            EXPECT_EQ(samples, 1u);
            // The row is decoded when its predictor is undone.
            EXPECT_EQ(row[5], row[0]);
            undoneRows.emplace_back(row, width);
        };
        // The list is global and still holds the rows of the previous pass.
        undoneRows.clear();
        std::vector<uint8_t> band(54);
        AssemblePlanes(&image.reader, &image.record, band.data());
        if (predictor == 0) {
            EXPECT_TRUE(undoneRows.empty());
            continue;
        }
        ASSERT_EQ(undoneRows.size(), 9u);
        for (uint32_t i = 0; i < 9; ++i) {
            // Planes are finished one after the other, top row first: call 4 is plane 1, row 1, at
            // byte 6 of its buffer.
            EXPECT_EQ(undoneRows[i].first, image.buffers[i / 3] + 6 * (i % 3)) << i;
            EXPECT_EQ(undoneRows[i].second, 6u) << i;
        }
    }
}

// Makes each request of the set-up fail in turn, first the 1st, then the 2nd and so on, until a
// pass succeeds. After each pass the image is destroyed and the live block count must be back
// where it began.
TEST(Plan, FailedSetupKeepsWhatItObtainedForTheCleanUp) {
    // The requests of the set-up of planar subsampled tiles across: three
    // plane buffers, the table of states and six states.
    const uint32_t live = PosixLiveBlocks();
    // No end condition here: the loop leaves through the break on the first success, or through
    // the limit at the bottom.
    for (uint32_t failAt = 1;; ++failAt) {
        int32_t rc;
        {
            // Set-up is held back so that the offsets allocated by the constructor are not among
            // the counted requests.
            CachedImage image(ReadStrategy::kSubsampledPlanesAcross, 2, 2, 3, 12, 3, false);
            PosixFailNthRequest(failAt);
            rc = Raised([&] { SetupReading(&image.record); });
            PosixFailNthRequest(0);
            // Requests 1 to 4 come before the first state, so no state is tried. Failing request 5
            // gives 1, since FakeCreate counts before it allocates, and from request 10 on the
            // number stays at 6.
            EXPECT_EQ(recorder.created, failAt <= 4 ? 0 : std::min(failAt - 4, 6u)) << "failing request " << failAt;
        }
        // Checked outside the inner scope, after the destructor has released what the partial
        // set-up had obtained.
        EXPECT_EQ(PosixLiveBlocks(), live) << "failing request " << failAt;
        if (rc == 0) {
            // Set-up makes 10 requests, so the 11th is the first that cannot fail. A new
            // allocation in set-up changes this sum and the one above.
            EXPECT_EQ(failAt, 3u + 1u + 6u + 1u);  // every request was made
            break;
        }
        EXPECT_EQ(rc, RE_NO_MEMORY);
        // Stops the test if set-up keeps failing, which would otherwise loop forever.
        ASSERT_LT(failAt, 20u);
    }
}

}  // namespace
}  // namespace vt
