// Seeds for the decoder harnesses: the first chunk of every image of the
// files named, behind the 8-byte head that describes its rows, sorted into
// one folder per decoder (old-style LZW chunks also framed by the harness),
// and for fuzz_jpeg each JPEG image's JPEGTables and first chunk;
// and a few chunks written by libtiff from patterns, so that every decoder
// has seeds even when no file uses it.
//
//   make_seeds OUTDIR FILE...
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A null result means the image gives no decoder seed. JPEG takes that way too, its seed having
// been written by JpegSeed. Each name must also be among the folders main creates, as WriteSeed
// makes no folder.
const char* FolderOf(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return "decoder_uncompressed";
        case COMPRESSION_PACKBITS: return "decoder_packbits";
        case COMPRESSION_LZW: return "decoder_lzw";
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return "decoder_ccitt";
        default: return nullptr;
    }
}

void WriteSeed(const std::string& path, const std::vector<uint8_t>& head, const std::vector<uint8_t>& chunk);

// A JPEG image's JPEGTables and first chunk behind the head of fuzz_jpeg.
int JpegSeed(const std::string& out, TIFF* tif, bool tiled, int serial, int dir) {
    uint16_t photometric = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    uint32_t tablesBytes = 0;
    const uint8_t* tables = nullptr;
    std::vector<uint8_t> payload;
    // The head holds this size in two bytes, so tables of 65536 bytes or more are dropped and the
    // size is zeroed, which keeps the head and the payload in agreement.
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesBytes, &tables) && tables && tablesBytes < 65536)
        payload.assign(tables, tables + tablesBytes);
    else tablesBytes = 0;
    uint64_t* counts = nullptr;
    bool ok = tiled ? TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts)
                    : TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    // A chunk of exactly 1 MiB still passes. A missing, empty or larger one gives no seed and
    // counts as none.
    if (!ok || !counts || counts[0] == 0 || counts[0] > (1u << 20)) return 0;
    std::vector<uint8_t> chunk(counts[0]);
    tmsize_t got = tiled ? TIFFReadRawTile(tif, 0, chunk.data(), chunk.size())
                         : TIFFReadRawStrip(tif, 0, chunk.data(), chunk.size());
    if (got <= 0) return 0;
    // The tables come first because fuzz_jpeg splits the payload at the size in the head and takes
    // the rest as the stream. Only the bytes actually read are appended.
    payload.insert(payload.end(), chunk.begin(), chunk.begin() + got);
    // These are the numbers fuzz_jpeg's photometric switch takes, not the TIFF values; whatever is
    // not listed goes in as grey.
    const uint8_t kind = photometric == PHOTOMETRIC_RGB         ? 1
                         : photometric == PHOTOMETRIC_YCBCR     ? 2
                         : photometric == PHOTOMETRIC_SEPARATED ? 3
                                                                : 0;
    // A tiled YCbCr image with serial 6 gives 2 | 4 | 2 << 4 = 38, which fuzz_jpeg reads as one
    // tile in bands of at most 7 rows. Bits 3, 6 and 7 stay clear, so no seed starts out as old
    // style, one row taller or two strips.
    const uint8_t how = static_cast<uint8_t>(kind | (tiled ? 4 : 0) | ((serial & 3) << 4));
    const std::vector<uint8_t> head = {how, static_cast<uint8_t>(tablesBytes), static_cast<uint8_t>(tablesBytes >> 8),
                                       static_cast<uint8_t>(serial & 3)};
    WriteSeed(out + "/jpeg/file" + std::to_string(serial) + "-" + std::to_string(dir) + ".seed", head, payload);
    return 1;
}

// Nothing is reported back: when the path cannot be opened no seed appears, and the callers'
// counts go on as if it had.
void WriteSeed(const std::string& path, const std::vector<uint8_t>& head, const std::vector<uint8_t>& chunk) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(head.data(), 1, head.size(), f);
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
}

// The head the decoder harness reads (see fuzz_decoder.cpp).
// `coding`: the CCITT harness's coding bits (byte 2, bits 0-1).
std::vector<uint8_t> Head(uint32_t width, uint32_t samples, uint32_t bits, uint32_t flags, uint32_t rows,
                          bool extended = false, uint32_t coding = 0) {
    // The harness adds the 1 back. Width 300 is stored as 299, bytes 2B 01; a width of 4097 wraps
    // to 0 and is decoded as 1 pixel.
    uint32_t w = (width - 1) % 4096;
    // Needs rows from 1 to 65536, since only the low 16 bits are kept.
    uint32_t r = rows - 1;
    // An index into the harness's table of depths {1, 4, 8, 8}, so 8 bits is code 2.
    uint32_t bitsCode = bits == 1 ? 0 : bits == 4 ? 1 : 2;
    uint32_t s = (samples - 1) & 3;
    // Three samples of 8 bits give byte 2 the value 2 | 2 << 2 = 10. A nonzero coding replaces
    // both fields, which the CCITT harness fixes at one sample of 1 bit. The two closing zeros
    // mean that the chunk is never restarted and starts right after the head.
    return {static_cast<uint8_t>(w),
            static_cast<uint8_t>(w >> 8),
            static_cast<uint8_t>((coding != 0 ? coding : s | bitsCode << 2) | (extended ? 16 : 0)),
            static_cast<uint8_t>(flags),
            static_cast<uint8_t>(r),
            static_cast<uint8_t>(r >> 8),
            0,
            0};
}

// Takes the first chunk of up to 16 directories and returns how many chunks gave a seed. The
// serial and the directory number make up the seed's name, so a serial used twice would overwrite
// earlier seeds.
int SeedsOfFile(const std::string& out, const char* path, int serial) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path, "r");
    if (!tif) return 0;
    int written = 0;
    int dir = 0;
    // TIFFOpen has already read the first directory, so the body runs before TIFFReadDirectory is
    // first asked for another.
    do {
        uint16_t compression = 1, bits = 1, samples = 1, fill = 1, predictor = 1;
        uint32_t width = 0, rows = 0, t4 = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
        // For other compressions t4 stays 0, so the tests of its bits below fail.
        if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4);
        bool tiled = TIFFIsTiled(tif);
        if (tiled) {
            TIFFGetField(tif, TIFFTAG_TILEWIDTH, &width);
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
        } else {
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
            uint32_t length = 0;
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
            // Without the tag, libtiff's default for rows per strip is the largest 32-bit value,
            // so a 24-row image comes down to 24 here. An image with no length ends at 0 rows and
            // is passed over below.
            if (rows > length) rows = length;
        }
        if (compression == COMPRESSION_JPEG) written += JpegSeed(out, tif, tiled, serial, dir);
        const char* folder = FolderOf(compression);
        uint16_t planar = 1;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        // With separate planes a chunk holds one sample per pixel, whatever the image has in all.
        if (planar == PLANARCONFIG_SEPARATE) samples = 1;
        // Only what the head can express goes on: depths the harness's table holds, and at most
        // four samples, as two bits store the count less 1.
        if (folder && width > 0 && rows > 0 && (bits == 1 || bits == 4 || bits == 8) && samples <= 4) {
            uint64_t* counts = nullptr;
            bool ok = tiled ? TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &counts)
                            : TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
            if (ok && counts && counts[0] > 0 && counts[0] < (1u << 24)) {
                std::vector<uint8_t> chunk(counts[0]);
                tmsize_t got = tiled ? TIFFReadRawTile(tif, 0, chunk.data(), chunk.size())
                                     : TIFFReadRawStrip(tif, 0, chunk.data(), chunk.size());
                if (got > 0) {
                    chunk.resize(static_cast<size_t>(got));
                    // Byte 3 of the harness's head: 1 is differencing, 2 is FillOrder 2, 4 is fill
                    // bits before EOLs and 8 is Compression 2.
                    uint32_t flags = 0;
                    if (predictor == 2) flags |= 1;
                    if (fill == 2) flags |= 2;
                    if (t4 & 4) flags |= 4;
                    if (compression == COMPRESSION_CCITTRLE) flags |= 8;
                    // Head keeps rows - 1 in 16 bits: 65536 is stored as FFFF, while 65537 would
                    // wrap to 0 and ask for a single row.
                    if (rows > 65536) rows = 65536;
                    // Two-dimensional coding, with extended decoding.
                    const uint32_t coding = compression == COMPRESSION_CCITTFAX4               ? 2
                                            : compression == COMPRESSION_CCITTFAX3 && (t4 & 1) ? 1
                                                                                               : 0;
                    std::string name = out + "/" + folder + "/file" + std::to_string(serial) + "-" +
                                       std::to_string(dir) + ".seed";
                    WriteSeed(name, Head(width, samples, bits, flags, rows, coding != 0, coding), chunk);
                    // Counts the chunk once; the variants written below are not added.
                    ++written;
                    // Also for the 32-bit decoder loops.
                    if (compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS)
                        WriteSeed(name + "-narrow.seed",
                                  Head(width, samples, bits, flags | 128, rows, coding != 0, coding), chunk);
                    // LZW also with extended decoding (tables that fill go on).
                    if (compression == COMPRESSION_LZW)
                        WriteSeed(name + "-extended.seed", Head(width, samples, bits, flags, rows, true), chunk);
                    // An old-style LZW chunk also as the harness frames one
                    // (its opening 00 byte left to the harness).
                    if (compression == COMPRESSION_LZW && chunk.size() > 2 && chunk[0] == 0 && (chunk[1] & 1)) {
                        // The harness puts the 00 back and sets the low bit of the byte after it,
                        // which the condition found set already, so the decoder gets the same
                        // chunk again. This changes the chunk, so it must stay after the other
                        // variants.
                        chunk.erase(chunk.begin());
                        WriteSeed(name + "-framed.seed", Head(width, samples, bits, flags | 16, rows), chunk);
                    }
                }
            }
        }
        ++dir;
    } while (dir < 16 && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return written;
}

// Patterns compressed by libtiff with every compression the decoders read.
void PatternSeeds(const std::string& out) {
    struct Case {
        uint16_t compression, bits, samples, predictor;
        uint32_t width;
    };
    // A case's position matters: its serial's low bit switches on fill bits for T.4. As listed,
    // the 97-pixel T.4 cases have serials 7 and 11 and get them, while the 2600-pixel ones have 8
    // and 12 and do not.
    const Case cases[] = {
        {COMPRESSION_NONE, 8, 1, 1, 37},        {COMPRESSION_PACKBITS, 8, 1, 1, 300},
        {COMPRESSION_PACKBITS, 8, 3, 1, 17},    {COMPRESSION_LZW, 8, 1, 1, 100},
        {COMPRESSION_LZW, 8, 3, 2, 61},         {COMPRESSION_LZW, 4, 1, 1, 33},
        {COMPRESSION_CCITTRLE, 1, 1, 1, 1728},  {COMPRESSION_CCITTFAX3, 1, 1, 1, 97},
        {COMPRESSION_CCITTFAX3, 1, 1, 1, 2600}, {COMPRESSION_CCITTFAX4, 1, 1, 1, 300},
        {COMPRESSION_CCITTFAX4, 1, 1, 1, 2600}, {COMPRESSION_CCITTFAX3, 1, 1, 2, 97},
        {COMPRESSION_CCITTFAX3, 1, 1, 2, 2600},
    };
    const uint32_t height = 24;
    std::string path = out + "/pattern.tif";
    int serial = 0;
    for (const Case& c : cases) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        // Ends the whole run of patterns, not just this case, as all of them use the same path.
        if (!tif) return;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        if (c.predictor == 2 && c.compression == COMPRESSION_LZW) TIFFSetField(tif, TIFFTAG_PREDICTOR, 2);
        // CCITT: predictor 2 here stands for two-dimensional T.4.
        if (c.compression == COMPRESSION_CCITTFAX3)
            TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS,
                         ((serial & 1) ? GROUP3OPT_FILLBITS : 0) | (c.predictor == 2 ? GROUP3OPT_2DENCODING : 0));
        // Rounds up to whole bytes: 33 pixels of 4 bits are 132 bits, so 17 bytes.
        tmsize_t rowBytes = (c.width * c.bits * c.samples + 7) / 8;
        std::vector<uint8_t> pixels(rowBytes * height);
        // Runs of seven FF bytes recur every 35 bytes and move seven bytes to the left every three
        // rows: bytes 0-6 in row 0, 28-34 in row 3. The bytes between hold the low byte of x * y,
        // so they are all zero in row 0 and vary more further down.
        for (uint32_t y = 0; y < height; ++y)
            for (tmsize_t x = 0; x < rowBytes; ++x)
                pixels[y * rowBytes + x] = static_cast<uint8_t>((x / 7 + y / 3) % 5 == 0 ? 0xFF : x * y);
        TIFFWriteEncodedStrip(tif, 0, pixels.data(), static_cast<tmsize_t>(pixels.size()));
        // Closing writes out the directory, so it must come before SeedsOfFile opens the same
        // path.
        TIFFClose(tif);
        // Serials from 1000 up keep these names apart from those of the command line's files,
        // which are numbered from 2.
        SeedsOfFile(out, path.c_str(), 1000 + serial++);
    }
    std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_seeds OUTDIR FILE...\n");
        return 2;
    }
    std::string out = argv[1];
    // OUTDIR itself must exist, since mkdir makes one level only. Its result is ignored, so
    // folders left from an earlier run are simply used again.
    for (const char* folder : {"decoder_uncompressed", "decoder_packbits", "decoder_lzw", "decoder_ccitt", "jpeg"})
        mkdir((out + "/" + folder).c_str(), 0755);
    int written = 0;
    // The serial is the argument's position, so the order of the files decides the seed names and,
    // for JPEG, the band height and vector level too.
    for (int i = 2; i < argc; ++i) written += SeedsOfFile(out, argv[i], i);
    PatternSeeds(out);
    std::printf("make_seeds: %d chunks from %d files, and the patterns\n", written, argc - 2);
    return 0;
}
