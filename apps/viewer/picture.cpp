// One image of a document converted band by band into a DIB section, in the
// host's order: RDReadHeader, RDSetupReading, RDReadBand from the top down,
// RDCleanUp on every path.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "viewer.h"

namespace viewer {

namespace {

// The DIB can only show the kinds the filter delivers.
bool Displayable(const RDConvRecord& record) {
    // The depth and the kind must agree because later steps rely on it: FillColours builds a table
    // of 1 << bitsPerPixel entries for grey and palette images, and StoreRows swaps three bytes
    // per pixel for RGB. Any other pair makes Convert return RE_UNKNOWN.
    switch (record.bitsPerPixel) {
        case 1:
        case 4:
        case 8: return record.imageType == VT_IMAGE_GREY || record.imageType == VT_IMAGE_PALETTE;
        case 24: return record.imageType == VT_IMAGE_RGB;
        default: return false;
    }
}

// The palette is three planes of 256 bytes, all reds, then greens, then blues, whatever the depth;
// a 4-bit image uses the first 16 bytes of each plane.
void FillColours(const RDConvRecord& record, const uint8_t* palette, Picture* picture) {
    if (record.imageType == VT_IMAGE_RGB) return;
    const uint32_t count = 1u << record.bitsPerPixel;
    for (uint32_t i = 0; i < count; ++i) {
        RGBQUAD& c = picture->info.colours[i];
        if (record.imageType == VT_IMAGE_PALETTE) {
            c.rgbRed = palette[i];
            c.rgbGreen = palette[256 + i];
            c.rgbBlue = palette[512 + i];
        } else {  // black is 0
            // Spreads the grey levels over 0 to 255: at 4 bits entry 5 becomes 5 * 255 / 15 = 85,
            // at 1 bit the entries are 0 and 255. Displayable admits no depth below 1, so the
            // divisor is never zero.
            c.rgbRed = c.rgbGreen = c.rgbBlue = static_cast<BYTE>(i * 255 / (count - 1));
        }
    }
    // WriteBmp takes the size of the colour table it writes from this count.
    picture->info.header.biClrUsed = count;
}

// Rows as delivered into the DIB: the same bytes, but RGB becomes the DIB's
// blue, green, red. A delivered row may be longer than its pixels (tiled
// images deliver whole tiles across); the DIB takes the pixels.
void StoreRows(const RDConvRecord& record, const uint8_t* band, Picture* picture) {
    // Rounded up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2 bytes.
    const size_t pixelBytes = (static_cast<size_t>(record.width) * record.bitsPerPixel + 7) / 8;
    for (uint32_t r = 0; r < record.bandRowCount; ++r) {
        const uint8_t* from = band + static_cast<size_t>(r) * record.rowBytes;
        // Source and target rows have different lengths, rowBytes and stride, so each row is
        // placed by its own step.
        uint8_t* to = picture->bits + static_cast<size_t>(record.bandFirstRow + r) * picture->stride;
        if (record.imageType != VT_IMAGE_RGB) {
            std::memcpy(to, from, pixelBytes);
            continue;
        }
        for (uint32_t x = 0; x < record.width; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
}

// Returns at the first failure and may leave the picture half built; ConvertImage cleans up both
// the record and the picture.
int32_t Convert(RDConvRecord* record, uint8_t* palette, Picture* picture, const Progress& progress) {
    int32_t code = RDReadHeader(record, 0, 0);
    if (code != 0) return code;
    // A bandRows of 0 would keep the band loop from ever advancing. The upper limits let width and
    // height fit the signed header fields, the height also when negated.
    if (!Displayable(*record) || record->width == 0 || record->height == 0 || record->bandRows == 0 ||
        record->width > 0x7FFFFFFF / 32 || record->height > 0x7FFFFFFF)
        return RE_UNKNOWN;
    // DIB rows end on a 4-byte boundary: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
    // words, so 32 bytes for 30 bytes of pixels.
    const uint64_t stride = ((static_cast<uint64_t>(record->width) * record->bitsPerPixel + 31) / 32) * 4;
    // A delivered row shorter than its pixels would make StoreRows read beyond it.
    if (static_cast<uint64_t>(record->width) * record->bitsPerPixel > 8ull * record->rowBytes) return RE_UNKNOWN;
    if (stride * record->height > 0x7FFFFFFF) return RE_NO_MEMORY;

    BITMAPINFOHEADER& h = picture->info.header;
    h.biSize = sizeof h;
    h.biWidth = static_cast<LONG>(record->width);
    h.biHeight = -static_cast<LONG>(record->height);  // top-down, as delivered
    h.biPlanes = 1;
    h.biBitCount = record->bitsPerPixel;
    h.biCompression = BI_RGB;
    FillColours(*record, palette, picture);
    picture->imageType = record->imageType;
    picture->stride = static_cast<uint32_t>(stride);
    void* bits = nullptr;
    // The pixel memory belongs to the bitmap: picture->bits is valid only until ReleasePicture
    // deletes it.
    picture->bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&picture->info), DIB_RGB_COLORS, &bits,
                                       nullptr, 0);
    if (picture->bitmap == nullptr) return RE_NO_MEMORY;
    picture->bits = static_cast<uint8_t*>(bits);

    code = RDSetupReading(record);
    if (code != 0) return code;
    // Sized for a full band and reused for each one; the last band may fill only part of it.
    std::unique_ptr<uint8_t, decltype(&std::free)> band(
        static_cast<uint8_t*>(std::malloc(static_cast<size_t>(record->bandRows) * record->rowBytes)), &std::free);
    if (!band) return RE_NO_MEMORY;
    // The step is the bandRowCount set inside the loop. With 100 rows and bandRows 40 the bands
    // start at 0, 40 and 80 and hold 40, 40 and 20 rows.
    for (uint32_t row = 0; row < record->height; row += record->bandRowCount) {
        record->bandFirstRow = row;
        record->bandRowCount = record->height - row < record->bandRows ? record->height - row : record->bandRows;
        code = RDReadBand(record, band.get());
        if (code != 0) return code;
        StoreRows(*record, band.get(), picture);
        // An empty Progress, as --render passes, is skipped; otherwise it gets the rows done so
        // far and the total.
        if (progress) progress(row + record->bandRowCount, record->height);
    }
    return 0;
}

}  // namespace

int32_t ConvertImage(const Document& document, uint16_t index, Picture* picture, const Progress& progress) {
    ReleasePicture(picture);
    // Shared by all calls, so two conversions must not run at the same time. FillColours copies
    // the colours into the picture, which therefore doesn't depend on this buffer afterwards.
    static uint8_t palette[768];
    RDConvRecord record;
    // RDCleanUp receives this record even when RDReadHeader failed, so no field may be left
    // uninitialised.
    std::memset(&record, 0, sizeof record);
    record.fileHandle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(document.file));
    record.imageIndex = index;
    record.palette = palette;
    const int32_t code = Convert(&record, palette, picture, progress);
    RDCleanUp(&record);
    // On failure the caller gets an empty Picture, never a partly converted one.
    if (code != 0) ReleasePicture(picture);
    return code;
}

// The reset drops the deleted bitmap's handle and the pointer to its pixels, so neither can be
// used again.
void ReleasePicture(Picture* picture) {
    if (picture->bitmap != nullptr) DeleteObject(picture->bitmap);
    *picture = Picture();
}

// The previous document is closed first, so it is gone even when the new file fails to open.
int32_t OpenDocument(const std::wstring& name, Document* document) {
    CloseDocument(document);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // -1 is the viewer's own code, which FailureMessage turns into the "cannot open" text.
    if (file == INVALID_HANDLE_VALUE) return -1;
    // A Win32 handle fits the filter's 32-bit handle argument.
    const uint32_t handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file));
    int32_t code = RDCheckFile(handle, 0) ? 0 : RE_NOT_TIFF;
    uint16_t count = 0, second = 0;
    if (code == 0) code = RDGetImageCount(handle, 0, &count, &second);
    std::vector<RDImageInfo> images(count);
    // Stops at the first image whose information can't be read, and the whole file is then refused
    // with that code.
    for (uint16_t i = 0; code == 0 && i < count; ++i) {
        std::memset(&images[i], 0, sizeof images[i]);
        code = RDGetImageInfo(handle, i, 0, &images[i]);
    }
    if (code != 0) {
        // Until the fields below are set the document doesn't own the handle, so it must be closed
        // here.
        CloseHandle(file);
        return code;
    }
    document->name = name;
    document->file = file;
    document->images = std::move(images);
    return 0;
}

void CloseDocument(Document* document) {
    if (document->file != INVALID_HANDLE_VALUE) CloseHandle(document->file);
    *document = Document();
}

// Every result has a CR LF between message and name; Render in main.cpp searches for that pair to
// put both on one line.
std::wstring FailureMessage(int32_t code, const std::wstring& fileName) {
    if (code == -1) return std::wstring(Text(kTextCannotOpen)) + L"\r\n" + fileName;
    if (code == RE_NOT_TIFF) return std::wstring(Text(kTextNotTiff)) + L"\r\n" + fileName;
    // The filter's message (under 128 bytes), then a carriage return and the
    // name given, here none: the name goes on in UTF-16.
    char text[128 + 2] = "";
    // A length that is zero, negative or too large for the buffer gives an empty message, leaving
    // just the line break and the file name.
    const int32_t n = ConvGetErrorString(code, "", 0, text);
    std::string message(text, n > 0 && n < static_cast<int32_t>(sizeof text) ? static_cast<size_t>(n) : 0);
    const size_t cr = message.find('\r');
    if (cr != std::string::npos) message.resize(cr);
    return Widen(message) + L"\r\n" + fileName;
}

std::wstring DescribeImage(const RDImageInfo& info) {
    // imageKind in the host's numbering; 1 has no name.
    std::wstring kind = info.imageKind < 9 ? Text(static_cast<TextId>(kTextKind0 + info.imageKind)) : L"";
    // One-bit grey shares kind 0 with deeper grey images, so the depth decides the name.
    if (info.imageKind == 0 && info.colorBits == 1) kind = Text(kTextBilevel);
    // The length is capped at 40 so that reading stops there even if the name has no terminating
    // zero.
    const std::wstring compression = info.compressionName[0] != '\0'
                                         ? Widen(std::string(info.compressionName, strnlen(info.compressionName, 40)))
                                         : Text(kTextUncompressed);
    // Gives, for example, "640 x 480, 24-bit RGB, uncompressed".
    return Format(Text(kTextSummary), {std::to_wstring(info.width), std::to_wstring(info.height),
                                       std::to_wstring(info.colorBits), kind, compression});
}

}  // namespace viewer
