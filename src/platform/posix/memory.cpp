// Memory blocks from the C heap. Each block carries its size in a header so
// that PlatformBlockSize can answer as the global-memory API does. The
// layer counts live blocks and can be told to fail a given request, so tests
// can prove that every failure path releases what it obtained.
#include "platform/platform.h"
#include "platform/posix/posix_test.h"

#include <cstdlib>
#include <cstring>

namespace vt {
namespace {

struct alignas(16) BlockHeader {
    uint32_t size;
};

uint32_t liveBlocks = 0;
uint64_t liveBytes = 0;
uint64_t peakBytes = 0;
uint32_t requests = 0;
uint32_t failCountdown = 0;

bool RequestAllowed() {
    ++requests;
    if (failCountdown == 0) return true;
    if (--failCountdown == 0) return false;
    return true;
}

BlockHeader* HeaderOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

void Count(uint32_t released, uint32_t obtained) {
    liveBytes = liveBytes - released + obtained;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
}

}  // namespace

void* PlatformObtainBlock(uint32_t size) {
    if (!RequestAllowed()) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
    if (header == nullptr) return nullptr;
    header->size = size;
    ++liveBlocks;
    Count(0, size);
    return header + 1;
}

void PlatformFreeBlock(void* block) {
    if (block == nullptr) return;
    Count(HeaderOf(block)->size, 0);
    std::free(HeaderOf(block));
    --liveBlocks;
}

uint32_t PlatformBlockSize(void* block) {
    return block == nullptr ? 0 : HeaderOf(block)->size;
}

void* PlatformGrowBlock(void* block, uint32_t size) {
    if (!RequestAllowed()) return nullptr;
    const uint32_t old = HeaderOf(block)->size;
    auto* header = static_cast<BlockHeader*>(std::realloc(HeaderOf(block), sizeof(BlockHeader) + size));
    if (header == nullptr) return nullptr;
    header->size = size;
    Count(old, size);
    return header + 1;
}

uint32_t PosixLiveBlocks() {
    return liveBlocks;
}
uint32_t PosixBlockRequests() {
    return requests;
}
uint64_t PosixPeakBlockBytes() {
    return peakBytes;
}
void PosixResetPeakBlockBytes() {
    peakBytes = liveBytes;
}
void PosixFailNthRequest(uint32_t n) {
    failCountdown = n;
}

}  // namespace vt
