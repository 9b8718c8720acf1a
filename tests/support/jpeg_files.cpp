/*
 * Codes generated sample patterns with libjpeg, wraps the streams in TIFF files and decodes
 * streams for reference pixels. Both file makers get their streams from EncodeJpeg, place them
 * with TiffBuilder::AddData and list the returned offsets in the directory. An error inside
 * libjpeg becomes a std::runtime_error, which leaves EncodeJpeg and the file makers but which
 * DecodeJpeg turns into an empty result.
 */
#include "jpeg_files.h"

#include <cstdio>
#include <stdexcept>

#include "tiff_builder.h"

extern "C" {
#include <jpeglib.h>
}

namespace vt::test {
namespace {

// libjpeg requires that error_exit does not return to it; throwing meets that.
[[noreturn]] void Throw(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    throw std::runtime_error(text);
}

// Stands in for libjpeg's emit_message, so warnings about damaged data are neither printed nor
// counted, and DecodeJpeg still returns the pixels of a stream that only caused warnings.
void Quiet(j_common_ptr, int) {
}

uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

}  // namespace

std::vector<uint8_t> JpegPattern(uint32_t width, uint32_t height, int components, uint32_t seed) {
    std::vector<uint8_t> out;
    out.reserve(size_t(width) * height * components);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) {
                // With x = 10, y = 2, c = 1 and seed = 1 this is 40 + 8 + 40 = 88.
                uint32_t smooth = (x * (3 + c) + y * (5 - c) + seed * 40) % 256;
                uint32_t noise = Mix(x * 7919 + y * 104729 + c * 31 + seed) % 24;
                // Noise is at most 23 and is added only below 232, so the sum stops at 254 and
                // cannot wrap round in the byte.
                out.push_back(static_cast<uint8_t>(smooth < 232 ? smooth + noise : smooth));
            }
    return out;
}

JpegImage PatternImage(uint32_t width, uint32_t height, int components, int inSpace, int streamSpace, int h, int v,
                       uint32_t seed) {
    JpegImage image;
    image.width = width;
    image.height = height;
    image.components = components;
    image.inSpace = inSpace;
    image.streamSpace = streamSpace;
    image.h = h;
    image.v = v;
    image.samples = JpegPattern(width, height, components, seed);
    return image;
}

// y + rows must not exceed the image's height. Copying the whole image first carries over its
// colour spaces, sampling factors and coding options.
JpegImage JpegRows(const JpegImage& image, uint32_t y, uint32_t rows) {
    const size_t rowBytes = size_t(image.width) * image.components;
    JpegImage part = image;
    part.height = rows;
    part.samples.assign(image.samples.begin() + y * rowBytes, image.samples.begin() + (y + rows) * rowBytes);
    return part;
}

std::vector<uint8_t> EncodeJpeg(const JpegImage& image) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    errors.error_exit = Throw;
    errors.emit_message = Quiet;
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = image.width;
    c.image_height = image.height;
    c.input_components = image.components;
    c.in_color_space = static_cast<J_COLOR_SPACE>(image.inSpace);
    // The order matters: jpeg_set_defaults reads in_color_space and picks a stream space itself,
    // and jpeg_set_colorspace replaces that choice and resets the sampling factors, so h and v
    // have to be set after both.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, static_cast<J_COLOR_SPACE>(image.streamSpace));
    jpeg_set_quality(&c, 90, TRUE);
    c.comp_info[0].h_samp_factor = image.h;
    c.comp_info[0].v_samp_factor = image.v;
    // libjpeg's default for YCCK samples the fourth component 2 x 2 as well; here only the first
    // one may differ from 1 x 1.
    for (int k = 1; k < c.num_components; ++k) {
        c.comp_info[k].h_samp_factor = 1;
        c.comp_info[k].v_samp_factor = 1;
    }
    if (image.progressive) jpeg_simple_progression(&c);
    if (image.restartRows) c.restart_in_rows = static_cast<int>(image.restartRows);
    jpeg_start_compress(&c, TRUE);
    const size_t rowBytes = size_t(image.width) * image.components;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(image.samples.data() + c.next_scanline * rowBytes);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The size is final only after jpeg_finish_compress. jpeg_destroy_compress does not release
    // the buffer that jpeg_mem_dest had allocated, hence the separate free.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    free(buffer);
    return out;
}

std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t>& stream, int streamSpace, int outSpace) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    errors.error_exit = Throw;
    errors.emit_message = Quiet;
    jpeg_create_decompress(&d);
    std::vector<uint8_t> out;
    try {
        jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
        jpeg_read_header(&d, TRUE);
        // The space libjpeg inferred from the header stands only when streamSpace is unknown and
        // outSpace is not. With both unknown the two spaces are equal, and libjpeg passes the
        // components through unconverted.
        if (streamSpace != JCS_UNKNOWN || outSpace == JCS_UNKNOWN)
            d.jpeg_color_space = static_cast<J_COLOR_SPACE>(streamSpace);
        d.out_color_space = static_cast<J_COLOR_SPACE>(outSpace);
        jpeg_start_decompress(&d);
        const size_t rowBytes = size_t(d.output_width) * d.output_components;
        out.resize(rowBytes * d.output_height);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = out.data() + d.output_scanline * rowBytes;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
    } catch (const std::runtime_error&) {
        // The vector already has its full size when a row fails, so it is emptied rather than
        // returned half decoded.
        out.clear();
    }
    jpeg_destroy_decompress(&d);
    return out;
}

std::vector<uint8_t> JpegStripsFile(const JpegImage& image, uint16_t photometric, uint32_t rowsPerStrip,
                                    bool motorola) {
    TiffBuilder b(motorola);
    std::vector<uint32_t> offsets, counts;
    // rowsPerStrip must be at least 1. The last strip may be shorter: 20 rows in strips of 8 give
    // 8, 8 and 4.
    for (uint32_t y = 0; y < image.height; y += rowsPerStrip) {
        const std::vector<uint8_t> stream = EncodeJpeg(JpegRows(image, y, std::min(rowsPerStrip, image.height - y)));
        offsets.push_back(b.AddData(stream));
        counts.push_back(static_cast<uint32_t>(stream.size()));
    }
    std::vector<uint32_t> bits(image.components, 8);
    b.Directory().Short(256, image.width).Short(257, image.height).Entry(258, 3, bits).Short(259, 7);
    b.Short(262, photometric).Entry(273, 4, offsets).Short(277, image.components).Short(278, rowsPerStrip);
    b.Entry(279, 4, counts);
    // YCbCrSubSampling defaults to 2, 2 in TIFF, so even 1 x 1 has to be written out.
    if (photometric == 6) b.Entry(530, 3, {uint32_t(image.h), uint32_t(image.v)});
    return b.Build();
}

std::vector<uint8_t> OldStyleJpegFile(const JpegImage& image, uint32_t rowsPerStrip, bool motorola) {
    TiffBuilder b(motorola);
    b.AddData({0, 0, 0, 0});
    const std::vector<uint8_t> stream = EncodeJpeg(image);
    const uint32_t at = b.AddData(stream);
    // The strips: the stream's data cut in pieces, the first behind the
    // header's SOS marker segment (found from its end), as writers listed
    // them; the decoder reads the stream from JPEGInterchangeFormat.
    uint32_t data = 0;
    // The segment length counts its own two bytes but not the marker. For one component it is 8,
    // so the data start at i + 10. Later matches overwrite earlier ones, so the last SOS counts.
    for (size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA) data = uint32_t(i + 2 + (stream[i + 2] << 8 | stream[i + 3]));
    const uint32_t strips = (image.height + rowsPerStrip - 1) / rowsPerStrip;
    const uint32_t piece = (static_cast<uint32_t>(stream.size()) - data) / strips;
    std::vector<uint32_t> offsets, counts;
    for (uint32_t s = 0; s < strips; ++s) {
        offsets.push_back(at + data + s * piece);
        // The last strip takes the remainder: 1000 bytes in 3 strips give 333, 333 and 334. The
        // cuts ignore where rows really begin in the coded data.
        counts.push_back(s + 1 < strips ? piece : static_cast<uint32_t>(stream.size()) - data - s * piece);
    }
    const uint16_t photometric = image.components == 1 ? 1 : image.streamSpace == JCS_YCbCr ? 6 : 2;
    std::vector<uint32_t> bits(image.components, 8);
    b.Directory().Short(256, image.width).Short(257, image.height).Entry(258, 3, bits).Short(259, 6);
    b.Short(262, photometric).Entry(273, 4, offsets).Short(277, image.components).Short(278, rowsPerStrip);
    b.Entry(279, 4, counts).Short(512, 1).Long(513, at).Long(514, static_cast<uint32_t>(stream.size()));
    if (photometric == 6) b.Entry(530, 3, {uint32_t(image.h), uint32_t(image.v)});
    return b.Build();
}

}  // namespace vt::test
