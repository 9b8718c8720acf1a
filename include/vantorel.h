/*
 * Vantorel: a TIFF import filter.
 *
 * The public interface of the filter as a host program sees it: the records
 * the host owns and passes by address, the failure codes the exports return,
 * and the thirteen exports. Usable from C and C++.
 *
 * On Win32 the exports are __stdcall (VT_CALL) with undecorated names, at
 * fixed ordinals (VT_ORDINAL_...). A host binds them either by linking an
 * import library (libvantorel.dll.a for mingw-w64, vantorel.lib for
 * Microsoft's linker) or at run time with LoadLibrary and GetProcAddress,
 * by name or by ordinal, through the PFN_... pointer types below. The
 * records are laid out for the 32-bit build exactly as the host expects; the
 * static assertions below pin every offset there. On other platforms the
 * same records hold pointers of the native width.
 *
 * C89, C99 and later, and C++. docs/host-guide.md describes the calls.
 */
/* clang-format off */
#ifndef VANTOREL_H
#define VANTOREL_H

#include <stddef.h>
#include <stdint.h>

/* The calling convention of every export and of the PFN_... types. */
#if defined(_WIN32)
#  define VT_CALL __stdcall
#  define VT_EXPORT
#elif defined(__GNUC__)
#  define VT_CALL
#  define VT_EXPORT __attribute__((visibility("default")))
#else
#  define VT_CALL
#  define VT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the plug-in interface that ConvGetVersion reports. */
#define VT_INTERFACE_VERSION 0x10300u

/* Failure codes returned by the trapped exports; 0 means success. */
enum ReaderError {
    RE_NO_MEMORY = 2,
    RE_NOT_TIFF = 3,
    RE_UNKNOWN = 16,
    RE_EOF = 17,
    RE_BAD_DIRECTORY = 18,
    RE_MIXED_BITS = 19,
    RE_BAD_BITS_SAMPLES = 20,
    RE_EXTRA_SAMPLES_BITS = 21,
    RE_CCITT_NOT_BILEVEL = 22,
    RE_LSB_FILL_ORDER = 23,
    RE_CCITT_2D = 24,
    RE_YCBCR_SUBSAMPLING = 25,
    RE_BAD_TAG = 26,
    RE_BAD_TAG_VALUE = 27,
    RE_PACKBITS = 28,
    RE_BAD_LZW_CODE = 29,
    RE_BAD_CCITT_CODE = 30,
    RE_JPEG = 31,
    RE_LAB = 32,
    RE_CMYK = 33,
    RE_JPEG_DATA = 35,
    /* Extended decoding: a BigTIFF file whose directory or chunk lies beyond
     * 2 GB, where the host's file handles do not reach. */
    RE_FAR_POSITION = 36
};

/* Kinds of delivered rows (RDConvRecord.imageType). */
enum {
    VT_IMAGE_GREY = 0,    /* bilevel or grey, black is 0 */
    VT_IMAGE_PALETTE = 2, /* indices into the colour map */
    VT_IMAGE_RGB = 3      /* three bytes per pixel: R, G, B */
};

/* The record of one conversion. The host allocates it, fills fileHandle,
 * imageIndex and palette, sets reader to 0, and passes it to RDReadHeader,
 * RDSetupReading, RDReadBand and RDCleanUp. Fields named hostN are the
 * host's own; the filter neither reads nor writes them. */
typedef struct RDConvRecord {
    uint8_t host0[8];
    uint32_t fileHandle;
    uint8_t host1[4];
    uint16_t imageIndex;        /* 0 for the first image; 65535 also the first */
    uint32_t width;
    uint32_t height;
    uint16_t imageType;         /* VT_IMAGE_GREY, VT_IMAGE_PALETTE or VT_IMAGE_RGB */
    uint16_t bitsPerPixel;      /* of the delivered rows */
    uint16_t fixedWordA;        /* always 1 */
    uint32_t rowBytes;          /* bytes per delivered row */
    uint32_t fixedLongA;        /* always 1 */
    uint32_t fixedLongB;        /* always 0 */
    uint32_t fixedLongC;        /* always 0 */
    uint16_t storedBitsPerPixel;
    uint8_t* palette;           /* host's 768 bytes: 256 red, 256 green, 256 blue */
    uint16_t resolutionUnit;    /* 1 none, 2 inch, 3 centimetre, 0 unknown */
    uint32_t xResolution;
    uint32_t yResolution;
    uint16_t fixedWordB;        /* always 1 */
    uint16_t fixedWordC;        /* always 1 */
    uint16_t fixedWordD;        /* always 0 */
    uint32_t bandRows;          /* most rows one band may have */
    uint8_t host2[8];
    uint32_t bandFirstRow;      /* set by the host before each RDReadBand */
    uint32_t bandRowCount;
    void* reader;               /* the filter's; 0 when none is attached */
} RDConvRecord;

/* The filter's description, filled by ConvGetDllInfo. */
typedef struct ConvDllInfo {
    uint8_t host0[128];
    uint32_t filterCode;        /* always 53 */
    uint8_t host1[6];
    char description[128];
    char typeName[40];
    char filePattern[40];
} ConvDllInfo;

/* The summary of one image, filled by RDGetImageInfo. */
typedef struct RDImageInfo {
    uint8_t host0[128];
    char formatName[40];
    char compressionName[40];   /* left untouched for uncompressed images */
    uint8_t host1[4];
    uint32_t width;
    uint32_t height;
    uint16_t imageKind;
    uint16_t colorBits;
    uint16_t resolutionUnit;
    uint32_t xResolution;
    uint32_t yResolution;
    uint32_t fixedLong;         /* always 1 */
} RDImageInfo;

#if (defined(__cplusplus) && __cplusplus >= 201103L) || \
    (!defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#  ifdef __cplusplus
#    define VT_STATIC_ASSERT static_assert
#  else
#    define VT_STATIC_ASSERT _Static_assert
#  endif
#  if UINTPTR_MAX == 0xFFFFFFFFu
VT_STATIC_ASSERT(offsetof(RDConvRecord, fileHandle) == 8, "fileHandle");
VT_STATIC_ASSERT(offsetof(RDConvRecord, imageIndex) == 16, "imageIndex");
VT_STATIC_ASSERT(offsetof(RDConvRecord, width) == 20, "width");
VT_STATIC_ASSERT(offsetof(RDConvRecord, height) == 24, "height");
VT_STATIC_ASSERT(offsetof(RDConvRecord, imageType) == 28, "imageType");
VT_STATIC_ASSERT(offsetof(RDConvRecord, bitsPerPixel) == 30, "bitsPerPixel");
VT_STATIC_ASSERT(offsetof(RDConvRecord, fixedWordA) == 32, "fixedWordA");
VT_STATIC_ASSERT(offsetof(RDConvRecord, rowBytes) == 36, "rowBytes");
VT_STATIC_ASSERT(offsetof(RDConvRecord, fixedLongA) == 40, "fixedLongA");
VT_STATIC_ASSERT(offsetof(RDConvRecord, fixedLongB) == 44, "fixedLongB");
VT_STATIC_ASSERT(offsetof(RDConvRecord, fixedLongC) == 48, "fixedLongC");
VT_STATIC_ASSERT(offsetof(RDConvRecord, storedBitsPerPixel) == 52, "storedBitsPerPixel");
VT_STATIC_ASSERT(offsetof(RDConvRecord, palette) == 56, "palette");
VT_STATIC_ASSERT(offsetof(RDConvRecord, resolutionUnit) == 60, "resolutionUnit");
VT_STATIC_ASSERT(offsetof(RDConvRecord, xResolution) == 64, "xResolution");
VT_STATIC_ASSERT(offsetof(RDConvRecord, yResolution) == 68, "yResolution");
VT_STATIC_ASSERT(offsetof(RDConvRecord, fixedWordB) == 72, "fixedWordB");
VT_STATIC_ASSERT(offsetof(RDConvRecord, fixedWordC) == 74, "fixedWordC");
VT_STATIC_ASSERT(offsetof(RDConvRecord, fixedWordD) == 76, "fixedWordD");
VT_STATIC_ASSERT(offsetof(RDConvRecord, bandRows) == 80, "bandRows");
VT_STATIC_ASSERT(offsetof(RDConvRecord, bandFirstRow) == 92, "bandFirstRow");
VT_STATIC_ASSERT(offsetof(RDConvRecord, bandRowCount) == 96, "bandRowCount");
VT_STATIC_ASSERT(offsetof(RDConvRecord, reader) == 100, "reader");
VT_STATIC_ASSERT(sizeof(RDConvRecord) == 104, "RDConvRecord size");
VT_STATIC_ASSERT(offsetof(ConvDllInfo, filterCode) == 128, "filterCode");
VT_STATIC_ASSERT(offsetof(ConvDllInfo, host1) == 132, "ConvDllInfo host1");
VT_STATIC_ASSERT(offsetof(ConvDllInfo, description) == 138, "description");
VT_STATIC_ASSERT(offsetof(ConvDllInfo, typeName) == 266, "typeName");
VT_STATIC_ASSERT(offsetof(ConvDllInfo, filePattern) == 306, "filePattern");
VT_STATIC_ASSERT(sizeof(ConvDllInfo) == 348, "ConvDllInfo size");
VT_STATIC_ASSERT(offsetof(RDImageInfo, formatName) == 128, "formatName");
VT_STATIC_ASSERT(offsetof(RDImageInfo, compressionName) == 168, "compressionName");
VT_STATIC_ASSERT(offsetof(RDImageInfo, host1) == 208, "RDImageInfo host1");
VT_STATIC_ASSERT(offsetof(RDImageInfo, width) == 212, "info width");
VT_STATIC_ASSERT(offsetof(RDImageInfo, height) == 216, "info height");
VT_STATIC_ASSERT(offsetof(RDImageInfo, imageKind) == 220, "imageKind");
VT_STATIC_ASSERT(offsetof(RDImageInfo, colorBits) == 222, "colorBits");
VT_STATIC_ASSERT(offsetof(RDImageInfo, resolutionUnit) == 224, "info resolutionUnit");
VT_STATIC_ASSERT(offsetof(RDImageInfo, xResolution) == 228, "info xResolution");
VT_STATIC_ASSERT(offsetof(RDImageInfo, yResolution) == 232, "info yResolution");
VT_STATIC_ASSERT(offsetof(RDImageInfo, fixedLong) == 236, "fixedLong");
VT_STATIC_ASSERT(sizeof(RDImageInfo) == 240, "RDImageInfo size");
#  endif
#endif

/* Window handles are the host's; the filter passes them to the platform. */
typedef void* VtWindow;

/* The ordinals of the exports, for GetProcAddress(module, MAKEINTRESOURCEA(n)). */
#define VT_ORDINAL_CONV_GET_VERSION 1
#define VT_ORDINAL_CONV_GET_DLL_INFO 2
#define VT_ORDINAL_CONV_ABOUT 3
#define VT_ORDINAL_RD_CHECK_FILE 4
#define VT_ORDINAL_RD_GET_IMAGE_COUNT 5
#define VT_ORDINAL_RD_GET_IMAGE_INFO 6
#define VT_ORDINAL_DETAILS_DLG_PROC 7
#define VT_ORDINAL_RD_SHOW_DETAILS 8
#define VT_ORDINAL_RD_READ_HEADER 9
#define VT_ORDINAL_RD_SETUP_READING 10
#define VT_ORDINAL_RD_READ_BAND 11
#define VT_ORDINAL_RD_CLEAN_UP 12
#define VT_ORDINAL_CONV_GET_ERROR_STRING 13

/* One pointer type per export, for hosts that find the exports at run time. */
typedef uint32_t (VT_CALL* PFN_ConvGetVersion)(void);
typedef int32_t (VT_CALL* PFN_ConvGetDllInfo)(ConvDllInfo* info, uint32_t ignored);
typedef int32_t (VT_CALL* PFN_ConvAbout)(VtWindow owner);
typedef int32_t (VT_CALL* PFN_RDCheckFile)(uint32_t fileHandle, uint32_t ignored);
typedef int32_t (VT_CALL* PFN_RDGetImageCount)(uint32_t fileHandle, uint32_t ignored, uint16_t* count,
                                               uint16_t* second);
typedef int32_t (VT_CALL* PFN_RDGetImageInfo)(uint32_t fileHandle, uint32_t imageNumber, uint32_t ignored,
                                              RDImageInfo* info);
typedef uintptr_t (VT_CALL* PFN_DetailsDlgProc)(VtWindow window, uint32_t message, uintptr_t wParam,
                                                intptr_t lParam);
typedef int32_t (VT_CALL* PFN_RDShowDetails)(VtWindow parent, uint32_t fileHandle, uint32_t ignored,
                                             const char* fileName);
typedef int32_t (VT_CALL* PFN_RDReadHeader)(RDConvRecord* record, uint32_t ignored1, uint32_t ignored2);
typedef int32_t (VT_CALL* PFN_RDSetupReading)(RDConvRecord* record);
typedef int32_t (VT_CALL* PFN_RDReadBand)(RDConvRecord* record, uint8_t* buffer);
typedef void (VT_CALL* PFN_RDCleanUp)(RDConvRecord* record);
typedef int32_t (VT_CALL* PFN_ConvGetErrorString)(int32_t code, const char* fileName, uint32_t ignored,
                                                  char* text);

/* Ordinal 1 */  VT_EXPORT uint32_t VT_CALL ConvGetVersion(void);
/* Ordinal 2 */  VT_EXPORT int32_t VT_CALL ConvGetDllInfo(ConvDllInfo* info, uint32_t ignored);
/* Ordinal 3 */  VT_EXPORT int32_t VT_CALL ConvAbout(VtWindow owner);
/* Ordinal 4 */  VT_EXPORT int32_t VT_CALL RDCheckFile(uint32_t fileHandle, uint32_t ignored);
/* Ordinal 5 */  VT_EXPORT int32_t VT_CALL RDGetImageCount(uint32_t fileHandle, uint32_t ignored,
                                                             uint16_t* count, uint16_t* second);
/* Ordinal 6 */  VT_EXPORT int32_t VT_CALL RDGetImageInfo(uint32_t fileHandle, uint32_t imageNumber,
                                                            uint32_t ignored, RDImageInfo* info);
/* Ordinal 7 */  VT_EXPORT uintptr_t VT_CALL DetailsDlgProc(VtWindow window, uint32_t message,
                                                              uintptr_t wParam, intptr_t lParam);
/* Ordinal 8 */  VT_EXPORT int32_t VT_CALL RDShowDetails(VtWindow parent, uint32_t fileHandle,
                                                           uint32_t ignored, const char* fileName);
/* Ordinal 9 */  VT_EXPORT int32_t VT_CALL RDReadHeader(RDConvRecord* record, uint32_t ignored1,
                                                          uint32_t ignored2);
/* Ordinal 10 */ VT_EXPORT int32_t VT_CALL RDSetupReading(RDConvRecord* record);
/* Ordinal 11 */ VT_EXPORT int32_t VT_CALL RDReadBand(RDConvRecord* record, uint8_t* buffer);
/* Ordinal 12 */ VT_EXPORT void VT_CALL RDCleanUp(RDConvRecord* record);
/* Ordinal 13 */ VT_EXPORT int32_t VT_CALL ConvGetErrorString(int32_t code, const char* fileName,
                                                                uint32_t ignored, char* text);

#ifdef __cplusplus
}
#endif

#endif /* VANTOREL_H */
