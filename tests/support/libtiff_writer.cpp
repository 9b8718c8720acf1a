/*
 * Has libtiff encode a set of chunky pixels into a file, as tiles or as scanlines. The tags are
 * set first, since libtiff works out its row, strip and tile sizes from them before the first data
 * call. A helper then cuts each row out of the source, either as packed bytes or as the samples of
 * one plane, and the loops pass the rows on plane by plane. The first failed data call leaves a
 * message that ends the loops, and the file is closed on that path too.
 */
#include "libtiff_writer.h"

#include <algorithm>

namespace vt::test {

std::string WriteLibtiffFile(const LibtiffImage& image, const char* path) {
    // The handler belongs to the library as a whole, so warnings stay off for later libtiff calls
    // as well.
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path, "w");
    if (tif == nullptr) return std::string("libtiff cannot create ") + path;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.length);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, image.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, image.photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, image.fillOrder);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, image.compression);
    // Anything but RGB counts as one colour sample, so RGBA has one extra and grey with alpha has
    // one too. The first extra is declared as unassociated alpha and the others as unspecified;
    // the array has room for four.
    const uint16_t colour = image.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (image.samplesPerPixel > colour) {
        uint16_t extra[4] = {EXTRASAMPLE_UNASSALPHA, 0, 0, 0};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, image.samplesPerPixel - colour, extra);
    }
    // A copy, because the image is const and an empty map is filled here. In the fixed pattern
    // entry 1 of the second table is 4099 + 20000 = 24099.
    std::vector<uint16_t> map = image.colorMap;
    if (image.photometric == PHOTOMETRIC_PALETTE) {
        uint32_t entries = 1u << image.bitsPerSample;
        if (map.empty())
            for (uint32_t k = 0; k < 3; ++k)
                for (uint32_t i = 0; i < entries; ++i)
                    map.push_back(static_cast<uint16_t>((i * 4099 + k * 20000) & 0xFFFF));
        // libtiff reads a full table from each of the three pointers, so a map with fewer values,
        // such as under 48 at 4 bits, must be turned down first.
        if (map.size() < 3 * entries) {
            TIFFClose(tif);
            return "the colour map is shorter than three tables";
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    // Predictor and Group 3 options belong to the codec, so libtiff knows these tags only once the
    // compression is set.
    if (image.compression == COMPRESSION_LZW && image.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, image.predictor);
    if (image.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, image.group3Options);

    const uint32_t source = image.sourceRowBytes();
    const uint32_t planes = image.planar ? image.samplesPerPixel : 1;
    const uint32_t planeSamples = image.planar ? 1 : image.samplesPerPixel;
    // One row of plane p from `from` pixels on, `count` pixels long.
    auto planeRow = [&](uint32_t y, uint32_t p, uint32_t from, uint32_t count, uint8_t* out) {
        if (!image.planar) {
            uint32_t bits = image.pixelBits();
            // The start is counted in whole bytes, so `from` has to fall on a byte boundary. At 1
            // bit a pixel, pixel 16 starts at byte 2. Rows start at 0, and tile widths that are
            // multiples of 16 keep to this.
            std::copy_n(image.pixels.begin() + y * source + from * bits / 8, (count * bits + 7) / 8, out);
            return;
        }
        // Takes every samplesPerPixel-th byte: for plane 1 of 3 samples, pixel 16 of a row is byte
        // 49 of that row.
        for (uint32_t x = 0; x < count; ++x) out[x] = image.pixels[y * source + (from + x) * image.samplesPerPixel + p];
    };
    std::string failure;
    if (image.tiled()) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, image.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, image.tileLength);
        uint32_t tileRow = (image.tileWidth * image.bitsPerSample * planeSamples + 7) / 8;
        std::vector<uint8_t> tile(tileRow * image.tileLength);
        for (uint32_t p = 0; p < planes && failure.empty(); ++p)
            for (uint32_t y = 0; y < image.length && failure.empty(); y += image.tileLength)
                for (uint32_t x = 0; x < image.width && failure.empty(); x += image.tileWidth) {
                    // At the bottom and right edges this reads past the image's size, which is why
                    // `pixels` must cover the whole tile grid.
                    for (uint32_t r = 0; r < image.tileLength; ++r)
                        planeRow(y + r, p, x, image.tileWidth, tile.data() + r * tileRow);
                    if (TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<uint16_t>(p)) <= 0)
                        failure = "libtiff could not write the tile at " + std::to_string(x) + ", " +
                                  std::to_string(y) + " of plane " + std::to_string(p);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, image.rowsPerStrip ? image.rowsPerStrip : image.length);
        std::vector<uint8_t> row(source);
        // Rows go in ascending order within a plane, as libtiff cannot write compressed scanlines
        // in random order.
        for (uint32_t p = 0; p < planes && failure.empty(); ++p)
            for (uint32_t y = 0; y < image.length && failure.empty(); ++y) {
                planeRow(y, p, 0, image.width, row.data());
                if (TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(p)) != 1)
                    failure = "libtiff could not write row " + std::to_string(y) + " of plane " + std::to_string(p);
            }
    }
    // Writes out buffered data and the directory, and frees the handle.
    TIFFClose(tif);
    return failure;
}

}  // namespace vt::test
