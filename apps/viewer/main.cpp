// vantorel-view: shows the images of a TIFF file through the filter.
//
//   vantorel-view [FILE.tif]
//   vantorel-view --render FILE.tif IMAGE OUT.bmp
//
// --render converts image IMAGE (counted from 0) exactly as the window does
// and writes it as a BMP file, without a window: exit status 0, or 1 with
// the message ("MESSAGE: FILE") on standard error. The arguments are taken
// in UTF-16, so any file name opens.
#include <cstdio>
#include <cwchar>

#include "viewer.h"

namespace {

void PrintError(const std::wstring& text) {
    std::fprintf(stderr, "%s\n", viewer::Narrow(text).c_str());
}

int Render(const wchar_t* fileName, const wchar_t* image, const wchar_t* out) {
    using namespace viewer;
    Document document;
    int32_t code = OpenDocument(fileName, &document);
    Picture picture;
    if (code == 0)
        code = ConvertImage(document, static_cast<uint16_t>(std::wcstoul(image, nullptr, 10)), &picture, nullptr);
    if (code != 0) {
        std::wstring text = FailureMessage(code, fileName);
        PrintError(text.replace(text.find(L"\r\n"), 2, L": "));
        CloseDocument(&document);
        return 1;
    }
    const bool written = WriteBmp(picture, out);
    ReleasePicture(&picture);
    CloseDocument(&document);
    if (!written) PrintError(std::wstring(out) + L": cannot write");
    return written ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    viewer::ChooseLanguage();
    if (argc >= 2 && std::wcscmp(argv[1], L"--render") == 0) {
        if (argc != 5) {
            std::fprintf(stderr, "usage: vantorel-view --render FILE.tif IMAGE OUT.bmp\n");
            return 2;
        }
        return Render(argv[2], argv[3], argv[4]);
    }
    if (argc > 2) {
        MessageBoxW(nullptr, L"usage: vantorel-view [FILE.tif]", viewer::Text(viewer::kTextTitle),
                    MB_OK | MB_ICONINFORMATION);
        return 2;
    }
    return viewer::RunWindow(GetModuleHandleW(nullptr), argc == 2 ? argv[1] : L"", SW_SHOWDEFAULT);
}
