/* A host that links the filter: it recognises a TIFF file, lists its
 * images, and converts one of them band by band, writing the delivered rows
 * as they are (rowBytes times height bytes, no header) to a file.
 *
 *   convert FILE.tif IMAGE OUT.raw
 *
 * Windows: link vantorel.dll's import library (-lvantorel with mingw-w64,
 * vantorel.lib with Microsoft's linker). Linux: link libvantorel.so. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vantorel.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

/* The file handle the filter reads through: on Windows a Win32 file handle,
 * from CreateFileW as here (any name opens) or from CreateFileA, _lopen or
 * OpenFile; on Linux a file descriptor. */
static int OpenTiff(const char* name, uint32_t* handle) {
#ifdef _WIN32
    wchar_t wide[MAX_PATH];
    HANDLE file;
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) == 0) return 0;
    file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    *handle = (uint32_t)(uintptr_t)file;
#else
    int fd = open(name, O_RDONLY);
    if (fd < 0) return 0;
    *handle = (uint32_t)fd;
#endif
    return 1;
}

static void CloseTiff(uint32_t handle) {
#ifdef _WIN32
    CloseHandle((HANDLE)(uintptr_t)handle);
#else
    close((int)handle);
#endif
}

/* Prints the filter's message for a failure code: the text, a carriage
 * return, then the file name. The buffer holds any message (under 128
 * bytes) and the name. */
static void Report(int32_t code, const char* name) {
    char* text = (char*)malloc(128 + strlen(name) + 2);
    char* cr;
    if (text == NULL) return;
    ConvGetErrorString(code, name, 0, text);
    cr = strchr(text, '\r');
    if (cr != NULL) *cr = ':';
    fprintf(stderr, "%s\n", text);
    free(text);
}

/* One conversion on a record of the host's own: header, setup, the bands
 * from the top down, and always RDCleanUp. Returns 0 or the failure code. */
static int32_t Convert(uint32_t handle, uint16_t image, FILE* out) {
    RDConvRecord record;
    static uint8_t palette[768];
    uint8_t* band = NULL;
    uint32_t row;
    int32_t code;

    memset(&record, 0, sizeof record);
    record.fileHandle = handle;
    record.imageIndex = image;
    record.palette = palette;
    record.reader = NULL;

    code = RDReadHeader(&record, 0, 0);
    if (code == 0) {
        printf("image %u: %lu x %lu, type %u, %u bits per pixel, %lu bytes per row, bands of %lu rows\n",
               (unsigned)image, (unsigned long)record.width, (unsigned long)record.height, (unsigned)record.imageType,
               (unsigned)record.bitsPerPixel, (unsigned long)record.rowBytes, (unsigned long)record.bandRows);
        code = RDSetupReading(&record);
    }
    if (code == 0) {
        band = (uint8_t*)malloc((size_t)record.bandRows * record.rowBytes);
        if (band == NULL) code = RE_NO_MEMORY;
    }
    for (row = 0; code == 0 && row < record.height; row += record.bandRowCount) {
        record.bandFirstRow = row;
        record.bandRowCount = record.height - row < record.bandRows ? record.height - row : record.bandRows;
        code = RDReadBand(&record, band);
        if (code == 0) fwrite(band, record.rowBytes, record.bandRowCount, out);
    }
    free(band);
    RDCleanUp(&record);
    return code;
}

int main(int argc, char** argv) {
    uint32_t handle;
    uint16_t count = 0, second = 0;
    int32_t code;
    FILE* out;

    if (argc != 4) {
        fprintf(stderr, "usage: convert FILE.tif IMAGE OUT.raw\n");
        return 2;
    }
    if (!OpenTiff(argv[1], &handle)) {
        fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    /* RDCheckFile's 0 is the answer: the filter has no message for it. */
    if (!RDCheckFile(handle, 0)) {
        fprintf(stderr, "%s: not a TIFF file\n", argv[1]);
        CloseTiff(handle);
        return 1;
    }
    code = RDGetImageCount(handle, 0, &count, &second);
    if (code == 0) printf("%s: %u images\n", argv[1], (unsigned)count);

    out = fopen(argv[3], "wb");
    if (code == 0 && out == NULL) {
        fprintf(stderr, "%s: cannot write\n", argv[3]);
        CloseTiff(handle);
        return 1;
    }
    if (code == 0) code = Convert(handle, (uint16_t)atoi(argv[2]), out);
    if (out != NULL) fclose(out);
    CloseTiff(handle);
    if (code != 0) {
        Report(code, argv[1]);
        return 1;
    }
    return 0;
}
