// The vector loops of the 32-bit build, run under Wine: each level the
// processor offers, and the plain loops that a processor without SSE2
// runs, must deliver the same bytes. Prints one line per check and exits
// non-zero on any failure.
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include <windows.h>

#include "base/blocks.h"
#include "pixels/cielab.h"
#include "pixels/convert.h"
#include "pixels/decoders.h"
#include "pixels/lzw.h"
#include "pixels/photometric.h"
#include "pixels/predictor.h"
#include "pixels/reader.h"
#include "pixels/simd.h"
#include "tiff/file.h"

using namespace vt;

namespace {

using Bytes = std::vector<uint8_t>;

int failures = 0;

// The forms every reader below is made with: the module's, each vector
// level in turn, and AVX2's other planes interleave.
Kernels forms{};

void Check(bool ok, const char* what, uint32_t level) {
    std::printf("%s level %u: %s\n", ok ? "ok  " : "FAIL", level, what);
    if (!ok) ++failures;
}

uint8_t Noise(uint32_t i, uint32_t salt) {
    uint32_t x = (i + 1) * 2654435761u ^ salt * 40503u;
    return static_cast<uint8_t>(x >> 13);
}

// Every count of pixels up to a few steps of the widest loop, with guard
// bytes after the output.
Bytes Interleaved() {
    Bytes all;
    TiffReader r{};
    r.kernels = forms;
    for (uint32_t pixels = 0; pixels <= 100; ++pixels) {
        Bytes p0(pixels), p1(pixels), p2(pixels);
        for (uint32_t k = 0; k < pixels; ++k) {
            p0[k] = Noise(k, 1);
            p1[k] = Noise(k, 2);
            p2[k] = Noise(k, 3);
        }
        const uint8_t* planes[3] = {p0.data(), p1.data(), p2.data()};
        Bytes out(3 * pixels + 8, 0xA5);
        InterleavePlanes(&r, planes, out.data(), pixels, 1, 0);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

// Every Cb and Cr with a few lumas, each time with factors the vector loop
// takes and with some it leaves to the plain loop.
Bytes ConvertedYCbCr() {
    const int32_t sets[][5] = {{342, 340, 771, 256, 259},
                               {359, 454, 436, 130, 49},
                               {600, 600, 2000, 900, 900},
                               {0, 2, 0, 32767, -32767},
                               {2, 0, 1, 32768, -32768}};
    Bytes all;
    for (const auto& f : sets) {
        TiffReader r{};
        r.kernels = forms;
        r.layout.crToRed = f[0];
        r.layout.cbToBlue = f[1];
        r.layout.yToGreen = f[2];
        r.layout.redToGreen = f[3];
        r.layout.blueToGreen = f[4];
        for (uint32_t y : {0u, 77u, 128u, 255u}) {
            Bytes band;
            for (uint32_t cb = 0; cb < 256; ++cb)
                for (uint32_t cr = 0; cr < 256; ++cr)
                    band.insert(band.end(), {uint8_t(y), uint8_t(cb), uint8_t(cr ^ y)});
            band.resize(band.size() - 3 * y);  // rows that end inside a step
            YCbCrToRgb(&r, band.data(), static_cast<uint32_t>(band.size()));
            all.insert(all.end(), band.begin(), band.end());
        }
    }
    return all;
}

// Chunky YCbCr units of every subsampling, with and without an extra
// sample, from each line of their unit row.
// Every L*a*b* triple, as the x87 form (plain) and the SSE form convert it.
Bytes ConvertedLab() {
    Bytes band(size_t(3) << 24);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        band[3 * size_t(i)] = static_cast<uint8_t>(i >> 16);
        band[3 * size_t(i) + 1] = static_cast<uint8_t>(i >> 8);
        band[3 * size_t(i) + 2] = static_cast<uint8_t>(i);
    }
    TiffReader reader{};
    reader.kernels = forms;
    reader.layout.photometric = 8;
    SetUpLabToRgb(&reader);
    LabToRgb(&reader, band.data(), static_cast<uint32_t>(band.size()));
    FreeBlock(reader.colourTables);
    return band;
}

Bytes ExpandedUnits() {
    Bytes all;
    for (uint32_t h : {1u, 2u, 4u})
        for (uint32_t v : {1u, 2u, 4u})
            for (uint32_t samples : {3u, 4u}) {
                TiffReader r{};
                r.kernels = forms;
                r.layout.samplesPerPixel = static_cast<uint16_t>(samples);
                r.layout.subsampleH = static_cast<uint16_t>(h);
                r.layout.subsampleV = static_cast<uint16_t>(v);
                const uint32_t units = 23, width = units * h, unitBytes = (samples - 2) * h * v + 2;
                Bytes source(size_t(unitBytes) * units * 3);
                for (size_t i = 0; i < source.size(); ++i) source[i] = Noise(uint32_t(i), h * 8 + v);
                for (uint32_t phase = 0; phase < v; ++phase) {
                    Bytes out(size_t(width) * 3 * (v + 1) + 8, 0xA5);
                    ExpandChunkyYCbCr(&r, source.data(), out.data(), width, v + 1, phase);
                    all.insert(all.end(), out.begin(), out.end());
                }
            }
    return all;
}

// The rows a decoder makes of `chunk`, read from a file as the plan drives
// it: `rows` rows of rowBytes bytes, one byte a pixel, no predictor.
Bytes DecodedFromFile(const StripDecoder& decoder, const Bytes& chunk, uint32_t rowBytes, uint32_t rows) {
    char path[MAX_PATH], dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "vt", 0, path);
    HFILE file = _lcreat(path, 0);
    _lwrite(file, reinterpret_cast<const char*>(chunk.data()), static_cast<UINT>(chunk.size()));
    _lclose(file);
    file = _lopen(path, OF_READ);
    Bytes all;
    TiffReader r{};
    r.kernels = forms;
    r.layout.samplesPerPixel = 1;
    r.undoPredictor = UndoPredictorNone;
    SetCurrentFile(static_cast<uint32_t>(file), kIntelOrder);
    void* state = decoder.create(&r);
    decoder.startChunk(&r, state, 0);
    Bytes row(rowBytes);
    for (uint32_t k = 0; k < rows; ++k) {
        decoder.decodeRows(&r, state, row.data(), rowBytes, rowBytes);
        all.insert(all.end(), row.begin(), row.end());
    }
    decoder.destroy(&r, state);
    _lclose(file);
    DeleteFileA(path);
    return all;
}

// PackBits runs of every kind, mostly short, decoded in rows of 200 bytes
// from a file, as the plan drives the decoder.
Bytes DecodedPackBits() {
    Bytes data;
    for (uint32_t i = 0; data.size() < 60000; ++i) {
        const uint32_t kind = Noise(i, 4) % 8, n = 1 + Noise(i, 5) % (kind == 7 ? 128 : 16);
        if (kind == 0) {
            data.push_back(0x80);
        } else if (kind < 4) {
            data.push_back(uint8_t(n - 1));
            for (uint32_t k = 0; k < n; ++k) data.push_back(Noise(i * 131 + k, 6));
        } else {
            data.push_back(uint8_t(257 - (n < 2 ? 2 : n)));
            data.push_back(Noise(i, 7));
        }
    }
    return DecodedFromFile(kPackBitsDecoder, data, 200, 200);
}

// TIFF LZW of data: codes most significant bit first, the width growing
// one code early, Clear whenever the table fills, End at the close.
Bytes EncodeLzw(const Bytes& data) {
    Bytes out;
    uint32_t bits = 0, held = 0, width = 9, next = 258;
    auto put = [&](uint32_t code) {
        bits = bits << width | code;
        held += width;
        for (; held >= 8; held -= 8) out.push_back(uint8_t(bits >> (held - 8)));
    };
    auto made = [&](std::map<uint32_t, uint32_t>& table) {
        if (++next == 4094) {
            put(256);
            table.clear();
            width = 9;
            next = 258;
        } else if (next > (1u << width) - 1) {
            ++width;
        }
    };
    std::map<uint32_t, uint32_t> table;
    put(256);
    uint32_t prefix = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
        const uint32_t key = prefix << 8 | data[i];
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        table[key] = next;
        made(table);
        prefix = data[i];
    }
    put(prefix);
    made(table);
    put(257);
    if (held != 0) out.push_back(uint8_t(bits << (8 - held)));
    return out;
}

// Noise, runs of one byte and repeats of earlier stretches, LZW-coded and
// decoded in rows of 300 bytes from a file by the batch form of the moment.
Bytes DecodedLzw() {
    Bytes data;
    for (uint32_t i = 0; data.size() < 60000; ++i) {
        const uint32_t kind = Noise(i, 8) % 3, n = 1 + Noise(i, 9) % 40;
        for (uint32_t k = 0; k < n; ++k) {
            data.push_back(kind == 0           ? Noise(i * 97 + k, 10)
                           : kind == 1         ? Noise(i, 11)
                           : data.size() > 500 ? data[data.size() - 400]
                                               : 7);
        }
    }
    data.resize(60000);
    const Bytes stream = EncodeLzw(data);
    const Bytes all = DecodedFromFile(kLzwDecoder, stream, 300, 200);
    Check(all == data, "LZW rows give back the coded bytes", forms.simdLevel);
    return all;
}

// Rows of differences of one to four samples a pixel, of every width up
// to several vector blocks, with the predictor undone as the reader chooses.
Bytes UndoneDifferences() {
    Bytes all;
    for (uint32_t samples = 1; samples <= 4; ++samples) {
        TiffReader r{};
        r.kernels = forms;
        r.layout.predictor = 1;
        r.layout.storedPlaneUnitBits = static_cast<uint16_t>(8 * samples);
        ChoosePredictorUndo(&r);
        for (uint32_t width = 0; width <= 90; ++width) {
            Bytes row(width * samples + 8, 0xA5);
            for (uint32_t i = 0; i < width * samples; ++i) row[i] = Noise(i, samples);
            r.undoPredictor(row.data(), width, samples);
            all.insert(all.end(), row.begin(), row.end());
        }
    }
    return all;
}

// Runs body with the stack pointer `offset` bytes off the 16-byte boundary
// that this compiler keeps: hosts built by others may call the DLL so.
Bytes misalignedInterleave, misalignedYCbCr, misalignedUnits, misalignedPackBits, misalignedDifferences, misalignedLzw,
    misalignedLab;
void ConvertMisaligned() {
    misalignedLab = ConvertedLab();
    misalignedInterleave = Interleaved();
    misalignedYCbCr = ConvertedYCbCr();
    misalignedUnits = ExpandedUnits();
    misalignedPackBits = DecodedPackBits();
    misalignedDifferences = UndoneDifferences();
    misalignedLzw = DecodedLzw();
}
void CallWithStackOff(uint32_t offset, void (*body)()) {
    __asm__ volatile(
        "mov %%esp, %%ebx\n\t"
        "and $-16, %%esp\n\t"
        "sub %1, %%esp\n\t"
        "call *%0\n\t"
        "mov %%ebx, %%esp\n\t"
        :
        : "r"(body), "r"(offset)
        : "eax", "ebx", "ecx", "edx", "memory", "cc");
}

}  // namespace

int main() {
    const uint32_t widest = WidestSimdLevel();
    std::printf("widest level of this processor: %u\n", widest);
    forms = LoadedKernels();
    Check(forms.simdLevel == widest, "the module starts at the widest level", widest);
    Check(forms.lzwNarrowBatch && forms.ccittNarrowReader && forms.interleaveNarrowSteps,
          "the module starts with the narrow forms of 32-bit targets", widest);
    forms.simdLevel = kSimdPlain;
    const Bytes interleaved = Interleaved();
    const Bytes ycbcr = ConvertedYCbCr();
    const Bytes units = ExpandedUnits();
    const Bytes packBits = DecodedPackBits();
    const Bytes differences = UndoneDifferences();
    const Bytes lzw = DecodedLzw();
    const Bytes lab = ConvertedLab();
    for (uint32_t level = kSimdPlain + 1; level <= widest; ++level) {
        forms.simdLevel = level;
        Check(Interleaved() == interleaved, "planes interleave as with the plain loop", level);
        if (level == kSimdAvx2) {
            forms.interleaveNarrowSteps = !forms.interleaveNarrowSteps;
            Check(Interleaved() == interleaved, "planes interleave so in AVX2's other form too", level);
            forms.interleaveNarrowSteps = !forms.interleaveNarrowSteps;
        }
        Check(ConvertedYCbCr() == ycbcr, "YCbCr becomes RGB as with the plain loop", level);
        Check(ExpandedUnits() == units, "chunky YCbCr units expand as with the plain loop", level);
        Check(DecodedPackBits() == packBits, "PackBits runs decode as with the plain loop", level);
        Check(UndoneDifferences() == differences, "the predictor is undone as with the plain loops", level);
        Check(DecodedLzw() == lzw, "LZW batches decode as without vector instructions", level);
        Check(ConvertedLab() == lab, "every L*a*b* triple converts as with the x87 steps", level);
        for (uint32_t offset : {4u, 8u, 12u}) {
            CallWithStackOff(offset, ConvertMisaligned);
            Check(misalignedInterleave == interleaved && misalignedYCbCr == ycbcr && misalignedUnits == units &&
                      misalignedPackBits == packBits && misalignedDifferences == differences && misalignedLzw == lzw &&
                      misalignedLab == lab,
                  "called on a stack 4, 8 or 12 bytes off its 16-byte boundary", level);
        }
    }
    return failures == 0 ? 0 : 1;
}
