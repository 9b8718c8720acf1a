// What every harness needs: the input as a file the exports can read, and
// the checks that end a run with a report when the filter misbehaves.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/posix_test.h"

namespace vt::fuzz {

// One in-memory file for the whole run, refilled with each input. The
// filter sees an ordinary descriptor: seeks, short reads at the end.
class MemFile {
public:
    MemFile() {
        fd_ = memfd_create("vantorel-fuzz", 0);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
    }
    uint32_t Load(const uint8_t* data, size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        lseek(fd_, 0, SEEK_SET);
        return static_cast<uint32_t>(fd_);
    }

private:
    int fd_ = -1;
};

inline MemFile& TheFile() {
    static MemFile file;
    return file;
}

// A code the exports may return: 0 or one of the failure codes.
inline bool IsKnownCode(int32_t code) {
    return code == 0 || code == 2 || code == 3 || (code >= 16 && code <= 33) || code == 35 || code == 36;
}

[[noreturn]] inline void Fail(const char* what, long value) {
    std::fprintf(stderr, "vantorel fuzz: %s (%ld)\n", what, value);
    std::abort();
}

inline void CheckCode(const char* call, int32_t code) {
    if (!IsKnownCode(code)) Fail(call, code);
}

// Every block obtained during an input must be back by its end.
inline void CheckNoLiveBlocks(const char* after) {
    uint32_t live = PosixLiveBlocks();
    if (live != 0) Fail(after, static_cast<long>(live));
}

}  // namespace vt::fuzz
