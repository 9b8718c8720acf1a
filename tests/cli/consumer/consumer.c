/* A host in C built against an installed Vantorel: it asks the filter for
 * its interface version and description and whether a file is TIFF. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vantorel.h>
#include <vantorel_posix.h>

int main(int argc, char** argv) {
    ConvDllInfo info;
    memset(&info, 0, sizeof info);
    ConvGetDllInfo(&info, 0);
    VtSetPresenter(NULL);
    printf("interface 0x%X, filter %u, %s (%s)\n", (unsigned)ConvGetVersion(), (unsigned)info.filterCode, info.typeName,
           info.filePattern);
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) return 1;
        printf("%s: %s\n", argv[i], RDCheckFile((uint32_t)fd, 0) ? "TIFF" : "not TIFF");
        close(fd);
    }
    return 0;
}
