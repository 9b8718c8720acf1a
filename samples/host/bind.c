/* A Windows host that finds the filter at run time, the way plug-ins are
 * usually found: LoadLibrary, then GetProcAddress by ordinal (by name works
 * the same). It prints the filter's description and a summary of each image
 * of the files named, or the filter's message for a file it refuses.
 *
 *   bind [--tags] FILE.tif...
 *
 * --tags also shows the filter's tag dialog for each file. Nothing to link
 * but the system: the header gives the PFN_ pointer types and ordinals. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "vantorel.h"

struct Filter {
    HMODULE module;
    PFN_ConvGetVersion ConvGetVersion;
    PFN_ConvGetDllInfo ConvGetDllInfo;
    PFN_RDCheckFile RDCheckFile;
    PFN_RDGetImageCount RDGetImageCount;
    PFN_RDGetImageInfo RDGetImageInfo;
    PFN_RDShowDetails RDShowDetails;
    PFN_ConvGetErrorString ConvGetErrorString;
};

static FARPROC Find(HMODULE module, int ordinal) {
    return GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

static int LoadFilter(struct Filter* f, const char* path) {
    f->module = LoadLibraryA(path);
    if (f->module == NULL) return 0;
    f->ConvGetVersion = (PFN_ConvGetVersion)Find(f->module, VT_ORDINAL_CONV_GET_VERSION);
    f->ConvGetDllInfo = (PFN_ConvGetDllInfo)Find(f->module, VT_ORDINAL_CONV_GET_DLL_INFO);
    f->RDCheckFile = (PFN_RDCheckFile)Find(f->module, VT_ORDINAL_RD_CHECK_FILE);
    f->RDGetImageCount = (PFN_RDGetImageCount)Find(f->module, VT_ORDINAL_RD_GET_IMAGE_COUNT);
    f->RDGetImageInfo = (PFN_RDGetImageInfo)Find(f->module, VT_ORDINAL_RD_GET_IMAGE_INFO);
    f->RDShowDetails = (PFN_RDShowDetails)Find(f->module, VT_ORDINAL_RD_SHOW_DETAILS);
    f->ConvGetErrorString = (PFN_ConvGetErrorString)Find(f->module, VT_ORDINAL_CONV_GET_ERROR_STRING);
    /* The interface version tells a host whether it knows these calls. */
    return f->ConvGetVersion != NULL && f->ConvGetVersion() == VT_INTERFACE_VERSION && f->ConvGetDllInfo != NULL &&
           f->RDCheckFile != NULL && f->RDGetImageCount != NULL && f->RDGetImageInfo != NULL &&
           f->RDShowDetails != NULL && f->ConvGetErrorString != NULL;
}

/* The message of a failure code for the file: the text (under 128 bytes),
 * "\r", the name. The filter does not know the buffer's size. */
static void PrintMessage(const struct Filter* f, int32_t code, const char* name) {
    char* text = (char*)malloc(128 + strlen(name) + 2);
    char* cr;
    if (text == NULL) return;
    f->ConvGetErrorString(code, name, 0, text);
    cr = strchr(text, '\r');
    if (cr != NULL) *cr = ' ';
    printf("  refused: %s\n", text);
    free(text);
}

/* A recognition and a summary of every image. */
static void Describe(const struct Filter* f, const char* name, int tags) {
    HFILE file = _lopen(name, OF_READ | OF_SHARE_DENY_WRITE);
    uint32_t handle = (uint32_t)file;
    uint16_t count = 0, second = 0, image;
    int32_t code;

    printf("%s\n", name);
    if (file == HFILE_ERROR) {
        printf("  cannot open\n");
        return;
    }
    /* RDCheckFile's 0 is the answer: the filter has no message for it. */
    if (!f->RDCheckFile(handle, 0)) {
        printf("  not a TIFF file\n");
    } else if ((code = f->RDGetImageCount(handle, 0, &count, &second)) != 0) {
        PrintMessage(f, code, name);
    } else {
        printf("  %u image%s\n", (unsigned)count, count == 1 ? "" : "s");
        for (image = 0; image < count; ++image) {
            RDImageInfo info;
            memset(&info, 0, sizeof info);
            code = f->RDGetImageInfo(handle, image, 0, &info);
            if (code != 0) {
                PrintMessage(f, code, name);
                continue;
            }
            printf("  image %u: %lu x %lu, kind %u, %u colour bits, %s %s\n", (unsigned)image,
                   (unsigned long)info.width, (unsigned long)info.height, (unsigned)info.imageKind,
                   (unsigned)info.colorBits, info.formatName, info.compressionName);
        }
        /* The tag dialog is modal: it returns when the user closes it. */
        if (tags) f->RDShowDetails(NULL, handle, 0, name);
    }
    _lclose(file);
}

int main(int argc, char** argv) {
    struct Filter filter;
    ConvDllInfo info;
    int i, tags = argc > 1 && strcmp(argv[1], "--tags") == 0;

    if (!LoadFilter(&filter, "vantorel.dll")) {
        fprintf(stderr, "vantorel.dll: not found or not a filter of this interface\n");
        return 1;
    }
    memset(&info, 0, sizeof info);
    filter.ConvGetDllInfo(&info, 0);
    printf("%s: %s (%s), interface %lx\n", info.description, info.typeName, info.filePattern,
           (unsigned long)filter.ConvGetVersion());
    for (i = tags ? 2 : 1; i < argc; ++i) Describe(&filter, argv[i], tags);
    FreeLibrary(filter.module);
    return 0;
}
