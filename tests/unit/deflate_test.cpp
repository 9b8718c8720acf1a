// The Deflate decoder on zlib streams in a real file, driven the way the
// band assemblers drive it: rows of every width (wide rows inflated in place,
// narrow ones through the read-ahead), chunks back to back and restarted,
// streams that end early, data zlib rejects, files that end; and the
// compression's name and refusal with the switch off and on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "decoder_run.h"
#include "host_scope.h"
#include "pixels/decoders.h"
#include "pixels/kernels_test.h"
#include "pixels/reader.h"
#include "platform/posix/posix_test.h"
#include "raised.h"
#include "tiff/file.h"
#include "tiff_builder.h"
#include "vantorel.h"

namespace vt {
namespace {

using test::Raised;
using test::TempFile;
using Bytes = std::vector<uint8_t>;

// Pixels that compress as photographs do: runs, gradients and noise.
Bytes Content(size_t n, uint32_t seed) {
    Bytes out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>((i / 7) % 3 == 0 ? (x >> 24) : (i / 13) & 0xFF);
    }
    return out;
}

Bytes Compressed(const Bytes& data, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// Every decoder test runs both ways: chunks decoded whole where they fit,
// and every chunk row by row by zlib, in the readers of RDReadHeader and
// of Inflater.
class Deflate : public ::testing::TestWithParam<uint32_t> {
protected:
    static Kernels Forms() {
        Kernels forms = LoadedKernels();
        forms.deflateWholeChunks = GetParam();
        return forms;
    }
    KernelsScope forms_{Forms()};
};

// One decoder state over a file; the reader tells it the chunk's rows, as
// the layout does.
class Inflater {
public:
    Inflater(const Bytes& file, uint32_t rowBytes, uint32_t chunkRows)
        : file_(file), reader_(MakeReader(rowBytes, chunkRows)), run_(kDeflateDecoder, &reader_, file_) {}

    void Start(uint32_t offset) { run_.Start(offset); }

    // The next `rows` rows lent where they lie, or null (no row taken).
    const uint8_t* Take(uint32_t rowBytes, uint32_t rows) {
        SetCurrentFile(file_.handle(), kIntelOrder);
        return kDeflateDecoder.takeRows(run_.state(), rowBytes, rows);
    }

    // The next row, in a buffer of `fill` bytes with guards on both sides
    // that must stay untouched.
    Bytes Row(uint32_t rowBytes, uint8_t fill = 0xA5) {
        Bytes buffer(rowBytes + 16, fill);
        run_.Row(buffer.data() + 8, rowBytes, rowBytes);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(buffer[i], fill);
            EXPECT_EQ(buffer[buffer.size() - 1 - i], fill);
        }
        return Bytes(buffer.begin() + 8, buffer.end() - 8);
    }

private:
public:
    static uint32_t predictor;  // the layout's, for the next Inflater made

private:
    static TiffReader MakeReader(uint32_t rowBytes, uint32_t chunkRows) {
        TiffReader reader{};
        reader.kernels = LoadedKernels();  // as RDReadHeader copies them
        reader.layout.predictor = predictor;
        reader.layout.planeCount = 1;
        reader.layout.chunksAcross = 1;
        reader.layout.chunkLength = chunkRows;
        reader.layout.storedChunkRowBytes = rowBytes;
        return reader;
    }

    TempFile file_;
    TiffReader reader_;
    test::DecoderRun run_;  // after the file and the reader it uses
};

uint32_t Inflater::predictor = 0;

TEST_P(Deflate, RowsAreLentOnlyWhereTheChunkWasDecodedWholeAndNoPredictorFollows) {
    // Lent rows are the data and the state stands behind them; rows the
    // stream does not complete, a predictor to undo, or zlib decoding row by
    // row lend nothing and leave the rows to decodeRows.
    const uint32_t rowBytes = 300, rows = 40;
    const Bytes data = Content(rowBytes * rows, 3);
    const Bytes file = Compressed(data);
    const auto rowsOf = [&](uint32_t first, uint32_t count) {
        return Bytes(data.begin() + first * rowBytes, data.begin() + (first + count) * rowBytes);
    };
    for (uint32_t predictor : {0u, 1u}) {
        Inflater::predictor = predictor;
        Inflater d(file, rowBytes, rows);
        Inflater::predictor = 0;
        d.Start(0);
        const uint8_t* lent = d.Take(rowBytes, 4);
        if (GetParam() == 0 || predictor) {
            EXPECT_EQ(lent, nullptr);
            continue;
        }
        ASSERT_NE(lent, nullptr);
        EXPECT_EQ(Bytes(lent, lent + 4 * rowBytes), rowsOf(0, 4));
        EXPECT_EQ(d.Row(rowBytes), rowsOf(4, 1));
        EXPECT_EQ(d.Take(rowBytes, rows - 5 + 1), nullptr);  // one row past the chunk
        lent = d.Take(rowBytes, rows - 5);
        ASSERT_NE(lent, nullptr);
        EXPECT_EQ(Bytes(lent, lent + (rows - 5) * rowBytes), rowsOf(5, rows - 5));
    }
    // A stream of 10 rows for a chunk of 40: the first 10 are lent, the
    // rest are not.
    const Bytes shortFile = Compressed(rowsOf(0, 10));
    Inflater d(shortFile, rowBytes, rows);
    d.Start(0);
    const uint8_t* lent = d.Take(rowBytes, 10);
    if (GetParam() == 0) {
        EXPECT_EQ(lent, nullptr);
    } else {
        ASSERT_NE(lent, nullptr);
        EXPECT_EQ(Bytes(lent, lent + 10 * rowBytes), rowsOf(0, 10));
        EXPECT_EQ(d.Take(rowBytes, 1), nullptr);
    }
}

TEST_P(Deflate, RowsOfEveryWidthGiveTheData) {
    // Widths around the read-ahead's and the in-place path's bounds, for
    // stored, fast and best compression.
    for (int level : {0, 1, 9}) {
        for (uint32_t rowBytes : {1u, 3u, 257u, 768u, 4095u, 8191u, 8192u, 12288u, 40000u}) {
            const uint32_t rows = rowBytes < 1000 ? 300 : 6;
            const Bytes data = Content(size_t(rowBytes) * rows, rowBytes + level);
            Bytes file(5, 0x11);  // the chunk does not start at 0
            const Bytes z = Compressed(data, level);
            file.insert(file.end(), z.begin(), z.end());
            Inflater d(file, rowBytes, rows);
            d.Start(5);
            for (uint32_t r = 0; r < rows; ++r) {
                const Bytes want(data.begin() + size_t(r) * rowBytes, data.begin() + size_t(r + 1) * rowBytes);
                ASSERT_EQ(d.Row(rowBytes), want) << "level " << level << ", rows of " << rowBytes << ", row " << r;
            }
        }
    }
}

TEST_P(Deflate, ChunksBackToBackAndRestartedMidway) {
    const uint32_t rowBytes = 100, rows = 50;
    const Bytes a = Content(rowBytes * rows, 1), b = Content(rowBytes * rows, 2);
    Bytes file = Compressed(a);
    const uint32_t second = static_cast<uint32_t>(file.size());
    const Bytes zb = Compressed(b);
    file.insert(file.end(), zb.begin(), zb.end());
    Inflater d(file, rowBytes, rows);
    // The first chunk left after a few rows (a tile below the image, a
    // conversion ended early), then the second, then the first again whole.
    d.Start(0);
    for (uint32_t r = 0; r < 3; ++r) d.Row(rowBytes);
    d.Start(second);
    for (uint32_t r = 0; r < rows; ++r)
        ASSERT_EQ(d.Row(rowBytes), Bytes(b.begin() + r * rowBytes, b.begin() + (r + 1) * rowBytes)) << r;
    d.Start(0);
    for (uint32_t r = 0; r < rows; ++r)
        ASSERT_EQ(d.Row(rowBytes), Bytes(a.begin() + r * rowBytes, a.begin() + (r + 1) * rowBytes)) << r;
}

TEST_P(Deflate, AStreamThatEndsEarlyLeavesTheRestOfTheRows) {
    // 250 bytes of data for rows of 100: the third row gets 50, the rest of
    // it and the fourth row keep what the buffer held, as after an LZW End.
    for (uint32_t rowBytes : {100u, 9000u}) {
        const uint32_t have = rowBytes * 5 / 2;
        const Bytes data = Content(have, 7);
        Bytes file = Compressed(data);
        file.resize(file.size() + 64, 0xEE);  // bytes behind the stream are not read as data
        Inflater d(file, rowBytes, 4);
        d.Start(0);
        EXPECT_EQ(d.Row(rowBytes), Bytes(data.begin(), data.begin() + rowBytes));
        EXPECT_EQ(d.Row(rowBytes), Bytes(data.begin() + rowBytes, data.begin() + 2 * rowBytes));
        Bytes third(data.begin() + 2 * rowBytes, data.end());
        third.resize(rowBytes, 0x5A);
        EXPECT_EQ(d.Row(rowBytes, 0x5A), third);
        EXPECT_EQ(d.Row(rowBytes, 0x3C), Bytes(rowBytes, 0x3C));
    }
}

TEST_P(Deflate, WholeChunksAndZlibAgreeWhereLibdeflateGivesUp) {
    const uint32_t rowBytes = 200, rows = 20;
    const Bytes data = Content(rowBytes * (rows + 5), 8);
    const Bytes chunk(data.begin(), data.begin() + rowBytes * rows);
    auto chunkRow = [&](uint32_t r) { return Bytes(chunk.begin() + r * rowBytes, chunk.begin() + (r + 1) * rowBytes); };
    {
        // A stream of more bytes than the chunk's rows: its rows are the
        // stream's first bytes.
        Inflater d(Compressed(data), rowBytes, rows);
        d.Start(0);
        for (uint32_t r = 0; r < rows; ++r) ASSERT_EQ(d.Row(rowBytes), chunkRow(r)) << r;
    }
    {
        // A checksum that does not match, which zlib reads with the data
        // that end the rows (libtiff refuses such a chunk too).
        Bytes badSum = Compressed(chunk);
        badSum.back() ^= 0x55;
        Inflater d(badSum, rowBytes, rows);
        d.Start(0);
        EXPECT_EQ(Raised([&] {
                      for (uint32_t r = 0; r < rows; ++r) d.Row(rowBytes);
                  }),
                  RE_BAD_DEFLATE_DATA);
    }
    // Chunks back to back, the second far less compressible than the
    // first, so that the compressed bytes handed over first are too few.
    Bytes growing = Compressed(Bytes(rowBytes * rows, 7));
    const uint32_t second = static_cast<uint32_t>(growing.size());
    const Bytes stored = Compressed(chunk, 0);
    growing.insert(growing.end(), stored.begin(), stored.end());
    Inflater d(growing, rowBytes, rows);
    d.Start(0);
    for (uint32_t r = 0; r < rows; ++r) ASSERT_EQ(d.Row(rowBytes), Bytes(rowBytes, 7)) << r;
    d.Start(second);
    for (uint32_t r = 0; r < rows; ++r) ASSERT_EQ(d.Row(rowBytes), chunkRow(r)) << r;
}

TEST_P(Deflate, DataZlibRejectsRaisesItsCode) {
    const Bytes data = Content(2000, 3);
    const Bytes good = Compressed(data);
    Bytes badHeader = good;
    badHeader[1] ^= 1;                            // the header's check fails
    Bytes dictionary = {0x78, 0xBB, 0, 0, 0, 1};  // asks for a preset dictionary
    Bytes badBlock = good;
    badBlock[2] = 0xFF;  // block type 3 does not exist
    Bytes garbage(300, 0xC5);
    for (const Bytes* file : {&badHeader, &dictionary, &badBlock, &garbage}) {
        Bytes padded = *file;
        padded.resize(padded.size() + 4096, 0);
        Inflater d(padded, 100, 20);
        d.Start(0);
        EXPECT_EQ(Raised([&] {
                      for (int r = 0; r < 20; ++r) d.Row(100);
                  }),
                  RE_BAD_DEFLATE_DATA);
    }
}

TEST_P(Deflate, DataThatEndsWithTheFileRaisesEof) {
    const Bytes data = Content(5000, 4);
    const Bytes z = Compressed(data);
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, z.size() / 2, z.size() * 3 / 4}) {
        Bytes file(z.begin(), z.begin() + cut);
        Inflater d(file, 500, 10);
        d.Start(0);
        EXPECT_EQ(Raised([&] {
                      for (int r = 0; r < 10; ++r) d.Row(500);
                  }),
                  RE_EOF)
            << "cut at " << cut;
    }
}

TEST_P(Deflate, DecodingObtainsNoMemory) {
    // Chunks decoded whole (libdeflate's decompressor a block of its own)
    // and row by row through zlib (its window from the state's arena).
    for (uint32_t rows : {10u, 1000u}) {
        const Bytes data = Content(300 * rows, 5);
        const Bytes file = Compressed(data);
        const uint32_t before = PosixLiveBlocks();
        {
            Inflater d(file, 300, rows);
            const uint32_t created = PosixLiveBlocks();
            EXPECT_GT(created, before);
            d.Start(0);
            for (uint32_t r = 0; r < rows; ++r) d.Row(300);
            EXPECT_EQ(PosixLiveBlocks(), created);
        }
        EXPECT_EQ(PosixLiveBlocks(), before);
    }
}

// The name and the refusal: "UNKNOWN" and code 27 as before with the switch
// off, "Deflate" and the image read with it on.
TEST_P(Deflate, NamedAndReadOnlyWithExtendedDecoding) {
    test::LanguageScope english(test::kEnglishIni);
    const Bytes pixels = Content(37 * 23, 6);
    for (uint16_t compression : {uint16_t{8}, uint16_t{32946}}) {
        test::TiffBuilder b;
        const uint32_t at = b.AddData(Compressed(pixels));
        b.Directory().Short(256, 37).Short(257, 23).Short(258, 8).Short(259, compression).Short(262, 1);
        b.Long(273, at).Short(277, 1).Short(278, 23).Long(279, 100);
        TempFile file(b.Build());
        for (bool extended : {false, true}) {
            test::DecodingScope scope(extended);
            RDImageInfo info;
            std::memset(&info, 0, sizeof info);
            ASSERT_EQ(RDGetImageInfo(file.handle(), 0, 0, &info), 0);
            EXPECT_STREQ(info.compressionName, extended ? "Deflate" : "UNKNOWN");

            uint8_t palette[768];
            RDConvRecord record{};
            record.fileHandle = file.handle();
            record.palette = palette;
            const int32_t header = RDReadHeader(&record, 0, 0);
            if (!extended) {
                EXPECT_EQ(header, RE_BAD_TAG_VALUE);
                EXPECT_EQ(lastTag, 259);
                EXPECT_EQ(lastValue, compression);
            } else {
                ASSERT_EQ(header, 0);
                ASSERT_EQ(RDSetupReading(&record), 0);
                Bytes band(size_t(record.bandRows) * record.rowBytes);
                record.bandFirstRow = 0;
                record.bandRowCount = record.bandRows;
                ASSERT_EQ(RDReadBand(&record, band.data()), 0);
                EXPECT_EQ(Bytes(band.begin(), band.begin() + 37), Bytes(pixels.begin(), pixels.begin() + 37));
            }
            RDCleanUp(&record);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WholeOrRowByRow, Deflate, ::testing::Values(1u, 0u),
                         [](const ::testing::TestParamInfo<uint32_t>& p) { return p.param ? "Whole" : "Zlib"; });

}  // namespace
}  // namespace vt
