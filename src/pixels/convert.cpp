#include "pixels/convert.h"

#include "base/failure.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace vt {
namespace {

const uint8_t* const* Planes(const void* source) {
    return static_cast<const uint8_t* const*>(source);
}

}  // namespace

// In the table for the strategies whose assemblers never convert.
void ConvertUnexpected(TiffReader*, const void*, uint8_t*, uint32_t, uint32_t, uint32_t) {
    RaiseError(RE_UNKNOWN);
}

// The step between pixels is the stored bytes of one pixel within the
// decoded plane: samplesPerPixel for chunky rows, 1 for the single colour
// plane of a separate-plane image with extra samples, whose extra planes are
// never decoded. Its samples are then delivered unchanged.
void ExtractFirstSample(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width, uint32_t rows,
                        uint32_t) {
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t step = reader->storedPlaneUnitBits / 8;
    if (step == 0) step = 1;
    uint32_t pixels = width * rows;
    for (uint32_t k = 0; k < pixels; ++k) destination[k] = in[k * step];
}

void CopyColourSkipExtra(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width, uint32_t rows,
                         uint32_t) {
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t step = reader->samplesPerPixel;
    uint32_t pixels = width * rows;
    for (uint32_t k = 0; k < pixels; ++k, in += step, destination += 3) {
        destination[0] = in[0];
        destination[1] = in[1];
        destination[2] = in[2];
    }
}

#if defined(__SSE2__)
namespace {

// Four pixels as 32-bit units (R, G, B, 0) to two 64-bit halves of six
// pixel bytes each, two zero bytes above: the first pixel stays in bytes
// 0..2, the second moves down from bytes 4..6 to 3..5.
inline __m128i PackPixelPairs(__m128i units) {
    const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i second = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                         static_cast<int>(0xFF000000u));
    return _mm_or_si128(_mm_and_si128(units, first), _mm_and_si128(_mm_srli_epi64(units, 8), second));
}

// Stores the two halves six bytes apart: each store's two zero bytes are
// overwritten by the next one, so the caller must own eight bytes from
// destination + 6.
inline void StorePixelPairs(uint8_t* destination, __m128i pairs) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), pairs);
    // Not _mm_storeh_pd: its store through a double pointer requires an
    // aligned address.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 6), _mm_unpackhi_epi64(pairs, pairs));
}

}  // namespace
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define VT_INTERLEAVE_SSSE3 1
namespace {

// Where each of the 48 bytes of sixteen interleaved pixels comes from, for
// each output register and plane: the pixel's index in the plane, or 0x80
// for a byte another plane supplies.
alignas(16) const uint8_t kInterleaveShuffles[9][16] = {
    {0, 0x80, 0x80, 1, 0x80, 0x80, 2, 0x80, 0x80, 3, 0x80, 0x80, 4, 0x80, 0x80, 5},          // output 0, R
    {0x80, 0, 0x80, 0x80, 1, 0x80, 0x80, 2, 0x80, 0x80, 3, 0x80, 0x80, 4, 0x80, 0x80},       // output 0, G
    {0x80, 0x80, 0, 0x80, 0x80, 1, 0x80, 0x80, 2, 0x80, 0x80, 3, 0x80, 0x80, 4, 0x80},       // output 0, B
    {0x80, 0x80, 6, 0x80, 0x80, 7, 0x80, 0x80, 8, 0x80, 0x80, 9, 0x80, 0x80, 10, 0x80},      // output 1, R
    {5, 0x80, 0x80, 6, 0x80, 0x80, 7, 0x80, 0x80, 8, 0x80, 0x80, 9, 0x80, 0x80, 10},         // output 1, G
    {0x80, 5, 0x80, 0x80, 6, 0x80, 0x80, 7, 0x80, 0x80, 8, 0x80, 0x80, 9, 0x80, 0x80},       // output 1, B
    {0x80, 11, 0x80, 0x80, 12, 0x80, 0x80, 13, 0x80, 0x80, 14, 0x80, 0x80, 15, 0x80, 0x80},  // output 2, R
    {0x80, 0x80, 11, 0x80, 0x80, 12, 0x80, 0x80, 13, 0x80, 0x80, 14, 0x80, 0x80, 15, 0x80},  // output 2, G
    {10, 0x80, 0x80, 11, 0x80, 0x80, 12, 0x80, 0x80, 13, 0x80, 0x80, 14, 0x80, 0x80, 15},    // output 2, B
};

// With SSSE3's byte shuffle the sixteen pixels take nine shuffles and six
// ors, against about forty instructions with SSE2 alone. Only built for
// x86-64 and only called when the processor has SSSE3.
__attribute__((target("ssse3"))) uint32_t InterleaveSsse3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                                          uint8_t* destination, uint32_t pixels) {
    const __m128i* m = reinterpret_cast<const __m128i*>(kInterleaveShuffles);
    uint32_t k = 0;
    for (; pixels - k >= 16; k += 16, destination += 48) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + k));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + k));
        for (uint32_t part = 0; part < 3; ++part) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(m + 3 * part)),
                                                        _mm_shuffle_epi8(g, _mm_load_si128(m + 3 * part + 1))),
                                           _mm_shuffle_epi8(b, _mm_load_si128(m + 3 * part + 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16 * part), v);
        }
    }
    return k;
}

// AVX2 shuffles bytes within each 128-bit half: the same nine shuffles make
// the 48 bytes of pixels 0..15 in the lower halves and those of 16..31 in
// the upper ones, and three half swaps put the 96 bytes in order. Only
// built for x86-64 and only called when the processor has AVX2.
__attribute__((target("avx2"))) uint32_t InterleaveAvx2(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2,
                                                        uint8_t* destination, uint32_t pixels) {
    const __m128i* m = reinterpret_cast<const __m128i*>(kInterleaveShuffles);
    __m256i masks[9];
    for (uint32_t i = 0; i < 9; ++i) masks[i] = _mm256_broadcastsi128_si256(_mm_load_si128(m + i));
    uint32_t k = 0;
    for (; pixels - k >= 32; k += 32, destination += 96) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + k));
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + k));
        __m256i v[3];
        for (uint32_t part = 0; part < 3; ++part)
            v[part] = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(r, masks[3 * part]), _mm256_shuffle_epi8(g, masks[3 * part + 1])),
                _mm256_shuffle_epi8(b, masks[3 * part + 2]));
        // v[i] holds part i of the first sixteen pixels below, of the next
        // sixteen above.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), _mm256_permute2x128_si256(v[0], v[1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 32), _mm256_permute2x128_si256(v[2], v[0], 0x30));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 64), _mm256_permute2x128_si256(v[1], v[2], 0x31));
    }
    return k;
}

}  // namespace
#endif

uint32_t InterleaveWidestSteps() {
#if defined(VT_INTERLEAVE_SSSE3)
    if (__builtin_cpu_supports("avx2")) return kInterleaveAvx2;
    if (__builtin_cpu_supports("ssse3")) return kInterleaveSsse3;
#endif
    return kInterleaveSse2;
}

uint32_t interleaveSteps = InterleaveWidestSteps();

// Separate planes are the layout where the conversion, not the reading,
// sets the pace: the planes' rows come straight from the file (into the
// plane buffers, or lent by the uncompressed read-ahead), and storing a byte
// at a time cost more than the reads. On x86-64 the
// processor's widest byte shuffles take the band 32 (AVX2) or 16 (SSSE3)
// pixels at a time. Where SSE2 is there (every x86-64 build), sixteen pixels
// are interleaved per step with unpacks, shifts and overlapping eight-byte
// stores, which need no byte shuffle. A step's last store reaches two bytes
// beyond its 48, so steps run while a 17th pixel follows, whose bytes are
// written after them; the rest of a band, and builds without SSE2, take the
// plain loop.
void InterleavePlanes(TiffReader*, const void* source, uint8_t* destination, uint32_t width, uint32_t rows, uint32_t) {
    const uint8_t* const* planes = Planes(source);
    const uint8_t* p0 = planes[0];
    const uint8_t* p1 = planes[1];
    const uint8_t* p2 = planes[2];
    const uint32_t pixels = width * rows;
    uint32_t k = 0;
#if defined(VT_INTERLEAVE_SSSE3)
    if (interleaveSteps >= kInterleaveAvx2) {
        k = InterleaveAvx2(p0, p1, p2, destination, pixels);
        destination += 3 * static_cast<size_t>(k);
    }
    if (interleaveSteps >= kInterleaveSsse3) {
        const uint32_t n = InterleaveSsse3(p0 + k, p1 + k, p2 + k, destination, pixels - k);
        k += n;
        destination += 3 * static_cast<size_t>(n);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; pixels - k >= 17; k += 16, destination += 48) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + k));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + k));
        const __m128i rgLow = _mm_unpacklo_epi8(r, g);
        const __m128i rgHigh = _mm_unpackhi_epi8(r, g);
        const __m128i bLow = _mm_unpacklo_epi8(b, zero);
        const __m128i bHigh = _mm_unpackhi_epi8(b, zero);
        StorePixelPairs(destination, PackPixelPairs(_mm_unpacklo_epi16(rgLow, bLow)));
        StorePixelPairs(destination + 12, PackPixelPairs(_mm_unpackhi_epi16(rgLow, bLow)));
        StorePixelPairs(destination + 24, PackPixelPairs(_mm_unpacklo_epi16(rgHigh, bHigh)));
        StorePixelPairs(destination + 36, PackPixelPairs(_mm_unpackhi_epi16(rgHigh, bHigh)));
    }
#endif
    for (; k < pixels; ++k, destination += 3) {
        destination[0] = p0[k];
        destination[1] = p1[k];
        destination[2] = p2[k];
    }
}

void PlanarCmykToRgb(TiffReader*, const void* source, uint8_t* destination, uint32_t width, uint32_t rows, uint32_t) {
    const uint8_t* const* planes = Planes(source);
    uint32_t pixels = width * rows;
    for (uint32_t k = 0; k < pixels; ++k, destination += 3) {
        CmykToRgb(planes[0][k], planes[1][k], planes[2][k], planes[3][k], destination);
    }
}

void ChunkyCmykToRgb(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width, uint32_t rows,
                     uint32_t) {
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t step = reader->samplesPerPixel;
    uint32_t pixels = width * rows;
    for (uint32_t k = 0; k < pixels; ++k, in += step, destination += 3) {
        CmykToRgb(in[0], in[1], in[2], in[3], destination);
    }
}

// Luma rows at full resolution in plane 0; Cb and Cr rows of width / H
// samples in planes 1 and 2, one for every V luma rows. The phase counts
// the luma rows of the first chroma row that lie above the band.
void ExpandPlanarYCbCr(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width, uint32_t rows,
                       uint32_t firstRowPhase) {
    const uint8_t* const* planes = Planes(source);
    const uint32_t h = reader->subsampleH;
    const uint32_t v = reader->subsampleV;
    const uint32_t chromaWidth = width / h;
    const uint8_t* luma = planes[0];
    const uint8_t* cb = planes[1];
    const uint8_t* cr = planes[2];
    uint32_t phase = firstRowPhase % v;
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t x = 0; x < width; ++x, destination += 3) {
            destination[0] = luma[x];
            destination[1] = cb[x / h];
            destination[2] = cr[x / h];
        }
        luma += width;
        if (++phase == v) {
            phase = 0;
            cb += chromaWidth;
            cr += chromaWidth;
        }
    }
}

namespace {

// One output row from one unit row: `line` is the luma line of the row
// within the first unit. The common widths of a unit are instantiated so
// that the inner loop unrolls; kH 0 takes the width from h.
template <uint32_t kH>
uint8_t* ExpandUnitRow(const uint8_t* unit, const uint8_t* line, uint8_t* destination, uint32_t width, uint32_t h,
                       uint32_t lumaBytes, uint32_t unitBytes) {
    if (kH != 0) h = kH;
    uint32_t units = width / h;
    for (uint32_t u = 0; u < units; ++u, unit += unitBytes, line += unitBytes) {
        const uint8_t cb = unit[lumaBytes];
        const uint8_t cr = unit[lumaBytes + 1];
        for (uint32_t j = 0; j < h; ++j, destination += 3) {
            destination[0] = line[j];
            destination[1] = cb;
            destination[2] = cr;
        }
    }
    // A width that is not a whole number of units ends inside one more.
    for (uint32_t j = 0; j < width % h; ++j, destination += 3) {
        destination[0] = line[j];
        destination[1] = unit[lumaBytes];
        destination[2] = unit[lumaBytes + 1];
    }
    return destination;
}

}  // namespace

// Data units of H × V luma bytes (V lines of H), Cb, Cr, then the extra
// samples of the unit; width / H units to a unit row. The phase is the line
// within the units of the band's first row.
void ExpandChunkyYCbCr(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width, uint32_t rows,
                       uint32_t firstRowPhase) {
    const uint8_t* unitRow = static_cast<const uint8_t*>(source);
    const uint32_t h = reader->subsampleH;
    const uint32_t v = reader->subsampleV;
    const uint32_t lumaBytes = h * v;
    const uint32_t unitBytes = (uint32_t{reader->samplesPerPixel} - 2) * lumaBytes + 2;
    const uint32_t unitRowBytes = (width / h) * unitBytes;
    uint32_t phase = firstRowPhase % v;
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* line = unitRow + phase * h;
        switch (h) {
            case 1: destination = ExpandUnitRow<1>(unitRow, line, destination, width, h, lumaBytes, unitBytes); break;
            case 2: destination = ExpandUnitRow<2>(unitRow, line, destination, width, h, lumaBytes, unitBytes); break;
            case 4: destination = ExpandUnitRow<4>(unitRow, line, destination, width, h, lumaBytes, unitBytes); break;
            default: destination = ExpandUnitRow<0>(unitRow, line, destination, width, h, lumaBytes, unitBytes); break;
        }
        if (++phase == v) {
            phase = 0;
            unitRow += unitRowBytes;
        }
    }
}

const ConvertSamplesFn kSampleConverters[kConverterCount] = {
    ConvertUnexpected,    // 0
    ExtractFirstSample,   // 1
    CopyColourSkipExtra,  // 2
    InterleavePlanes,     // 3
    PlanarCmykToRgb,      // 4
    ChunkyCmykToRgb,      // 5
    ExpandPlanarYCbCr,    // 6
    ExpandChunkyYCbCr,    // 7
};

void CmykToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t rgb[3]) {
    uint32_t white = 255u - k;
    rgb[0] = static_cast<uint8_t>(white * (255u - c) / 255u);
    rgb[1] = static_cast<uint8_t>(white * (255u - m) / 255u);
    rgb[2] = static_cast<uint8_t>(white * (255u - y) / 255u);
}

}  // namespace vt
