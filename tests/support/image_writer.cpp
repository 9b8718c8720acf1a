/*
 * Makes repeatable pixel values for a layout and stores them as the strips or tiles of a TIFF
 * directory. MakePixels fills the whole chunk grid, so that edge tiles hold known values too.
 * AddImage takes those pixels with the same layout, has ChunkRows cut out the rows of one chunk at
 * a time, compresses them if asked, and gathers the chunks in one blob. It then hands the blob and
 * the tags to a TiffBuilder, which WriteImage creates and turns into a file. The layout's chunk
 * methods are the shared source of the grid's size, so pixels and chunks agree.
 */
#include "image_writer.h"

#include <algorithm>
#include <stdexcept>

namespace vt::test {

// Goes through the bytes greedily, and a literal run stops before the next equal pair so that the
// pair can start a repeat run. The bytes 7 7 7 1 2 2 become 254 7, then 0 1, then 255 2. Repeat
// headers lie in 129 to 255 and literal headers in 0 to 127, so the no-op 128 does not occur.
// Empty input gives empty output.
std::vector<uint8_t> PackBitsEncode(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && bytes[i + run] == bytes[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(bytes[i]);
            i += run;
            continue;
        }
        // A literal run up to the next pair of equal bytes.
        size_t end = i + 1;
        while (end < n && end - i < 128 && !(end + 1 < n && bytes[end] == bytes[end + 1])) ++end;
        out.push_back(static_cast<uint8_t>(end - i - 1));
        out.insert(out.end(), bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(end));
        i = end;
    }
    return out;
}

// AddImage declares the samples beyond this number as extra samples.
uint32_t ImageLayout::colorSamples() const {
    switch (photometric) {
        case 2:
        case 6:
        case 8: return 3;
        case 5: return 4;
        default: return 1;
    }
}

uint32_t ImageLayout::chunkWidth() const {
    return tiled() ? tileWidth : width;
}

// A strip height of zero or above the image's becomes the image's own length, which gives one
// strip. chunksDown divides by the result, so it must not be zero.
uint32_t ImageLayout::chunkLength() const {
    if (tiled()) return tileLength;
    return rowsPerStrip == 0 || rowsPerStrip > length ? length : rowsPerStrip;
}

uint32_t ImageLayout::chunksAcross() const {
    return tiled() ? (width + tileWidth - 1u) / tileWidth : 1;
}

// Rounds up: 10 rows in strips of 4 give 3 strips, the last of which holds 2 rows.
uint32_t ImageLayout::chunksDown() const {
    return (length + chunkLength() - 1u) / chunkLength();
}

GridImage MakePixels(const ImageLayout& layout, uint32_t seed) {
    GridImage g;
    g.width = layout.gridWidth();
    g.length = layout.gridLength();
    g.samples = layout.samplesPerPixel;
    g.values.resize(size_t(g.width) * g.length * g.samples);
    // Keeps the low bits that a sample can hold, for example 15 at 4 bits.
    const uint32_t mask = (1u << layout.bitsPerSample) - 1u;
    const bool subsampled = layout.photometric == 6 && (layout.subsampleH != 1 || layout.subsampleV != 1);
    for (uint32_t y = 0; y < g.length; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            for (uint32_t s = 0; s < g.samples; ++s) {
                uint32_t px = x, py = y;
                // Chroma is computed from the data unit's position instead of the pixel's. With 2
                // x 2 subsampling the pixels (4,6), (5,6), (4,7) and (5,7) all use (2,3), and
                // ChunkRows relies on this when it stores one pixel's chroma for the unit.
                if (subsampled && (s == 1 || s == 2)) {
                    px = x / layout.subsampleH;
                    py = y / layout.subsampleV;
                }
                uint32_t v;
                if (py % 3 == 1) {
                    // Rows of runs, for PackBits repeat runs.
                    v = (px / 5) * 29 + py * 7 + s * 61 + seed;
                } else {
                    // Unsigned arithmetic wraps, so the values are the same on every platform. The
                    // shifts bring high bits down to the low ones, which are those the mask keeps.
                    uint32_t h = (px * 73856093u) ^ (py * 19349663u) ^ (s * 83492791u) ^ (seed * 2654435761u);
                    h ^= h >> 13;
                    h *= 0x5bd1e995u;
                    v = h ^ (h >> 15);
                }
                g.values[(size_t(y) * g.width + x) * g.samples + s] = static_cast<uint8_t>(v & mask);
            }
        }
    }
    return g;
}

// Index 1 of table 0 gives 48 in the high byte and 13 in the low one, 0x300D. Within a table of up
// to 256 entries no two high bytes are equal, since 37 is odd.
uint16_t ColorMapValue(uint32_t index, uint32_t table) {
    return static_cast<uint16_t>(((index * 37 + table * 101 + 11) & 0xFF) << 8 | ((index * 13 + table) & 0xFF));
}

namespace {

// Appends `values` packed at `bits` each, most significant bit first, the
// last byte filled with zero bits.
void PackValues(std::vector<uint8_t>& out, const std::vector<uint8_t>& values, uint32_t bits) {
    if (bits == 8) {
        out.insert(out.end(), values.begin(), values.end());
        return;
    }
    // The width must divide 8, because a byte is written when exactly 8 bits are in use, and each
    // value must fit its width. At 4 bits the values 1, 2, 3 become 0x12 and 0x30.
    uint32_t acc = 0, used = 0;
    for (uint8_t v : values) {
        acc = (acc << bits) | v;
        used += bits;
        if (used == 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc = used = 0;
        }
    }
    if (used) out.push_back(static_cast<uint8_t>(acc << (8 - used)));
}

// The stored rows of one chunk (unit rows for chunky subsampled data, chroma
// rows for subsampled chroma planes), each row apart.
std::vector<std::vector<uint8_t>> ChunkRows(const ImageLayout& L, const GridImage& px, int plane, uint32_t cx,
                                            uint32_t cy) {
    // A negative plane asks for chunky data with all samples together; otherwise it is the index
    // of the one sample to store.
    const uint32_t cw = L.chunkWidth(), cl = L.chunkLength();
    const uint32_t x0 = cx * cw, y0 = cy * cl;
    // The last strip is cut to the rows that remain, while a tile keeps its full height and takes
    // the rows past the image from the grid.
    const uint32_t rows = L.tiled() ? cl : std::min<uint32_t>(cl, L.length - y0);
    const uint32_t H = L.subsampleH, V = L.subsampleV;
    const bool subsampled = L.photometric == 6 && (H != 1 || V != 1);
    std::vector<std::vector<uint8_t>> out;
    // Each data unit holds its H x V luma samples row by row, then one Cb and one Cr: at 2 x 2,
    // four luma bytes and two chroma bytes. The divisions drop partial units, so the chunk's width
    // and rows must be multiples of H and V. Samples go out as whole bytes, without PackValues.
    if (plane < 0 && subsampled) {
        for (uint32_t ur = 0; ur < rows / V; ++ur) {
            std::vector<uint8_t> row;
            for (uint32_t ux = 0; ux < cw / H; ++ux) {
                const uint32_t ax = x0 + ux * H, ay = y0 + ur * V;
                for (uint32_t l = 0; l < V; ++l)
                    for (uint32_t j = 0; j < H; ++j) row.push_back(px.at(ax + j, ay + l, 0));
                row.push_back(px.at(ax, ay, 1));
                row.push_back(px.at(ax, ay, 2));
                for (uint32_t s = 3; s < L.samplesPerPixel; ++s)
                    for (uint32_t l = 0; l < V; ++l)
                        for (uint32_t j = 0; j < H; ++j) row.push_back(px.at(ax + j, ay + l, s));
            }
            out.push_back(std::move(row));
        }
        return out;
    }
    // A chroma plane stores one sample a unit, so a 16 x 16 tile at 2 x 2 has 8 rows of 8. The
    // luma plane goes on to the full-size path below.
    if (subsampled && (plane == 1 || plane == 2)) {
        for (uint32_t ur = 0; ur < rows / V; ++ur) {
            std::vector<uint8_t> row;
            for (uint32_t ux = 0; ux < cw / H; ++ux) row.push_back(px.at(x0 + ux * H, y0 + ur * V, uint32_t(plane)));
            out.push_back(std::move(row));
        }
        return out;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        std::vector<uint8_t> values;
        for (uint32_t x = x0; x < x0 + cw; ++x) {
            if (plane >= 0) {
                values.push_back(px.at(x, y0 + r, uint32_t(plane)));
            } else {
                for (uint32_t s = 0; s < L.samplesPerPixel; ++s) values.push_back(px.at(x, y0 + r, s));
            }
        }
        // Each row is packed by itself, so that it starts at a byte boundary even when its samples
        // do not fill the last byte.
        std::vector<uint8_t> row;
        PackValues(row, values, L.bitsPerSample);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

void AddImage(TiffBuilder& b, const ImageLayout& L, const GridImage& px) {
    // GridImage::at indexes without a range check, so pixels made for another layout are refused
    // before any chunk is cut.
    if (px.width != L.gridWidth() || px.length != L.gridLength() || px.samples != L.samplesPerPixel)
        throw std::invalid_argument("pixels do not match the layout");
    // One sample has nothing to separate, so it is stored as chunky data even if the layout asks
    // for planes.
    const bool planar = L.planar && L.samplesPerPixel > 1;
    const uint32_t planes = planar ? L.samplesPerPixel : 1;
    // All chunks in one blob, so that chunks without a gap lie back to back.
    std::vector<uint8_t> blob;
    std::vector<uint32_t> positions, counts;
    const uint32_t across = L.chunksAcross(), down = L.chunksDown();
    // The loops follow the order in which TIFF numbers chunks: plane by plane, then down, then
    // across. The offsets and counts must be listed in that order.
    for (uint32_t p = 0; p < planes; ++p) {
        for (uint32_t cy = 0; cy < down; ++cy) {
            for (uint32_t cx = 0; cx < across; ++cx) {
                // Adding the filler before each chunk but the first leaves none after the last. It
                // has to come before the position is noted, so that the offset points past it.
                if (!positions.empty() && L.gap) blob.insert(blob.end(), L.gap, 0xEE);
                auto rows = ChunkRows(L, px, planar ? int(p) : -1, cx, cy);
                std::vector<uint8_t> data;
                // Joining the rows first lets a run cross from one row into the next. The other
                // branch encodes row by row, or just joins the rows when there is no compression.
                if (L.compression == 32773 && !L.packRowsApart) {
                    std::vector<uint8_t> all;
                    for (auto& r : rows) all.insert(all.end(), r.begin(), r.end());
                    data = PackBitsEncode(all);
                } else {
                    for (auto& r : rows) {
                        auto enc = L.compression == 32773 ? PackBitsEncode(r) : r;
                        data.insert(data.end(), enc.begin(), enc.end());
                    }
                }
                positions.push_back(static_cast<uint32_t>(blob.size()));
                counts.push_back(static_cast<uint32_t>(data.size()));
                blob.insert(blob.end(), data.begin(), data.end());
            }
        }
    }
    // AddData may pad before it places the blob, so the offsets can be worked out only from the
    // position it returns.
    const uint32_t base = b.AddData(blob);
    std::vector<uint32_t> offsets;
    for (uint32_t pos : positions) offsets.push_back(base + pos);

    // The builder keeps entries in the order of these calls, and TIFF wants ascending tags, so a
    // new tag has to go in at its numeric place.
    b.Directory().Short(256, L.width).Short(257, L.length);
    b.Entry(258, 3, std::vector<uint32_t>(L.samplesPerPixel, L.bitsPerSample));
    b.Short(259, L.compression).Short(262, L.photometric);
    if (!L.tiled()) b.Entry(273, 4, offsets);
    b.Short(277, L.samplesPerPixel);
    if (!L.tiled()) {
        if (L.rowsPerStrip) b.Short(278, L.rowsPerStrip);
        b.Entry(279, 4, counts);
    }
    b.Rational(282, 300, 1).Rational(283, 150, 2);
    if (L.samplesPerPixel > 1) b.Short(284, planar ? 2 : 1);
    b.Short(296, 2);
    if (L.photometric == 3) {
        std::vector<uint32_t> map;
        // The tables follow one another whole, red before green before blue, which makes 48 values
        // at 4 bits.
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < (1u << L.bitsPerSample); ++i) map.push_back(ColorMapValue(i, k));
        b.Entry(320, 3, map);
    }
    if (L.tiled()) {
        b.Short(322, L.tileWidth).Short(323, L.tileLength);
        b.Entry(324, 4, offsets);
        b.Entry(325, 4, counts);
    }
    // The value 0 marks each extra sample as unspecified.
    if (L.samplesPerPixel > L.colorSamples())
        b.Entry(338, 3, std::vector<uint32_t>(L.samplesPerPixel - L.colorSamples(), 0));
    if (L.photometric == 6) {
        if (L.lumaCoefficients) b.Entry(529, 5, {299, 1000, 587, 1000, 114, 1000});
        // Written even for 1 x 1, because a reader that finds no such tag assumes 2 x 2.
        b.Entry(530, 3, {L.subsampleH, L.subsampleV});
    }
}

std::vector<uint8_t> WriteImage(const ImageLayout& layout, const GridImage& pixels) {
    TiffBuilder b(layout.motorola);
    AddImage(b, layout, pixels);
    return b.Build();
}

}  // namespace vt::test
