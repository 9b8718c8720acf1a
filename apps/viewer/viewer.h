// vantorel-view: a small Win32 viewer built on the filter, as a host
// program would use it. It links vantorel.dll through its import library.
//
//   picture.cpp  one image converted band by band into a DIB section
//   bmp_file.cpp a picture written as a BMP file (the rendering without a window)
//   window.cpp   the main window: menu, image list, status bar, painting
//   main.cpp     the command line
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vantorel.h"

namespace viewer {

// The commands of the main window's menu (WM_COMMAND identifiers).
enum Command : UINT {
    kOpen = 100,
    kTags = 101,
    kExit = 102,
    kAbout = 103,
    kFirstImage = 1000,  // image i of the file is kFirstImage + i
    kMostImagesListed = 1000
};

// An open TIFF file: the handle the filter reads through (_lopen), and the
// summary of each of its images.
struct Document {
    std::string name;
    HFILE file = HFILE_ERROR;
    std::vector<RDImageInfo> images;
};

// One converted image: the delivered rows in a top-down DIB section, with
// the colour table of the delivered kind (a grey ramp, the file's colour map,
// none for RGB).
struct Picture {
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    uint32_t stride = 0;  // bytes per DIB row: the delivered row, padded to 4 bytes
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    uint16_t imageType = 0;
};

// Opens the file and lists its images. Returns 0, or the filter's failure
// code (RE_NOT_TIFF for a file that is not TIFF); -1 when the file cannot
// be opened.
int32_t OpenDocument(const std::string& name, Document* document);
void CloseDocument(Document* document);

// Called after each band with the rows delivered so far.
using Progress = std::function<void(uint32_t rowsDone, uint32_t height)>;

// Converts image `index` into `picture` (released first). Returns 0 or the
// filter's failure code; RE_NO_MEMORY when the DIB cannot be made.
int32_t ConvertImage(const Document& document, uint16_t index, Picture* picture, const Progress& progress);
void ReleasePicture(Picture* picture);

// The filter's message for a code: its text and the file name, on two lines.
std::string FilterMessage(int32_t code, const std::string& fileName);

// A one-line summary of an image ("96 x 64, 24-bit colour, PackBits").
std::string DescribeImage(const RDImageInfo& info);

// Writes the picture as a bottom-up BMP file. Returns false when the file
// cannot be written.
bool WriteBmp(const Picture& picture, const std::string& path);

// The main window on `fileName` (may be empty), until it closes.
int RunWindow(HINSTANCE instance, const std::string& fileName, int show);

}  // namespace viewer
