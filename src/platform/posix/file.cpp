// File access by descriptor: the host's handle is a POSIX file descriptor.
#include "platform/platform.h"
#include "platform/posix/posix_test.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace vt {
namespace {

uint64_t bytesRead = 0;
uint64_t readCalls = 0;
uint64_t seekCalls = 0;

}  // namespace

bool PlatformSeek(uint32_t handle, uint32_t position) {
    // The host's handles take signed 32-bit positions: refuse what the
    // Windows build refuses, so both builds fail at the same place.
    ++seekCalls;
    if (position > 0x7FFFFFFFu) return false;
    return lseek(static_cast<int>(handle), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

uint32_t PlatformFileSize(uint32_t handle) {
    const int fd = static_cast<int>(handle);
    const off_t here = lseek(fd, 0, SEEK_CUR);
    if (here < 0) return 0;
    const off_t end = lseek(fd, 0, SEEK_END);
    lseek(fd, here, SEEK_SET);
    if (end < 0) return 0;
    return end > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(end);
}

int32_t PlatformRead(uint32_t handle, void* destination, uint32_t count) {
    // A short read from a regular file means its end; read() may also return
    // short on pipes, so keep reading until the count or the end.
    ++readCalls;
    auto* out = static_cast<unsigned char*>(destination);
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = read(static_cast<int>(handle), out + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    bytesRead += done;
    return static_cast<int32_t>(done);
}

uint64_t PosixBytesRead() {
    return bytesRead;
}
uint64_t PosixReadCalls() {
    return readCalls;
}
uint64_t PosixSeekCalls() {
    return seekCalls;
}

}  // namespace vt
