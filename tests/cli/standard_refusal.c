/* Preloaded into the tool by the tests, in front of libvantorel.so: with
 * extended decoding off, RDReadHeader refuses every image the filter
 * reads (as the end of the file would), so that every image looks like
 * one that only extended decoding reads. It follows the tool's switch
 * through VtSetExtendedDecoding, which it passes on. */
#include <dlfcn.h>
#include <stddef.h>

#include "vantorel.h"

static int extended = -1; /* as the tool last set it; -1 before it did */

void VtSetExtendedDecoding(int mode) {
    static void (*next)(int);
    if (next == NULL) next = (void (*)(int))dlsym(RTLD_NEXT, "VtSetExtendedDecoding");
    extended = mode;
    next(mode);
}

int32_t RDReadHeader(RDConvRecord* record, uint32_t ignored1, uint32_t ignored2) {
    static int32_t (*next)(RDConvRecord*, uint32_t, uint32_t);
    static void (*cleanUp)(RDConvRecord*);
    if (next == NULL) {
        next = (int32_t(*)(RDConvRecord*, uint32_t, uint32_t))dlsym(RTLD_NEXT, "RDReadHeader");
        cleanUp = (void (*)(RDConvRecord*))dlsym(RTLD_NEXT, "RDCleanUp");
    }
    int32_t code = next(record, ignored1, ignored2);
    if (code == 0 && extended == 0) {
        cleanUp(record);
        code = RE_EOF;
    }
    return code;
}
