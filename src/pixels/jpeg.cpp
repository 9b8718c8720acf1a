// The JPEG decoder (Compression 7, and 6 where JPEGInterchangeFormat holds
// the image's whole stream), over libjpeg-turbo. Each state is one libjpeg
// decompressor fed through a source manager that reads the state's
// StreamBuffer, so a chunk's bytes arrive in refills as any decoder's do,
// and libjpeg decodes the rows a call asks for (decodeRowRun: up to a row
// group) from the MCU row it holds: a band that ends inside a strip or tile
// leaves the decompressor where it stands, and the next band goes on from
// there.
//
// JPEGTables (the quantisation and Huffman tables libtiff writes once) is read
// into each decompressor before its first chunk; libjpeg keeps tables from
// one image of a decompressor to the next, so the chunks' abbreviated
// streams find them, and a chunk's complete stream brings its own.
//
// Colours follow the TIFF photometric, as libtiff decodes them: YCbCr is
// converted to RGB by libjpeg (its upsampling, whatever the subsampling),
// every other model is taken as its components unconverted; CMYK stored by
// Adobe's convention (an APP14 marker: inverted, possibly as YCCK) is turned
// back into plain CMYK for the filter's CMYK conversion.
//
// libjpeg's failures become the filter's: its error exit raises RE_JPEG_DATA
// (RE_NO_MEMORY when libjpeg ran out of memory), a C++ exception that passes
// through libjpeg's frames to the trap (Debian's build has unwind tables for
// them, the DLL's is compiled with -fexceptions), and its messages are never
// printed. Its memory comes from the C heap; a whole-image coefficient buffer
// (progressive and multi-scan streams) is bounded by kJpegImageMemory. In the
// DLL, whose libjpeg is linked statically, the heap calls are this file's
// (JpegBlocks below): a decompressor keeps the blocks of one image for its
// next.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/decoders.h"
#include "tiff/file.h"
#include "tiff/tags.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace vt {
namespace {

// The most that one decompressor may hold for a whole-image buffer; a
// stream that needs more is refused as out of memory.
constexpr long kJpegImageMemory = 64L << 20;

// What libjpeg takes besides the whole-image buffers, for the states'
// budget (DecoderStatesBytes): its tables and the MCU row buffers, which
// grow with the chunk's width.
constexpr uint32_t kJpegFixedBytes = 48u << 10;
constexpr uint32_t kJpegBytesPerColumnSample = 48;

const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

// The blocks libjpeg freed with the decompressor's last image, which its
// next image of the same shape asks for again, size for size (the next
// strip or tile): Wine's heap hands large freed blocks back to the
// system, so without them a strip 4096 pixels wide mapped and faulted in
// its 150 KB of buffers anew, a sixth of its decoding time in the DLL. A
// request no kept block fits releases them all (the images changed shape),
// so the decompressor never holds more than one image's blocks beside
// those in use.
constexpr uint32_t kJpegKeptBlocks = 16;
struct JpegBlocks {
    void* block[kJpegKeptBlocks];
    size_t size[kJpegKeptBlocks];
    uint32_t count;
};

#if defined(_WIN32)
void ReleaseKeptBlocks(JpegBlocks* kept) {
    for (uint32_t i = 0; i < kept->count; ++i) std::free(kept->block[i]);
    kept->count = 0;
}

void* TakeBlock(JpegBlocks* kept, size_t size) {
    if (kept != nullptr) {
        for (uint32_t i = 0; i < kept->count; ++i) {
            if (kept->size[i] != size) continue;
            void* block = kept->block[i];
            --kept->count;
            kept->block[i] = kept->block[kept->count];
            kept->size[i] = kept->size[kept->count];
            return block;
        }
        ReleaseKeptBlocks(kept);
    }
    return std::malloc(size);
}

void KeepBlock(JpegBlocks* kept, void* block, size_t size) {
    if (kept == nullptr || kept->count == kJpegKeptBlocks) {
        std::free(block);
        return;
    }
    kept->block[kept->count] = block;
    kept->size[kept->count] = size;
    ++kept->count;
}
#endif

struct JpegState {
    jpeg_decompress_struct cinfo;  // first: libjpeg's callbacks find the state from it
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    StreamBuffer stream;
    uint32_t created;       // jpeg_create_decompress has been called
    uint32_t tablesLoaded;  // JPEGTables read into the decompressor
    uint32_t decoding;      // a chunk's image has been started
    uint32_t limited;       // the source ends after limitLeft bytes (JPEGTables)
    uint32_t limitLeft;
    uint32_t invert;      // Adobe CMYK: samples stored inverted
    uint32_t chunkStart;  // file position of the current chunk's stream
    uint32_t lastTaken;   // bytes libjpeg took of the last chunk's
    JpegBlocks kept;      // libjpeg's client_data
    // The stream's storage follows the state in the same block.
};

JpegState* StateOf(j_common_ptr cinfo) {
    return reinterpret_cast<JpegState*>(cinfo);
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    const int code = cinfo->err->msg_code;
    RaiseError(code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? RE_NO_MEMORY : RE_JPEG_DATA);
}

// Warnings (corrupt data that libjpeg decodes past, as libtiff lets it)
// and traces are neither printed nor counted.
void JpegEmitMessage(j_common_ptr, int) {
}
void JpegOutputMessage(j_common_ptr) {
}

void SourceInit(j_decompress_ptr) {
}
void SourceTerm(j_decompress_ptr) {
}

// Hands libjpeg what the stream buffer holds, refilling it when it is
// empty; the file's end raises RE_EOF. A limited source (JPEGTables) ends
// in an EOI marker of its own, as libjpeg's memory source does.
boolean SourceFill(j_decompress_ptr cinfo) {
    JpegState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (s->limited && s->limitLeft == 0) {
        s->source.next_input_byte = kFakeEndOfImage;
        s->source.bytes_in_buffer = sizeof kFakeEndOfImage;
        return TRUE;
    }
    StreamBuffer* stream = &s->stream;
    if (stream->next >= stream->filled) StreamReload(stream);
    uint32_t n = stream->filled - stream->next;
    if (s->limited) {
        if (n > s->limitLeft) n = s->limitLeft;
        s->limitLeft -= n;
    }
    s->source.next_input_byte = stream->data + stream->next;
    s->source.bytes_in_buffer = n;
    stream->next += n;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    auto left = static_cast<unsigned long>(count);
    while (left > source->bytes_in_buffer) {
        left -= static_cast<unsigned long>(source->bytes_in_buffer);
        source->bytes_in_buffer = 0;
        SourceFill(cinfo);
    }
    source->next_input_byte += left;
    source->bytes_in_buffer -= left;
}

// Points the source at `position`, for at most `limit` bytes when limited.
void SourceRestart(JpegState* s, uint32_t position, uint32_t limited, uint32_t limit) {
    StreamRestart(&s->stream, position);
    s->limited = limited;
    s->limitLeft = limit;
    s->source.next_input_byte = nullptr;
    s->source.bytes_in_buffer = 0;
}

uint32_t JpegCapacity(const TiffReader* reader) {
    return StreamCapacity(reader, kStreamBufferSize);
}

uint32_t JpegStateBytes(const TiffReader* reader) {
    return static_cast<uint32_t>(sizeof(JpegState)) + StreamStorageBytes(JpegCapacity(reader));
}

// The budget counts libjpeg's own memory too.
uint32_t JpegBudgetBytes(const TiffReader* reader) {
    const uint64_t samples = uint64_t{reader->layout.chunkWidth} * reader->layout.samplesPerPixel;
    const uint64_t bytes = JpegStateBytes(reader) + uint64_t{kJpegFixedBytes} + samples * kJpegBytesPerColumnSample;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// libjpeg's Huffman decoder takes its fast path only while the source holds
// 512 bytes per block of an MCU (3 KB for YCbCr 2 x 2) or more, so a
// refill after a chunk's first reads at least
// kJpegRefillFloor: small refills would leave most of their bytes to the
// slow path.
constexpr uint32_t kJpegRefillFloor = 8192;

void* JpegCreate(TiffReader* reader) {
    auto* s = static_cast<JpegState*>(AllocBlock(JpegStateBytes(reader)));
    const uint32_t capacity = JpegCapacity(reader);
    StreamAttach(&s->stream, &reader->streamWindow, reinterpret_cast<uint8_t*>(s + 1), capacity,
                 capacity < kJpegRefillFloor ? capacity : kJpegRefillFloor);
    return s;
}

// The decompressor, made at the state's first chunk (so that a failure
// while making it leaves the state to destroy, as the reader holds it).
void MakeDecompressor(JpegState* s) {
    s->cinfo.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = JpegErrorExit;
    s->errors.emit_message = JpegEmitMessage;
    s->errors.output_message = JpegOutputMessage;
    s->cinfo.client_data = &s->kept;
    s->created = 1;
    jpeg_create_decompress(&s->cinfo);
    s->cinfo.mem->max_memory_to_use = kJpegImageMemory;
    s->source.init_source = SourceInit;
    s->source.fill_input_buffer = SourceFill;
    s->source.skip_input_data = SourceSkip;
    s->source.resync_to_restart = jpeg_resync_to_restart;
    s->source.term_source = SourceTerm;
    s->cinfo.src = &s->source;
}

void LoadTables(const TiffReader* reader, JpegState* s) {
    s->tablesLoaded = 1;
    if (reader->layout.jpegTablesBytes == 0) return;
    SourceRestart(s, reader->layout.jpegTablesPos, 1, reader->layout.jpegTablesBytes);
    if (jpeg_read_header(&s->cinfo, FALSE) != JPEG_HEADER_TABLES_ONLY) RaiseError(RE_JPEG_DATA);
}

// The colour spaces by the TIFF photometric, as libtiff reads them.
void ChooseColourSpaces(const TiffReader* reader, JpegState* s) {
    jpeg_decompress_struct& c = s->cinfo;
    s->invert = 0;
    if (reader->layout.jpegYCbCr) {
        c.jpeg_color_space = JCS_YCbCr;
        c.out_color_space = JCS_RGB;
    } else if (c.num_components == 1) {
        c.jpeg_color_space = JCS_GRAYSCALE;
        c.out_color_space = JCS_GRAYSCALE;
    } else if (reader->layout.photometric == kPhotometricCmyk && c.num_components == 4 && c.saw_Adobe_marker) {
        // libjpeg chose CMYK or YCCK from the marker's transform.
        c.out_color_space = JCS_CMYK;
        s->invert = 1;
    } else {
        c.jpeg_color_space = JCS_UNKNOWN;
        c.out_color_space = JCS_UNKNOWN;
    }
}

// A chunk whose bytes the buffer does not hold starts with a refill of
// what the last chunk took and half as many again (at least the later
// floor): a tile or strip of ten kilobytes then costs one read, where the
// growing refills took three.
void StartChunkStream(JpegState* s, uint32_t chunkOffset) {
    if (s->decoding) {
        const StreamBuffer& stream = s->stream;
        const uint32_t handedOut = stream.filePos - (stream.filled - stream.next);
        const uint32_t taken = handedOut - static_cast<uint32_t>(s->source.bytes_in_buffer);
        s->lastTaken = taken >= s->chunkStart ? taken - s->chunkStart : 0;
    }
    SourceRestart(s, chunkOffset, 0, 0);
    s->chunkStart = chunkOffset;
    if (s->stream.fresh && s->lastTaken != 0) StreamPlanNextRefill(&s->stream, s->lastTaken + s->lastTaken / 2);
}

void JpegStartChunk(TiffReader* reader, void* state, uint32_t chunkOffset) {
    auto* s = static_cast<JpegState*>(state);
    if (!s->created) MakeDecompressor(s);
    if (s->decoding) {
        // The previous chunk's rows were all taken; its stream may go on.
        jpeg_abort_decompress(&s->cinfo);
    }
    if (!s->tablesLoaded) LoadTables(reader, s);
    StartChunkStream(s, chunkOffset);
    s->decoding = 0;
    if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) RaiseError(RE_JPEG_DATA);

    // The stream's image must be the chunk: as wide, as many samples, and
    // for strips at most as tall (a last strip may be stored at the full
    // height); rows it lacks are refused as they are asked for.
    const ImageLayout& layout = reader->layout;
    const uint32_t components = layout.planeCount > 1 ? 1u : layout.samplesPerPixel;
    jpeg_decompress_struct& c = s->cinfo;
    if (c.image_width != layout.chunkWidth || c.image_height > layout.chunkLength ||
        (layout.tiled && c.image_height != layout.chunkLength) || c.num_components != static_cast<int>(components) ||
        c.data_precision != 8)
        RaiseError(RE_JPEG_DATA);
    ChooseColourSpaces(reader, s);
    jpeg_start_decompress(&c);
    if (c.output_width != layout.chunkWidth || c.output_components != static_cast<int>(components))
        RaiseError(RE_JPEG_DATA);
    s->decoding = 1;
}

// Up to a row group of libjpeg's (max_v_samp_factor rows, 4 at most) per
// call: it upsamples and converts the colours of a row group at a time, so
// asking for the rows one by one took a twentieth more time for tiles 256
// pixels wide.
constexpr uint32_t kJpegRunRows = 4;

uint32_t JpegDecodeRowRun(TiffReader*, void* state, uint8_t* destination, uint32_t stride, uint32_t rowCount,
                          uint32_t rowBytes) {
    auto* s = static_cast<JpegState*>(state);
    if (!s->decoding || s->cinfo.output_scanline >= s->cinfo.output_height) RaiseError(RE_JPEG_DATA);
    JSAMPROW rows[kJpegRunRows];
    const uint32_t asked = rowCount < kJpegRunRows ? rowCount : kJpegRunRows;
    for (uint32_t r = 0; r < asked; ++r) rows[r] = destination + static_cast<size_t>(r) * stride;
    const uint32_t got = jpeg_read_scanlines(&s->cinfo, rows, asked);
    if (got == 0) RaiseError(RE_JPEG_DATA);
    if (s->invert)
        for (uint32_t r = 0; r < got; ++r)
            for (uint32_t i = 0; i < rowBytes; ++i) rows[r][i] = static_cast<uint8_t>(~rows[r][i]);
    return got;
}

void JpegDecodeRows(TiffReader* reader, void* state, uint8_t* destination, uint32_t, uint32_t rowBytes) {
    JpegDecodeRowRun(reader, state, destination, rowBytes, 1, rowBytes);
}

void JpegDestroy(TiffReader*, void* state) {
    if (state == nullptr) return;
    auto* s = static_cast<JpegState*>(state);
    if (s->created) jpeg_destroy_decompress(&s->cinfo);
    FreeBlock(state);
}

}  // namespace

const StripDecoder kJpegDecoder = {JpegCreate,      JpegStartChunk, JpegDecodeRows,  JpegDestroy,
                                   JpegBudgetBytes, nullptr,        JpegDecodeRowRun};

}  // namespace vt

#if defined(_WIN32)
// libjpeg's system-dependent memory layer (jmemsys.h) for the DLL's static
// libjpeg, in place of the library's own (jmemnobs.c, which the linker then
// leaves out): the same heap calls, blocks kept per decompressor, and
// max_memory_to_use as the bound of the whole-image buffers.
extern "C" {
struct backing_store_struct;
void* jpeg_get_small(j_common_ptr cinfo, size_t size);
void jpeg_free_small(j_common_ptr cinfo, void* object, size_t size);
void* jpeg_get_large(j_common_ptr cinfo, size_t size);
void jpeg_free_large(j_common_ptr cinfo, void* object, size_t size);
size_t jpeg_mem_available(j_common_ptr cinfo, size_t least, size_t most, size_t allocated);
void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct* info, long total);
long jpeg_mem_init(j_common_ptr cinfo);
void jpeg_mem_term(j_common_ptr cinfo);

void* jpeg_get_small(j_common_ptr cinfo, size_t size) {
    return vt::TakeBlock(static_cast<vt::JpegBlocks*>(cinfo->client_data), size);
}
void jpeg_free_small(j_common_ptr cinfo, void* object, size_t size) {
    vt::KeepBlock(static_cast<vt::JpegBlocks*>(cinfo->client_data), object, size);
}
void* jpeg_get_large(j_common_ptr cinfo, size_t size) {
    return vt::TakeBlock(static_cast<vt::JpegBlocks*>(cinfo->client_data), size);
}
void jpeg_free_large(j_common_ptr cinfo, void* object, size_t size) {
    vt::KeepBlock(static_cast<vt::JpegBlocks*>(cinfo->client_data), object, size);
}
size_t jpeg_mem_available(j_common_ptr cinfo, size_t, size_t most, size_t allocated) {
    const auto limit = static_cast<size_t>(cinfo->mem->max_memory_to_use);
    if (limit == 0) return most;
    return limit > allocated ? limit - allocated : 0;
}
void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct*, long) {
    ERREXIT(cinfo, JERR_NO_BACKING_STORE);
}
long jpeg_mem_init(j_common_ptr) {
    return 0;
}
// The decompressor's end: its memory manager is gone, its kept blocks go.
void jpeg_mem_term(j_common_ptr cinfo) {
    if (cinfo->client_data != nullptr) vt::ReleaseKeptBlocks(static_cast<vt::JpegBlocks*>(cinfo->client_data));
}
}
#endif
