// Tests of the Windows platform layer, run under Wine: processor faults
// inside the trap become return values, and the trap keeps working after
// one. Prints one line per check and exits non-zero on any failure.
#include <cstdint>
#include <cstdio>

#include "base/blocks.h"
#include "base/failure.h"
#include "base/trap.h"
#include "platform/platform.h"
#include "vantorel.h"

using namespace vt;

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

volatile int zero = 0;
volatile int hundred = 100;
int* volatile nowhere = nullptr;

}  // namespace

int main() {
    Check(RunTrapped([] { std::printf("  %d\n", hundred / zero); }) == static_cast<int32_t>(0xC0000094),
          "integer division by zero becomes the return value");
    Check(RunTrapped([] { *nowhere = 1; }) == static_cast<int32_t>(0xC0000005),
          "an access violation becomes the return value");
    Check(RunTrapped([] { RaiseError(RE_EOF); }) == RE_EOF, "failures still reach the trap after a fault");
    Check(RunTrapped([] {}) == 0, "a body that ends normally returns 0");
    Check(RunTrapped([] {
              RunTrapped([] { *nowhere = 2; });
              RaiseError(RE_BAD_TAG);
          }) == RE_BAD_TAG,
          "a fault in an inner trap stays in it");

    void* block = PlatformObtainBlock(1024);
    bool zeroed = block != nullptr;
    for (int i = 0; zeroed && i < 1024; ++i) zeroed = static_cast<uint8_t*>(block)[i] == 0;
    Check(zeroed && PlatformBlockSize(block) >= 1024, "blocks are zero-filled and sized");
    static_cast<uint8_t*>(block)[1023] = 0x5A;
    void* grown = PlatformGrowBlock(block, 1536);
    Check(grown != nullptr && static_cast<uint8_t*>(grown)[1023] == 0x5A && PlatformBlockSize(grown) >= 1536,
          "a grown block keeps its contents");
    PlatformFreeBlock(grown);
    Check(ConvGetVersion() == 0x10300, "ConvGetVersion");
    return failures == 0 ? 0 : 1;
}
