// vantorel-view: shows the images of a TIFF file through the filter.
//
//   vantorel-view [FILE.tif]
//   vantorel-view --render FILE.tif IMAGE OUT.bmp
//
// --render converts image IMAGE (counted from 0) exactly as the window does
// and writes it as a BMP file, without a window: exit status 0, or 1 with
// the filter's message on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "viewer.h"

namespace {

int Render(const char* fileName, const char* image, const char* out) {
    using namespace viewer;
    Document document;
    int32_t code = OpenDocument(fileName, &document);
    if (code == -1) {
        std::fprintf(stderr, "%s: cannot open\n", fileName);
        return 1;
    }
    Picture picture;
    if (code == 0) code = ConvertImage(document, static_cast<uint16_t>(std::atoi(image)), &picture, nullptr);
    if (code != 0) {
        std::string text = FilterMessage(code, fileName);
        std::fprintf(stderr, "%s\n", text.replace(text.find("\r\n"), 2, ": ").c_str());
        CloseDocument(&document);
        return 1;
    }
    const bool written = WriteBmp(picture, out);
    ReleasePicture(&picture);
    CloseDocument(&document);
    if (!written) std::fprintf(stderr, "%s: cannot write\n", out);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--render") == 0) {
        if (argc != 5) {
            std::fprintf(stderr, "usage: vantorel-view --render FILE.tif IMAGE OUT.bmp\n");
            return 2;
        }
        return Render(argv[2], argv[3], argv[4]);
    }
    if (argc > 2) {
        MessageBoxA(nullptr, "usage: vantorel-view [FILE.tif]", "Vantorel Viewer", MB_OK | MB_ICONINFORMATION);
        return 2;
    }
    return viewer::RunWindow(GetModuleHandleA(nullptr), argc == 2 ? argv[1] : "", SW_SHOWDEFAULT);
}
