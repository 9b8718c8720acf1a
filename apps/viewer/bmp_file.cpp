// A picture as a BMP file: file header, info header, colour table, rows
// bottom-up as BMP readers expect. This is the viewer's rendering without a
// window; the tests compare it with the rows the filter delivers.
#include <cstdio>
#include <memory>

#include "viewer.h"

namespace viewer {

bool WriteBmp(const Picture& picture, const std::wstring& path) {
    if (picture.bitmap == nullptr) return false;
    BITMAPINFOHEADER header = picture.info.header;
    const uint32_t height = static_cast<uint32_t>(-header.biHeight);
    header.biHeight = static_cast<LONG>(height);
    header.biSizeImage = picture.stride * height;
    const uint32_t colourBytes = header.biClrUsed * sizeof(RGBQUAD);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header + colourBytes;
    file.bfSize = file.bfOffBits + header.biSizeImage;

    std::unique_ptr<FILE, decltype(&std::fclose)> out(_wfopen(path.c_str(), L"wb"), &std::fclose);
    if (!out) return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out.get()) == 1 &&
              std::fwrite(&header, sizeof header, 1, out.get()) == 1 &&
              (colourBytes == 0 || std::fwrite(picture.info.colours, colourBytes, 1, out.get()) == 1);
    GdiFlush();  // the DIB's bits are complete before they are read
    for (uint32_t y = height; ok && y-- > 0;)
        ok = std::fwrite(picture.bits + static_cast<size_t>(y) * picture.stride, picture.stride, 1, out.get()) == 1;
    return std::fclose(out.release()) == 0 && ok;
}

}  // namespace viewer
