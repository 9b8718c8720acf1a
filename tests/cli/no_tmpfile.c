/* Preloaded into the tool by the tests: open() refuses O_TMPFILE as a file
 * system without unnamed files does (vfat, FUSE, CIFS), so that the tool
 * takes its fall-back of a short-named hidden file. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

static int Refused(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

static mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || Refused(flags) ? (mode_t)va_arg(args, int) : 0;
}

typedef int (*OpenFn)(const char*, int, ...);

/* Refuses an unnamed file, else passes the call on to the next `name`. */
static int OpenOrRefuse(OpenFn* next, const char* name, const char* path, int flags, mode_t mode) {
    if (Refused(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (*next == NULL) *next = (OpenFn)dlsym(RTLD_NEXT, name);
    return (*next)(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    static OpenFn next;
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenOrRefuse(&next, "open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static OpenFn next;
    va_list args;
    va_start(args, flags);
    mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenOrRefuse(&next, "open64", path, flags, mode);
}
