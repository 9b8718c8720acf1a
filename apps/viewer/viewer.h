// vantorel-view: a small Win32 viewer built on the filter, as a host
// program would use it. It links vantorel.dll through its import library.
//
//   picture.cpp  one image converted band by band into a DIB section
//   bmp_file.cpp a picture written as a BMP file (the rendering without a window)
//   window.cpp   the main window: menus, image list, picture pane, status bar
//   texts.cpp    the viewer's texts in English and Russian, as the filter chose
//   main.cpp     the command line
//
// The viewer's texts and file names are UTF-16 (the W calls); the filter's
// texts arrive in the ANSI code page and are widened from it.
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
    kAbout = 103,          // the viewer's About box, with the versions
    kPreviousImage = 104,  // PageUp
    kNextImage = 105,      // PageDown
    kFit = 106,            // the picture scaled to the window
    kActualSize = 107,     // 100 %, with scroll bars where it is larger
    kAboutFilter = 108,    // the filter's own About box (ConvAbout)
    kFirstImage = 1000,    // image i of the file is kFirstImage + i
    kMostImagesListed = 1000
};

// An open TIFF file: the handle the filter reads through (from CreateFileW:
// a Win32 file handle is the kind of handle _lopen gives), and the summary
// of each of its images.
struct Document {
    std::wstring name;
    HANDLE file = INVALID_HANDLE_VALUE;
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
int32_t OpenDocument(const std::wstring& name, Document* document);
void CloseDocument(Document* document);

// Called after each band with the rows delivered so far.
using Progress = std::function<void(uint32_t rowsDone, uint32_t height)>;

// Converts image `index` into `picture` (released first). Returns 0 or the
// filter's failure code; RE_NO_MEMORY when the DIB cannot be made.
int32_t ConvertImage(const Document& document, uint16_t index, Picture* picture, const Progress& progress);
void ReleasePicture(Picture* picture);

// The message for a failure of OpenDocument or ConvertImage, on two lines:
// the text and the file name. RE_NOT_TIFF is the viewer's own "Not a TIFF
// file" (the filter has no text of its own for it), -1 "Cannot open";
// every other code is the filter's message.
std::wstring FailureMessage(int32_t code, const std::wstring& fileName);

// A one-line summary of an image ("96 x 64, 24-bit RGB, PackBits").
std::wstring DescribeImage(const RDImageInfo& info);

// Writes the picture as a bottom-up BMP file. Returns false when the file
// cannot be written.
bool WriteBmp(const Picture& picture, const std::wstring& path);

// The main window on `fileName` (may be empty), until it closes.
int RunWindow(HINSTANCE instance, const std::wstring& fileName, int show);

// The viewer's texts (texts.cpp).
enum TextId : int {
    kTextTitle,
    kTextFile,
    kTextOpen,
    kTextTags,
    kTextExit,
    kTextImage,
    kTextPrevious,
    kTextNext,
    kTextView,
    kTextFit,
    kTextActualSize,
    kTextHelp,
    kTextAbout,
    kTextAboutFilter,
    kTextNoFile,
    kTextNoImages,
    kTextImageItem,    // %1 number, %2 summary
    kTextTitleImage,   // %1 number, %2 count
    kTextStatusImage,  // %1 number, %2 count
    kTextConverting,
    kTextConvertingPercent,  // %1 percent
    kTextNotConverted,
    kTextHoldsNoImages,
    kTextCannotOpen,
    kTextNotTiff,
    kTextAllFiles,
    kTextAboutCaption,
    kTextAboutBody,  // %1 viewer version, %2 filter description, %3 DLL version, %4 interface version
    kTextSummary,    // %1 width, %2 height, %3 bits, %4 kind, %5 compression
    kTextUncompressed,
    kTextBilevel,
    kTextKind0,  // the image kinds 0 to 8 of RDImageInfo
    kTextCount = kTextKind0 + 9
};

// Chooses the language as the filter did: Russian when the filter's type
// name is its Russian one (in the ANSI code page), else English. Call once
// before the first Text().
void ChooseLanguage();
bool RussianChosen();
const wchar_t* Text(TextId id);
// `pattern` with %1 ... %9 replaced by the arguments.
std::wstring Format(const std::wstring& pattern, const std::vector<std::wstring>& arguments);
// Text between the filter's ANSI code page and UTF-16.
std::wstring Widen(const std::string& ansi);
std::string Narrow(const std::wstring& wide);

}  // namespace viewer
