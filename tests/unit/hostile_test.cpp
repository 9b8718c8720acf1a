// Hostile files: every file cut at every length, every memory request
// failed in turn, the work one call may do, looping chains, and the
// regression files of faults found by fuzzing. Whatever the input, each
// export ends in a code, and nothing outlives RDCleanUp.
#include <cstdlib>

#include "host_scope.h"
#include "hostile_files.h"
#include "hostile_fixtures.h"
#include "pixels/kernels_test.h"
#include "pixels/plan.h"
#include "pixels/reader.h"
#include "tiff/file.h"

namespace vt {
namespace {

using test::CutLengths;
using test::FilesIn;
using test::MatrixFiles;
using test::MemoryFile;
using test::ReadWholeFile;
using test::RunEveryExport;
using test::TiffBuilder;

// Under valgrind the cuts are thinned out (VT_CUT_STEP=N keeps every Nth).
size_t CutStep() {
    const char* step = std::getenv("VT_CUT_STEP");
    return step && std::atoi(step) > 0 ? static_cast<size_t>(std::atoi(step)) : 1;
}

void CutAtEveryLength(const std::string& name, const std::vector<uint8_t>& bytes) {
    MemoryFile file(bytes);
    std::vector<size_t> lengths = CutLengths(bytes);
    size_t step = CutStep();
    // Longest first: the file only ever shrinks in place.
    for (size_t k = lengths.size(); k-- > 0;) {
        if (k % step != 0 && k != lengths.size() - 1) continue;
        file.CutTo(lengths[k]);
        RunEveryExport(file.handle(), name + " cut to " + std::to_string(lengths[k]));
        if (::testing::Test::HasFailure()) return;  // one report per file is enough
    }
}

TEST(Hostile, MatrixFilesAreValid) {
    // The matrix must be files that the filter reads, or the cuts below test
    // only the refusals.
    for (const auto& f : MatrixFiles()) {
        ASSERT_GT(f.bytes.size(), 100u) << f.name;
        MemoryFile file(f.bytes);
        uint16_t count = 0, second = 1;
        EXPECT_EQ(RDGetImageCount(file.handle(), 0, &count, &second), 0) << f.name;
        EXPECT_EQ(count, 1) << f.name;
        RDConvRecord record{};
        record.fileHandle = file.handle();
        std::vector<uint8_t> palette(768);
        record.palette = palette.data();
        EXPECT_EQ(RDReadHeader(&record, 0, 0), 0) << f.name;
        RDCleanUp(&record);
        EXPECT_EQ(test::Convert(file.handle(), 0), 0) << f.name;
    }
}

TEST(Hostile, MatrixFilesCutAtEveryLength) {
    for (const auto& f : MatrixFiles()) CutAtEveryLength(f.name, f.bytes);
}

TEST(Hostile, JpegFilesCutAtEveryLength) {
    test::DecodingScope on(true);
    for (const auto& f : test::JpegFiles()) {
        ASSERT_EQ(test::Convert(MemoryFile(f.bytes).handle(), 0), 0) << f.name;
        CutAtEveryLength(f.name, f.bytes);
    }
}

TEST(Hostile, SampleImagesCutAtDenseLengths) {
    std::vector<std::string> paths = FilesIn(test::SampleImagesDir());
    ASSERT_FALSE(paths.empty()) << "no sample images in " << test::SampleImagesDir();
    for (const auto& path : paths) CutAtEveryLength(path, ReadWholeFile(path));
}

// The same layouts as BigTIFF files, with extended decoding: valid, cut at
// every length, every memory request failed in turn.
TEST(Hostile, BigTiffMatrixFilesAreValidAndEndInCodesWhenCut) {
    test::DecodingScope on(true);
    for (const auto& f : MatrixFiles(true)) {
        ASSERT_EQ(f.bytes[2], 43) << f.name;
        MemoryFile file(f.bytes);
        uint16_t count = 0, second = 1;
        EXPECT_EQ(RDGetImageCount(file.handle(), 0, &count, &second), 0) << f.name;
        EXPECT_EQ(count, 1) << f.name;
        EXPECT_EQ(test::Convert(file.handle(), 0), 0) << f.name;
    }
    for (const auto& f : MatrixFiles(true)) CutAtEveryLength(f.name, f.bytes);
}

TEST(Hostile, CutLengthsCoverTheStructure) {
    // The dense sample of a large file holds every byte of its directory.
    TiffBuilder b;
    b.AddData(std::vector<uint8_t>(20000, 7));
    b.Directory().Short(256, 10).Short(257, 10).Ascii(270, "a description of some length");
    std::vector<uint8_t> bytes = b.Build();
    uint32_t dir = b.DirectoryOffset(0);
    std::vector<size_t> lengths = CutLengths(bytes);
    for (size_t i = dir; i < bytes.size(); ++i) EXPECT_TRUE(std::binary_search(lengths.begin(), lengths.end(), i)) << i;
    for (size_t i = 0; i <= 8; ++i) EXPECT_TRUE(std::binary_search(lengths.begin(), lengths.end(), i)) << i;
    EXPECT_LT(lengths.size(), bytes.size() / 10);
}

// Runs `operation` with the Nth block request failing, for N = 1, 2, ...
// until a run makes fewer requests than N (the failure never came). Every
// run must end in RE_NO_MEMORY or in what the operation gives without a
// failure, and leave no block live.
template <typename Operation>
void FailEveryRequest(const std::string& name, Operation operation, bool requestsExpected) {
    uint32_t live = PosixLiveBlocks();
    const int32_t unhindered = operation();
    ASSERT_EQ(PosixLiveBlocks(), live) << name;
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, 10000u) << name << ": the operation never ran out of requests";
        uint32_t before = PosixBlockRequests();
        PosixFailNthRequest(n);
        int32_t rc = operation();
        PosixFailNthRequest(0);
        uint32_t made = PosixBlockRequests() - before;
        EXPECT_EQ(PosixLiveBlocks(), live) << name << ": request " << n << " failed";
        if (made < n) {
            EXPECT_EQ(rc, unhindered) << name << ": with no failure injected";
            if (requestsExpected) {
                EXPECT_GT(n, 1u) << name << ": made no request at all";
            }
            return;
        }
        EXPECT_TRUE(rc == RE_NO_MEMORY || rc == unhindered)
            << name << ": request " << n << " gave " << rc << ", unhindered " << unhindered;
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(Hostile, ConversionFailsCleanlyAtEveryRequest) {
    for (const auto& f : MatrixFiles()) {
        MemoryFile file(f.bytes);
        FailEveryRequest(
            f.name, [&] { return test::Convert(file.handle(), 0); }, true);
    }
}

// The Deflate files, with extended decoding on: valid, then cut at every
// length and every memory request failed in turn.
TEST(Hostile, DeflateFilesCutAndFailedAtEveryRequest) {
    test::DecodingScope on(true);
    for (uint32_t whole : {1u, 0u}) {  // chunks decoded whole, and every chunk by zlib
        Kernels forms = LoadedKernels();
        forms.deflateWholeChunks = whole;
        KernelsScope scope(forms);
        for (const auto& f : test::DeflateFiles()) {
            MemoryFile file(f.bytes);
            ASSERT_EQ(test::Convert(file.handle(), 0), 0) << f.name;
            FailEveryRequest(
                f.name, [&] { return test::Convert(file.handle(), 0); }, true);
            CutAtEveryLength(f.name + (whole ? "" : " (zlib)"), f.bytes);
        }
    }
}

TEST(Hostile, ExtendedFilesCutAtEveryLengthAndFailingEveryRequest) {
    // Read with extended decoding, as only it reads them; refused without.
    for (const auto& f : test::ExtendedMatrixFiles()) {
        MemoryFile file(f.bytes);
        {
            test::DecodingScope off(false);
            RDConvRecord record{};
            record.fileHandle = file.handle();
            EXPECT_EQ(RDReadHeader(&record, 0, 0), RE_CCITT_2D) << f.name;
            RDCleanUp(&record);
        }
        test::DecodingScope on(true);
        ASSERT_EQ(test::Convert(file.handle(), 0), 0) << f.name;
        FailEveryRequest(
            f.name, [&] { return test::Convert(file.handle(), 0); }, true);
        CutAtEveryLength(f.name, f.bytes);
    }
}

// What extended decoding reads, with it on: valid files, cut at every
// length, every memory request failed in turn.
TEST(Hostile, ExtendedFilesAreValidAndFailCleanly) {
    test::DecodingScope on(true);
    for (const auto& f : test::ExtendedFiles()) {
        MemoryFile file(f.bytes);
        ASSERT_EQ(test::Convert(file.handle(), 0), 0) << f.name;
        CutAtEveryLength(f.name, f.bytes);
        FailEveryRequest(
            f.name, [&] { return test::Convert(file.handle(), 0); }, true);
    }
}

TEST(Hostile, JpegConversionFailsCleanlyAtEveryRequest) {
    test::DecodingScope on(true);
    for (const auto& f : test::JpegFiles()) {
        MemoryFile file(f.bytes);
        FailEveryRequest(
            f.name, [&] { return test::Convert(file.handle(), 0); }, true);
    }
}

TEST(Hostile, ReportFailsCleanlyAtEveryRequest) {
    // The report never returns a code; what must hold is that every block
    // it obtained is back, whichever request failed.
    for (const auto& f : MatrixFiles()) {
        MemoryFile file(f.bytes);
        FailEveryRequest(
            f.name, [&] { return RDShowDetails(nullptr, file.handle(), 0, "m.tif"); }, false);
    }
}

TEST(Hostile, BigTiffFailsCleanlyAtEveryRequest) {
    test::DecodingScope on(true);
    for (const auto& f : MatrixFiles(true)) {
        MemoryFile file(f.bytes);
        FailEveryRequest(
            f.name, [&] { return test::Convert(file.handle(), 0); }, true);
        FailEveryRequest(
            f.name, [&] { return RDShowDetails(nullptr, file.handle(), 0, "m.tif"); }, false);
    }
}

// ---- Bounded work ----------------------------------------------------------

struct BandWork {
    uint64_t delivered = 0, read = 0, worstBandRead = 0, worstBandDelivered = 0;
    uint64_t readCalls = 0, seekCalls = 0;
    bool uniform = true;  // every delivered byte equals the first
    uint8_t firstByte = 0;
    uint32_t chunks = 0;
    uint32_t bands = 0;  // RDReadBand calls made
    int32_t rc = 0;
};

// A conversion, measuring the bytes read by each call.
BandWork MeasureConversion(uint32_t handle, uint32_t bandLimit = 0xFFFFFFFFu) {
    BandWork work;
    RDConvRecord record{};
    record.fileHandle = handle;
    std::vector<uint8_t> palette(768);
    record.palette = palette.data();
    const uint64_t start = PosixBytesRead(), readsAtStart = PosixReadCalls(), seeksAtStart = PosixSeekCalls();
    work.rc = RDReadHeader(&record, 0, 0);
    if (work.rc == 0) {
        work.chunks = static_cast<TiffReader*>(record.reader)->layout.chunkCount;
        work.rc = RDSetupReading(&record);
    }
    std::vector<uint8_t> band;
    uint32_t bands = 0;
    for (uint32_t row = 0; work.rc == 0 && row < record.height && bands < bandLimit; ++bands) {
        uint32_t rows = std::min(record.bandRows, record.height - row);
        record.bandFirstRow = row;
        record.bandRowCount = rows;
        band.assign(static_cast<size_t>(rows) * record.rowBytes, 0);
        uint64_t before = PosixBytesRead();
        work.rc = RDReadBand(&record, band.data());
        ++work.bands;
        uint64_t read = PosixBytesRead() - before;
        if (read > work.worstBandRead) {
            work.worstBandRead = read;
            work.worstBandDelivered = band.size();
        }
        if (work.rc == 0) {
            if (work.delivered == 0 && !band.empty()) work.firstByte = band[0];
            for (uint8_t v : band) work.uniform = work.uniform && v == work.firstByte;
            work.delivered += band.size();
        }
        row += rows;
    }
    RDCleanUp(&record);
    work.read = PosixBytesRead() - start;
    work.readCalls = PosixReadCalls() - readsAtStart;
    work.seekCalls = PosixSeekCalls() - seeksAtStart;
    return work;
}

// The files only extended decoding reads, read with it on: valid, cut at
// every length, and with every memory request failing in turn.
TEST(Hostile, DepthFilesAreValid) {
    test::DecodingScope on(true);
    for (const auto& f : test::DepthFiles()) {
        ASSERT_GT(f.bytes.size(), 100u) << f.name;
        MemoryFile file(f.bytes);
        EXPECT_EQ(test::Convert(file.handle(), 0), 0) << f.name;
    }
}

TEST(Hostile, DepthFilesCutAtEveryLength) {
    test::DecodingScope on(true);
    for (const auto& f : test::DepthFiles()) CutAtEveryLength(f.name, f.bytes);
}

TEST(Hostile, DepthFilesFailCleanlyAtEveryRequest) {
    test::DecodingScope on(true);
    for (const auto& f : test::DepthFiles()) {
        MemoryFile file(f.bytes);
        FailEveryRequest(
            f.name, [&] { return test::Convert(file.handle(), 0); }, true);
    }
}

// Holds for files whose chunks each have bytes of their own; chunks that
// share their bytes are read once each (AliasingChunksAreReadOncePerChunk).
void ExpectEachByteReadAboutOnce(const std::vector<test::NamedFile>& files) {
    for (const auto& f : files) {
        MemoryFile file(f.bytes);
        BandWork work = MeasureConversion(file.handle());
        if (work.rc != 0) continue;  // a layout the filter refuses reads little
        // Each stream reads ahead at most one 512-byte buffer past its chunk.
        EXPECT_LE(work.read, 2 * f.bytes.size() + 512 * work.chunks) << f.name;
        // And no band reads more than a few times what it delivers, plus the
        // read-ahead of the chunks it starts.
        EXPECT_LE(work.worstBandRead, 4 * work.worstBandDelivered + 1024 * work.chunks) << f.name;
    }
}

TEST(Hostile, ConversionReadsEachByteOfTheFileAboutOnce) {
    ExpectEachByteReadAboutOnce(MatrixFiles());
}

// A 16-bit band reads twice the bytes it delivers, within the same bounds.
TEST(Hostile, DepthFilesReadEachByteOfTheFileAboutOnce) {
    test::DecodingScope on(true);
    ExpectEachByteReadAboutOnce(test::DepthFiles());
}

TEST(Hostile, DeflateConversionReadsEachByteOfTheFileAboutOnce) {
    test::DecodingScope on(true);
    for (const auto& f : test::DeflateFiles()) {
        MemoryFile file(f.bytes);
        BandWork work = MeasureConversion(file.handle());
        ASSERT_EQ(work.rc, 0) << f.name;
        EXPECT_LE(work.read, 2 * f.bytes.size() + 512 * work.chunks) << f.name;
        EXPECT_LE(work.worstBandRead, 4 * work.worstBandDelivered + 1024 * work.chunks) << f.name;
    }
}

// A 1-kilobyte file that claims a 32752 x 32752 image (the largest the
// filter accepts) in one strip of
// `compression`, its data `fill` repeated to the end of the file.
std::vector<uint8_t> HugeClaim(uint16_t compression, uint8_t fill, uint16_t bits = 8) {
    TiffBuilder b;
    uint32_t data = b.AddData(std::vector<uint8_t>(900, fill));
    b.Directory()
        .Short(256, 32752)
        .Short(257, 32752)
        .Short(258, bits)
        .Short(259, compression)
        .Short(262, 1)
        .Long(273, data)
        .Short(277, 1)
        .Long(278, 32752)
        .Long(279, 900);
    return b.Build();
}

TEST(Hostile, SmallFileClaimingHugeImageEndsWithTheFile) {
    struct Case {
        const char* name;
        uint16_t compression;
        uint8_t fill;
        uint16_t bits;
    } cases[] = {
        {"uncompressed", 1, 0x55, 8}, {"PackBits no-ops", 32773, 0x80, 8}, {"PackBits repeats", 32773, 0x81, 8},
        {"LZW clears", 5, 0x80, 8},  // 1000 0000 0 ... : a Clear code, then zeros
        {"LZW zeros", 5, 0x00, 8},    {"CCITT zeros", 2, 0x00, 1},         {"CCITT white runs", 2, 0x35, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = HugeClaim(c.compression, c.fill, c.bits);
        ASSERT_LT(bytes.size(), 1024u);
        MemoryFile file(bytes);
        BandWork work = MeasureConversion(file.handle(), 5000);
        EXPECT_GT(work.bands, 0u) << c.name << ": refused before reading, rc " << work.rc;
        EXPECT_NE(work.rc, 0) << c.name << ": a kilobyte cannot hold the image";
        EXPECT_TRUE(test::IsReaderCode(work.rc)) << c.name;
        // One strip, one stream: the file is read through about once.
        EXPECT_LE(work.read, 3 * bytes.size() + 1024) << c.name;
    }
}

TEST(Hostile, SmallDeflateFileClaimingHugeImageEndsInItsCode) {
    test::DecodingScope on(true);
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0x78}}) {  // no zlib header
        std::vector<uint8_t> bytes = HugeClaim(8, fill);
        MemoryFile file(bytes);
        BandWork work = MeasureConversion(file.handle(), 5000);
        EXPECT_EQ(work.rc, RE_BAD_DEFLATE_DATA) << int{fill};
        EXPECT_LE(work.read, 3 * bytes.size() + 1024) << int{fill};
    }
}

// A chain of `directories` minimal directories, the last linking back to
// directory `loopTo` (none when negative).
std::vector<uint8_t> Chain(int directories, int loopTo, bool motorola = false);

TEST(Hostile, AliasingChunksAreReadOncePerChunk) {
    // Every strip of a 200 x 64 LZW image points at the same stream of one
    // row: the image is delivered whole, and the work is bounded by its
    // chunks, each reading at most a first refill and its stream, not by the
    // file (allowed by the format, and bounded).
    std::vector<uint8_t> row(200);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> stream = test::LzwLiterals(row);
    TiffBuilder b;
    uint32_t at = b.AddData(stream);
    b.Directory()
        .Short(256, 200)
        .Short(257, 64)
        .Short(258, 8)
        .Short(259, 5)
        .Short(262, 1)
        .Entry(273, 4, std::vector<uint32_t>(64, at))
        .Short(277, 1)
        .Short(278, 1)
        .Entry(279, 4, std::vector<uint32_t>(64, static_cast<uint32_t>(stream.size())));
    std::vector<uint8_t> bytes = b.Build();
    MemoryFile file(bytes);
    BandWork work = MeasureConversion(file.handle());
    EXPECT_EQ(work.rc, 0);
    EXPECT_EQ(work.delivered, 200u * 64);
    EXPECT_EQ(work.chunks, 64u);
    EXPECT_LE(work.read, bytes.size() + work.chunks * (uint64_t{kStreamFirstRefill} + stream.size()));
}

TEST(Hostile, ChunksSharingTheirDataCostReadsByTheFile) {
    // Thousands of tile columns, each with a decoder state whose stream
    // buffer is a small share of the budget, all pointing at the same data.
    // Each state once read that data again in refills of its small buffer,
    // a read and a seek per 512 to 2048 bytes: where the data open with a
    // long stretch that delivers nothing (PackBits no-ops, CCITT zero-length
    // runs), which every state decodes, a file of 73 KB took 131 000 reads.
    // The states now share what was read, and the reads are bounded by the
    // file, not by the states times the data.
    const std::vector<uint8_t> grey12(12, 0x5A);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t rowBytes;
        uint8_t value;  // every delivered byte
    } cases[] = {
        {"PackBits after 8192 no-ops, 4-pixel tiles",
         test::NarrowTiles(32773, 1, 4, test::PackBitsAfterNoOps(8192, 0x5A, 12)), 32752, 0x5A},
        // Three rows of 8 white pixels; WhiteIsZero is delivered inverted.
        {"CCITT after 3600 pairs of zero-length runs, 8-pixel tiles",
         test::NarrowTiles(2, 1, 8, test::CcittWhiteRowsAfterZeroRuns(3600, 3), 1), 32752 / 8, 0xFF},
        {"LZW, 16-pixel tiles", test::NarrowTiles(5, 1, 16, test::LzwLiterals(std::vector<uint8_t>(48, 0x5A))), 32752,
         0x5A},
        {"uncompressed, 4-pixel tiles", test::NarrowTiles(1, 1, 4, grey12), 32752, 0x5A},
    };
    for (const Case& c : cases) {
        MemoryFile file(c.bytes);
        BandWork work = MeasureConversion(file.handle());
        ASSERT_EQ(work.rc, 0) << c.name;
        EXPECT_EQ(work.delivered, 3u * c.rowBytes) << c.name;
        EXPECT_TRUE(work.uniform && work.firstByte == c.value) << c.name;
        // A read and a seek per kilobyte of the file, and the directory's.
        const uint64_t bound = c.bytes.size() / 1024 + 64;
        EXPECT_LE(work.readCalls, bound) << c.name;
        EXPECT_LE(work.seekCalls, bound) << c.name;
        EXPECT_LE(work.read, 2 * c.bytes.size()) << c.name;
    }
}

// ---- The tag report's bounds -------------------------------------------------

struct ReportWork {
    uint64_t read = 0, calls = 0;
    std::string text;
};

ReportWork MeasureReport(const std::vector<uint8_t>& bytes, const char* name = "bounded.tif") {
    MemoryFile file(bytes);
    test::PresenterScope presenter;
    ReportWork work;
    uint64_t before = PosixBytesRead(), calls = PosixReadCalls();
    EXPECT_EQ(RDShowDetails(nullptr, file.handle(), 0, name), 0);
    work.read = PosixBytesRead() - before;
    work.calls = PosixReadCalls() - calls;
    work.text = presenter.OnlyText();
    return work;
}

// What the report may read and write for a file of `size` bytes: 8 and 16
// times the size plus 64 KB, the header, and what a directory's first lines
// and entry may add past the check before them.
uint64_t ReportReadBound(size_t size) {
    return 8 * uint64_t{size} + 65536 + 64;
}
uint64_t ReportTextBound(size_t size, size_t name) {
    return 16 * uint64_t{size} + 65536 + name + 256;
}

const std::string kCutLine = "\r\n---- Report cut: too long for a file of this size ----\r\n";
const std::string kFailureLine = "\r\nInvalid Pointer in TIFF Header\r\n";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

TEST(Hostile, ReportOfOverlappingDirectoriesEndsAtTheFirstOverlap) {
    // 1000 directories of 1000 entries, each 12 bytes from the next: a
    // 24 KB file that once gave a report of 1000 directories, 37 MB.
    for (bool backwards : {false, true}) {
        std::vector<uint8_t> bytes = test::OverlappingDirectories(1000, 1000, backwards);
        ReportWork work = MeasureReport(bytes);
        EXPECT_TRUE(EndsWith(work.text, kFailureLine)) << backwards;
        EXPECT_EQ(Occurrences(work.text, "End of Image Directory"), 1u) << backwards;
        // Starting inside the first, the second ends the report before its
        // line; starting before it and running into it, once its entry
        // count is read.
        EXPECT_EQ(Occurrences(work.text, "Image Directory #2 at"), backwards ? 1u : 0u);
        EXPECT_LE(work.read, 2 * bytes.size()) << backwards;
    }
}

TEST(Hostile, ReportOfSharedTextsIsCutAtItsBound) {
    // 1000 entries of 4000 characters, all pointing at one text: an 16 KB
    // file that once gave a report of 4 MB, read a byte per call.
    std::vector<uint8_t> bytes = test::SharedText(1000, 4000);
    ReportWork work = MeasureReport(bytes);
    EXPECT_TRUE(EndsWith(work.text, kCutLine));
    EXPECT_LE(work.read, ReportReadBound(bytes.size()));
    EXPECT_LE(work.text.size(), ReportTextBound(bytes.size(), 11));
    // Shown up to the bound: no less than the read bound less a piece.
    EXPECT_GE(work.read, 8 * bytes.size() + 65536 - 4096);
    EXPECT_LE(work.calls, work.read / 1024 + 2000);  // in pieces, not a call per character
}

TEST(Hostile, ReportReadsAndWritesAtMostItsMultipleOfTheFile) {
    // Every hostile file of this suite, the matrix and the samples: the
    // report stays within its bounds. Ordinary files stay far inside them
    // and are never cut.
    std::vector<test::NamedFile> files = {
        {"overlapping", test::OverlappingDirectories(300, 2000, false)},
        {"overlapping backwards", test::OverlappingDirectories(300, 2000, true)},
        {"shared text", test::SharedText(300, 60000)},
        {"shared short text", test::SharedText(20000, 4)},
        {"chain of 300 looping", Chain(300, 150)},
    };
    for (const auto& f : files) {
        ReportWork work = MeasureReport(f.bytes);
        EXPECT_LE(work.read, ReportReadBound(f.bytes.size())) << f.name;
        EXPECT_LE(work.text.size(), ReportTextBound(f.bytes.size(), 11)) << f.name;
    }
    std::vector<test::NamedFile> ordinary = MatrixFiles();
    for (const auto& path : FilesIn(test::SampleImagesDir())) ordinary.push_back({path, ReadWholeFile(path)});
    for (const auto& f : ordinary) {
        ReportWork work = MeasureReport(f.bytes);
        EXPECT_LE(work.read, 2 * f.bytes.size() + 1024) << f.name;
        EXPECT_LE(work.text.size(), 8 * f.bytes.size() + 1024) << f.name;
        EXPECT_EQ(work.text.find("Report cut"), std::string::npos) << f.name;
    }
}

// ---- Decoder states ------------------------------------------------------------

TEST(Hostile, NarrowTilesConvertWithinTheBudgetOrAreRefused) {
    // One decoder state per plane and tile column: 32752 columns of 1-pixel
    // tiles once took gigabytes. Stream buffers now share 4 MB, and states
    // past 128 MB (each counted as at least 4 KB) are refused at setup.
    std::vector<uint8_t> grey3 = {0x5A, 0x5A, 0x5A};
    std::vector<uint8_t> grey48(48, 0x5A);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t setup;    // RDSetupReading's code
        uint8_t value;    // every delivered byte
        uint64_t peakMB;  // blocks live at once, at most
    } cases[] = {
        {"LZW, 1-pixel tiles", test::NarrowTiles(5, 1, 1, test::LzwLiterals(grey3)), RE_NO_MEMORY, 0, 1},
        {"LZW, 1-pixel tiles, 4 planes", test::NarrowTiles(5, 4, 1, test::LzwLiterals(grey3)), RE_NO_MEMORY, 0, 2},
        {"LZW, 16-pixel tiles", test::NarrowTiles(5, 1, 16, test::LzwLiterals(grey48)), 0, 0x5A, 80},
        {"PackBits, 1-pixel tiles", test::NarrowTiles(32773, 1, 1, {0xFE, 0x5A}), 0, 0x5A, 32},
        {"PackBits, 1-pixel tiles, 4 planes", test::NarrowTiles(32773, 4, 1, {0xFE, 0x5A}), RE_NO_MEMORY, 0, 2},
        {"uncompressed, 1-pixel tiles", test::NarrowTiles(1, 1, 1, grey3), 0, 0x5A, 32},
        // Three rows of 8 white pixels; WhiteIsZero is delivered inverted.
        {"CCITT, 8-pixel tiles", test::NarrowTiles(2, 1, 8, {0x98, 0x98, 0x98}, 1), 0, 0xFF, 8},
    };
    for (const Case& c : cases) {
        MemoryFile file(c.bytes);
        uint32_t live = PosixLiveBlocks();
        RDConvRecord record{};
        record.fileHandle = file.handle();
        std::vector<uint8_t> palette(768);
        record.palette = palette.data();
        ASSERT_EQ(RDReadHeader(&record, 0, 0), 0) << c.name;
        PosixResetPeakBlockBytes();
        int32_t rc = RDSetupReading(&record);
        EXPECT_EQ(rc, c.setup) << c.name;
        bool uniform = true;
        std::vector<uint8_t> band;
        for (uint32_t row = 0; rc == 0 && row < record.height;) {
            uint32_t rows = std::min(record.bandRows, record.height - row);
            record.bandFirstRow = row;
            record.bandRowCount = rows;
            band.assign(size_t{rows} * record.rowBytes, 0);
            rc = RDReadBand(&record, band.data());
            for (uint8_t v : band) uniform = uniform && v == c.value;
            row += rows;
        }
        EXPECT_EQ(rc, c.setup) << c.name;
        if (rc == 0) {
            EXPECT_TRUE(uniform) << c.name;
        }
        EXPECT_LE(PosixPeakBlockBytes(), c.peakMB << 20) << c.name;
        RDCleanUp(&record);
        EXPECT_EQ(PosixLiveBlocks(), live) << c.name;
    }
}

std::vector<uint8_t> Chain(int directories, int loopTo, bool motorola) {
    TiffBuilder b(motorola);
    for (int d = 0; d < directories; ++d) b.Directory().Short(256, 1).Short(257, 1);
    b.Build();
    if (loopTo >= 0) b.Link(directories - 1, b.DirectoryOffset(loopTo));
    return b.Build();
}

TEST(Hostile, LoopingChainsEnd) {
    struct Case {
        int directories, loopTo;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {300, 0}, {300, 299}, {300, 150}};
    for (const Case& c : cases) {
        for (bool motorola : {false, true}) {
            std::vector<uint8_t> bytes = Chain(c.directories, c.loopTo, motorola);
            MemoryFile file(bytes);
            uint16_t count = 0, second = 1;
            uint64_t before = PosixBytesRead();
            EXPECT_EQ(RDGetImageCount(file.handle(), 0, &count, &second), 0);
            EXPECT_EQ(count, c.directories) << c.directories << " looping to " << c.loopTo;
            // Counting reads each directory's links a bounded number of times.
            EXPECT_LE(PosixBytesRead() - before, 64 * bytes.size()) << c.directories;
            RDImageInfo info{};
            int32_t rc = RDGetImageInfo(file.handle(), count, 0, &info);
            EXPECT_NE(rc, 0) << "one past the distinct directories";
            EXPECT_TRUE(test::IsReaderCode(rc));
            before = PosixBytesRead();
            RunEveryExport(file.handle(), "chain of " + std::to_string(c.directories), 3);
            EXPECT_EQ(RDShowDetails(nullptr, file.handle(), 0, "loop.tif"), 0);
        }
    }
}

TEST(Hostile, ReportOfImpossibleCountsReadsOnlyTheFile) {
    // A directory that claims 65535 entries, and entries that claim
    // billions of values, in a file of a few hundred bytes.
    std::vector<uint8_t> manyEntries = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
    manyEntries.resize(300, 0x01);
    TiffBuilder b;
    b.Directory()
        .Short(256, 8)
        .AtOffset(270, 2, 0xFFFFFFFFu, 8)
        .AtOffset(273, 4, 0x40000000u, 8)
        .AtOffset(320, 3, 0x7FFFFFFFu, 8)
        .AtOffset(282, 5, 0x20000000u, 8);
    for (const auto& bytes : {manyEntries, b.Build()}) {
        MemoryFile file(bytes);
        uint64_t before = PosixBytesRead(), calls = PosixReadCalls();
        EXPECT_EQ(RDShowDetails(nullptr, file.handle(), 0, "counts.tif"), 0);
        // Reading past the end finds nothing more; a report that kept asking
        // would show here as calls without bytes.
        EXPECT_LE(PosixBytesRead() - before, 64 * bytes.size());
        EXPECT_LE(PosixReadCalls() - calls, 64 * bytes.size());
        RunEveryExport(file.handle(), "impossible counts");
    }
}

// Files that once crashed or hung the filter, kept small, each run through
// every export.
TEST(Hostile, RegressionFilesEndInCodes) {
    std::vector<std::string> paths = FilesIn(std::string(VT_SOURCE_DIR) + "/tests/regress");
    if (paths.empty()) GTEST_SKIP() << "no regression files yet";
    for (const auto& path : paths) {
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        MemoryFile file(bytes);
        RunEveryExport(file.handle(), path, 64);
    }
}

}  // namespace
}  // namespace vt
