#include "pixels/cielab.h"

#include <cmath>

#include "base/blocks.h"
#include "base/failure.h"
#include "pixels/float_steps.h"
#include "pixels/simd.h"

namespace vt {
namespace {

// libtiff's sRGB display (tif_getimage.c): the XYZ to luminance matrix, the
// light output of black (1) and of reference white (100) and the pixel
// value of white (255) for all three channels, gamma 2.4; the luminance
// range is divided into 1500 steps.
constexpr float kMatrix[3][3] = {
    {3.2410F, -1.5374F, -0.4986F}, {-0.9692F, 1.8760F, 0.0416F}, {0.0556F, -0.2040F, 1.0570F}};
constexpr float kBlackLight = 1.0F;
constexpr float kWhiteLight = 100.0F;
constexpr int32_t kSteps = 1500;
constexpr float kGamma = 2.4F;

// The colour value of each luminance step, as TIFFXYZToRGB rounds and clips
// it; the same for the three channels. Made once per load.
struct GammaTable {
    uint8_t value[kSteps + 1];
};

GammaTable MakeGammaTable() {
    GammaTable t{};
    const double exponent = 1.0 / static_cast<double>(kGamma);
    for (int32_t i = 0; i <= kSteps; ++i) {
        const float level = Step(255.0F *
                                 Step(static_cast<float>(std::pow(static_cast<double>(i) / kSteps, exponent))));
        const double rounded = level > 0 ? level + 0.5 : level - 0.5;
        const uint32_t v = static_cast<uint32_t>(rounded);
        t.value[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    return t;
}

const GammaTable& Gamma() {
    static const GammaTable table = MakeGammaTable();
    return table;
}

// What the pixel loop reads, made once per image: the white's X and Z,
// the width of a luminance step, the gamma table and the tables by L, a
// and b.
struct LabTables {
    float whiteX, whiteZ, step;
    const uint8_t* gamma;
    float luma[256], cubeRoot[256], aTerm[256], bTerm[256];
};

// The reference white from the WhitePoint chromaticities (libtiff's default
// is D50's when the tag is absent), Y scaled to 100.
struct White {
    float x, y, z;
};

bool FindWhite(const ImageLayout& layout, White* white) {
    float cx, cy;
    if (layout.whitePointType != 0) {
        cx = RationalToFloat(layout.whitePointWords[0], layout.whitePointWords[1], layout.whitePointType);
        cy = RationalToFloat(layout.whitePointWords[2], layout.whitePointWords[3], layout.whitePointType);
    } else {
        const float sum = Step(Step(96.4250F + 100.0F) + 82.4680F);
        cx = Step(96.4250F / sum);
        cy = Step(100.0F / sum);
    }
    if (cy == 0.0F) return false;
    white->y = 100.0F;
    white->x = Step(Step(cx / cy) * 100.0F);
    white->z = Step(Step(Step(Step(1.0F - cx) - cy) / cy) * 100.0F);
    return true;
}

// The per-pixel steps: in 64-bit builds once, with float arithmetic as
// it stands; in the 32-bit DLL once for the x87 unit, every step stored as
// a float, and once for SSE, whose float arithmetic is float already (and
// several times faster than the stored steps), run where the processor
// has SSE2. Each form gives libtiff's bytes.
#if defined(__i386__)
namespace x87 {
#define VT_LAB_STEP(v) Step(v)
#define VT_LAB_ENTRY __attribute__((noinline))
#include "pixels/cielab_pixels.inc"
#undef VT_LAB_ENTRY
#undef VT_LAB_STEP
}  // namespace x87
// (GCC's pragma; another compiler keeps the stored steps here as well.)
#if defined(__clang__)
#define VT_LAB_STEP(v) Step(v)
#else
#pragma GCC push_options
#pragma GCC target("sse2", "fpmath=sse")
#define VT_LAB_STEP(v) (v)
#endif
namespace sse {
#define VT_LAB_ENTRY __attribute__((noinline, force_align_arg_pointer))
#include "pixels/cielab_pixels.inc"
#undef VT_LAB_ENTRY
}  // namespace sse
#undef VT_LAB_STEP
#if !defined(__clang__)
#pragma GCC pop_options
#endif
#else
namespace plain {
#define VT_LAB_STEP(v) (v)
#define VT_LAB_ENTRY
#include "pixels/cielab_pixels.inc"
#undef VT_LAB_ENTRY
#undef VT_LAB_STEP
}  // namespace plain
#endif

}  // namespace

void SetUpLabToRgb(TiffReader* reader) {
    White white;
    if (!FindWhite(reader->layout, &white)) return;
    auto* t = static_cast<LabTables*>(AllocBlock(sizeof(LabTables)));
    reader->colourTables = t;
    t->whiteX = white.x;
    t->whiteZ = white.z;
    t->step = Step((kWhiteLight - kBlackLight) / static_cast<float>(kSteps));
    t->gamma = Gamma().value;
    // TIFFCIELabToXYZ's steps that depend on L alone (L as L * 257 / 65535
    // * 100), and on a or b alone (signed bytes).
    for (int32_t v = 0; v < 256; ++v) {
        const float l = Step(Step(static_cast<float>(v * 257) * 100.0F) / 65535.0F);
        if (l < 8.856F) {
            t->luma[v] = Step(Step(l * white.y) / 903.292F);
            t->cubeRoot[v] = Step(Step(7.787F * Step(t->luma[v] / white.y)) + Step(16.0F / 116.0F));
        } else {
            t->cubeRoot[v] = Step(Step(l + 16.0F) / 116.0F);
            t->luma[v] = Step(Step(Step(white.y * t->cubeRoot[v]) * t->cubeRoot[v]) * t->cubeRoot[v]);
        }
        const float signedValue = static_cast<float>(static_cast<int8_t>(static_cast<uint8_t>(v)));
        t->aTerm[v] = Step(signedValue / 500.0F);
        t->bTerm[v] = Step(signedValue / 200.0F);
    }
}

// TIFFCIELabToXYZ then TIFFXYZToRGB for every triple, in libtiff's float
// steps.
void LabToRgb(TiffReader* reader, uint8_t* band, uint32_t byteCount) {
    const auto* tables = static_cast<const LabTables*>(reader->colourTables);
    if (tables == nullptr) RaiseError(RE_LAB);
    uint8_t* const end = band + byteCount / 3 * 3;
#if defined(__i386__)
    if (reader->kernels.simdLevel >= kSimdSse2) {
        sse::ConvertPixels(*tables, band, end);
    } else {
        x87::ConvertPixels(*tables, band, end);
    }
#else
    plain::ConvertPixels(*tables, band, end);
#endif
}

}  // namespace vt
