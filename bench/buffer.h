// The buffers the benchmark's hosts deliver into: their start on a page
// boundary, wherever the heap happens to place them. A band buffer of a few
// kilobytes otherwise lands at an offset that depends on everything
// allocated before it (even the length of the images folder's path), and
// its offset from the filter's and libtiff's own buffers changes the cost
// of a copy into it by up to three times, so a figure would move with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace bench {

constexpr size_t kBufferAlignment = 4096;

template <typename T>
struct PageAligned {
    using value_type = T;
    PageAligned() = default;
    template <typename U>
    PageAligned(const PageAligned<U>&) {}
    T* allocate(size_t n) {
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kBufferAlignment}));
    }
    void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{kBufferAlignment}); }
    template <typename U>
    bool operator==(const PageAligned<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const PageAligned<U>&) const {
        return false;
    }
};

using Buffer = std::vector<uint8_t, PageAligned<uint8_t>>;
using RasterBuffer = std::vector<uint32_t, PageAligned<uint32_t>>;

}  // namespace bench
