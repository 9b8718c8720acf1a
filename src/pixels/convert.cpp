#include "pixels/convert.h"

#include <algorithm>

#include "base/failure.h"
#include "pixels/simd.h"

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
    uint32_t step = reader->layout.storedPlaneUnitBits / 8;
    if (step == 0) step = 1;
    uint32_t pixels = width * rows;
    for (uint32_t k = 0; k < pixels; ++k) destination[k] = in[k * step];
}

void CopyColourSkipExtra(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width, uint32_t rows,
                         uint32_t) {
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint32_t step = reader->layout.samplesPerPixel;
    uint32_t pixels = width * rows;
    for (uint32_t k = 0; k < pixels; ++k, in += step, destination += 3) {
        destination[0] = in[0];
        destination[1] = in[1];
        destination[2] = in[2];
    }
}

#if defined(VT_SIMD_X86)
namespace {

#define VT_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline

// Four pixels as 32-bit units (R, G, B, 0) to two 64-bit halves of six
// pixel bytes each, two zero bytes above: the first pixel stays in bytes
// 0..2, the second moves down from bytes 4..6 to 3..5.
VT_SSE2_INLINE __m128i PackPixelPairs(__m128i units) {
    const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i second = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                         static_cast<int>(0xFF000000u));
    return _mm_or_si128(_mm_and_si128(units, first), _mm_and_si128(_mm_srli_epi64(units, 8), second));
}

// Stores the two halves six bytes apart: each store's two zero bytes are
// overwritten by the next one, so the caller must own eight bytes from
// destination + 6.
VT_SSE2_INLINE void StorePixelPairs(uint8_t* destination, __m128i pairs) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), pairs);
    // Not _mm_storeh_pd: its store through a double pointer requires an
    // aligned address.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 6), _mm_unpackhi_epi64(pairs, pairs));
}

// Sixteen pixels per step with unpacks, shifts and overlapping eight-byte
// stores, which need no byte shuffle. A step's last store reaches two bytes
// beyond its 48, so steps run while a 17th pixel follows, whose bytes are
// written after them. Returns the pixels done.
VT_SSE2 uint32_t InterleaveSse2(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* destination,
                                uint32_t pixels) {
    const __m128i zero = _mm_setzero_si128();
    uint32_t k = 0;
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
    return k;
}

// With SSSE3's byte shuffle the sixteen pixels take nine shuffles and six
// ors, against about forty instructions with SSE2 alone.
VT_SSSE3 uint32_t InterleaveSsse3(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* destination,
                                  uint32_t pixels) {
    uint32_t k = 0;
    for (; pixels - k >= 16; k += 16, destination += 48) {
        JoinPixels16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + k)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + k)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + k)), destination);
    }
    return k;
}

// AVX2 shuffles bytes within each 128-bit half: the same nine shuffles make
// the 48 bytes of pixels 0..15 in the lower halves and those of 16..31 in
// the upper ones, and three half swaps put the 96 bytes in order.
VT_AVX2 uint32_t InterleaveAvx2(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* destination,
                                uint32_t pixels) {
    __m256i masks[3][3];
    for (uint32_t part = 0; part < 3; ++part)
        for (uint32_t sample = 0; sample < 3; ++sample)
            masks[part][sample] = _mm256_broadcastsi128_si256(LoadShuffle(kPixelShuffles.scatter[part][sample]));
    uint32_t k = 0;
    for (; pixels - k >= 32; k += 32, destination += 96) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + k));
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + k));
        __m256i v[3];
        for (uint32_t part = 0; part < 3; ++part)
            v[part] = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(r, masks[part][0]), _mm256_shuffle_epi8(g, masks[part][1])),
                _mm256_shuffle_epi8(b, masks[part][2]));
        // v[i] holds part i of the first sixteen pixels below, of the next
        // sixteen above.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), _mm256_permute2x128_si256(v[0], v[1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 32), _mm256_permute2x128_si256(v[2], v[0], 0x30));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 64), _mm256_permute2x128_si256(v[1], v[2], 0x31));
    }
    return k;
}

// The narrow form's shuffles: output piece `piece` (bytes 32 * piece to
// 32 * piece + 31 of a step's 96) is made in each 16-byte lane from a lane
// that holds pixels 0..15 of the step (piece 0, and the lower lane of
// piece 1) or 16..31 (the upper lane of piece 1, piece 2); the mask of
// `sample` takes that sample's bytes from its plane's lane, 0x80 for the
// bytes of the other samples.
struct LaneShuffles {
    alignas(32) uint8_t mask[3][3][32];  // [piece][sample]
};

constexpr LaneShuffles MakeLaneShuffles() {
    LaneShuffles s{};
    for (uint32_t piece = 0; piece < 3; ++piece)
        for (uint32_t sample = 0; sample < 3; ++sample)
            for (uint32_t i = 0; i < 32; ++i) {
                const uint32_t at = 32 * piece + i;                                    // byte of the step's output
                const uint32_t first = piece == 0 || (piece == 1 && i < 16) ? 0 : 16;  // the lane's first pixel
                s.mask[piece][sample][i] = static_cast<uint8_t>(at % 3 == sample ? at / 3 - first : 0x80);
            }
    return s;
}

constexpr LaneShuffles kLaneShuffles = MakeLaneShuffles();

// 32 pixels a step with three shuffles per 32 bytes of output, each from a
// load of the plane that puts the step's first or last 16 pixels (or both
// halves) in the lanes the piece needs: three inputs and a sum live at a
// time, so nothing is loaded twice or spilled.
VT_AVX2 uint32_t InterleaveAvx2Narrow(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, uint8_t* destination,
                                      uint32_t pixels) {
    const uint8_t* const planes[3] = {p0, p1, p2};
    uint32_t k = 0;
    for (; pixels - k >= 32; k += 32, destination += 96) {
        for (uint32_t piece = 0; piece < 3; ++piece) {
            __m256i sum = _mm256_setzero_si256();
            for (uint32_t sample = 0; sample < 3; ++sample) {
                const uint8_t* at = planes[sample] + k;
                const __m256i lanes = piece == 1 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                                                 : _mm256_broadcastsi128_si256(_mm_loadu_si128(
                                                       reinterpret_cast<const __m128i*>(at + (piece == 2 ? 16 : 0))));
                const __m256i mask = _mm256_load_si256(
                    reinterpret_cast<const __m256i*>(kLaneShuffles.mask[piece][sample]));
                sum = _mm256_or_si256(sum, _mm256_shuffle_epi8(lanes, mask));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 32 * piece), sum);
        }
    }
    return k;
}

}  // namespace
#endif

// Separate planes are the layout where the conversion, not the reading,
// sets the pace: the planes' rows come straight from the file (into the
// plane buffers, or lent by the uncompressed decoder), and storing a byte
// at a time cost more than the reads. The processor's widest steps take the
// band 32 (AVX2) or 16 (SSSE3, SSE2) pixels at a time, each narrower kind
// taking what the wider one leaves; the rest of a band, and processors
// without SSE2, take the plain loop.
void InterleavePlanes(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width, uint32_t rows,
                      uint32_t) {
    const uint8_t* const* planes = Planes(source);
    const uint8_t* p0 = planes[0];
    const uint8_t* p1 = planes[1];
    const uint8_t* p2 = planes[2];
    const uint32_t pixels = width * rows;
    uint32_t k = 0;
#if defined(VT_SIMD_X86)
    auto step = [&](uint32_t (*steps)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t)) {
        const uint32_t n = steps(p0 + k, p1 + k, p2 + k, destination, pixels - k);
        k += n;
        destination += 3 * static_cast<size_t>(n);
    };
    const Kernels& kernels = reader->kernels;
    if (kernels.simdLevel >= kSimdAvx2) step(kernels.interleaveNarrowSteps ? InterleaveAvx2Narrow : InterleaveAvx2);
    if (kernels.simdLevel >= kSimdSsse3) step(InterleaveSsse3);
    if (kernels.simdLevel >= kSimdSse2) step(InterleaveSse2);
#else
    (void)reader;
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
    uint32_t step = reader->layout.samplesPerPixel;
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
    const uint32_t h = reader->layout.subsampleH;
    const uint32_t v = reader->layout.subsampleV;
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

#if defined(VT_SIMD_X86)
// With SSSE3 one byte shuffle turns the `step` units of a 16-byte load into
// their output pixels, H of them a unit. What it takes where is the same for
// every step of a row: ChunkyShuffle plans it for one line of the units.
struct ChunkyShuffle {
    uint32_t step;  // units per step, 0 when a unit or its pixels exceed 16 bytes
    alignas(16) uint8_t mask[16];
};

ChunkyShuffle PlanChunkyShuffle(uint32_t h, uint32_t v, uint32_t line, uint32_t unitBytes) {
    ChunkyShuffle plan{};
    const uint32_t pixelBytes = 3 * h;
    plan.step = unitBytes <= 16 && pixelBytes <= 16 ? std::min(16 / unitBytes, 16 / pixelBytes) : 0;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t unit = i / pixelBytes, pixel = i % pixelBytes / 3, sample = i % 3;
        const uint32_t from = sample == 0 ? line * h + pixel : h * v + sample - 1;
        plan.mask[i] = static_cast<uint8_t>(unit < plan.step ? unit * unitBytes + from : 0x80);
    }
    return plan;
}

// The steps a row of `units` units takes: a step loads 16 bytes from its
// first unit and stores 16 at its first pixel, and both must stay inside
// the unit row and the output row.
uint32_t ChunkySteps(uint32_t units, uint32_t unitBytes, uint32_t h, uint32_t step) {
    const uint32_t least = std::max((16 + unitBytes - 1) / unitBytes, (16 + 3 * h - 1) / (3 * h));
    return units < least ? 0 : (units - least) / step + 1;
}

// `steps` steps of the plan from unit and destination on. Bytes a store
// writes beyond its step's pixels belong to the next step's, which writes
// them again.
VT_SSSE3 void ExpandUnitsSsse3(const uint8_t* unit, uint8_t* destination, uint32_t steps, uint32_t unitBytes,
                               uint32_t h, const ChunkyShuffle& plan) {
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(plan.mask));
    const size_t inBytes = size_t{plan.step} * unitBytes;
    const size_t outBytes = size_t{plan.step} * 3 * h;
    for (uint32_t i = 0; i < steps; ++i, unit += inBytes, destination += outBytes)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(unit)), mask));
}
#endif

}  // namespace

// Data units of H × V luma bytes (V lines of H), Cb, Cr, then the extra
// samples of the unit; width / H units to a unit row. The phase is the line
// within the units of the band's first row.
void ExpandChunkyYCbCr(TiffReader* reader, const void* source, uint8_t* destination, uint32_t width, uint32_t rows,
                       uint32_t firstRowPhase) {
    const uint8_t* unitRow = static_cast<const uint8_t*>(source);
    const uint32_t h = reader->layout.subsampleH;
    const uint32_t v = reader->layout.subsampleV;
    const uint32_t lumaBytes = h * v;
    const uint32_t unitBytes = (uint32_t{reader->layout.samplesPerPixel} - 2) * lumaBytes + 2;
    const uint32_t unitRowBytes = (width / h) * unitBytes;
    uint32_t phase = firstRowPhase % v;
#if defined(VT_SIMD_X86)
    enum : uint32_t { kLongestV = 4 };
    ChunkyShuffle plans[kLongestV];
    bool shuffle = false;
    if (reader->kernels.simdLevel >= kSimdSsse3 && v <= kLongestV) {
        for (uint32_t line = 0; line < v; ++line) plans[line] = PlanChunkyShuffle(h, v, line, unitBytes);
        shuffle = plans[0].step != 0;
    }
#endif
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* unit = unitRow;
        uint32_t rowWidth = width;
#if defined(VT_SIMD_X86)
        if (shuffle) {
            const ChunkyShuffle& plan = plans[phase];
            const uint32_t steps = ChunkySteps(width / h, unitBytes, h, plan.step);
            ExpandUnitsSsse3(unit, destination, steps, unitBytes, h, plan);
            const uint32_t done = steps * plan.step;
            unit += done * unitBytes;
            destination += 3 * static_cast<size_t>(done) * h;
            rowWidth -= done * h;
        }
#endif
        const uint8_t* line = unit + phase * h;
        switch (h) {
            case 1: destination = ExpandUnitRow<1>(unit, line, destination, rowWidth, h, lumaBytes, unitBytes); break;
            case 2: destination = ExpandUnitRow<2>(unit, line, destination, rowWidth, h, lumaBytes, unitBytes); break;
            case 4: destination = ExpandUnitRow<4>(unit, line, destination, rowWidth, h, lumaBytes, unitBytes); break;
            default: destination = ExpandUnitRow<0>(unit, line, destination, rowWidth, h, lumaBytes, unitBytes); break;
        }
        if (++phase == v) {
            phase = 0;
            unitRow += unitRowBytes;
        }
    }
}

constexpr ConvertSamplesFn kSampleConverters[kConverterCount] = {
    ConvertUnexpected, ExtractFirstSample, CopyColourSkipExtra, InterleavePlanes,
    PlanarCmykToRgb,   ChunkyCmykToRgb,    ExpandPlanarYCbCr,   ExpandChunkyYCbCr,
};
static_assert(kSampleConverters[kConverterUnexpected] == ConvertUnexpected &&
                  kSampleConverters[kConverterExtractFirstSample] == ExtractFirstSample &&
                  kSampleConverters[kConverterCopyColourSkipExtra] == CopyColourSkipExtra &&
                  kSampleConverters[kConverterInterleavePlanes] == InterleavePlanes &&
                  kSampleConverters[kConverterPlanarCmykToRgb] == PlanarCmykToRgb &&
                  kSampleConverters[kConverterChunkyCmykToRgb] == ChunkyCmykToRgb &&
                  kSampleConverters[kConverterExpandPlanarYCbCr] == ExpandPlanarYCbCr &&
                  kSampleConverters[kConverterExpandChunkyYCbCr] == ExpandChunkyYCbCr,
              "each converter at the index named after it");

void CmykToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t rgb[3]) {
    uint32_t white = 255u - k;
    rgb[0] = static_cast<uint8_t>(white * (255u - c) / 255u);
    rgb[1] = static_cast<uint8_t>(white * (255u - m) / 255u);
    rgb[2] = static_cast<uint8_t>(white * (255u - y) / 255u);
}

}  // namespace vt
