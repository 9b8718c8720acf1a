// Tests of the Windows platform layer, run under Wine: processor faults
// inside the trap become return values, and the trap keeps working after
// one; the trap's handler, left installed between calls, passes a fault
// outside them to the host's own handler, on any thread, and goes with the
// DLL when it is unloaded (argument: vantorel.dll). Prints one line per
// check and exits non-zero on any failure.
#include <windows.h>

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

// The host's own handler, behind the trap's: it takes the access violation
// of HostFault and resumes the thread where HostFaultReachesHost set out.
volatile LONG hostCaught = 0;
void* hostJump[5];
volatile bool hostArmed = false;

__attribute__((noinline)) void HostFault() {
    *nowhere = 3;
}

__attribute__((noreturn, noinline)) void LandInHost() {
    __builtin_longjmp(hostJump, 1);
}

LONG CALLBACK HostHandler(PEXCEPTION_POINTERS info) {
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || !hostArmed)
        return EXCEPTION_CONTINUE_SEARCH;
    hostArmed = false;
    InterlockedIncrement(&hostCaught);
    info->ContextRecord->Eip = reinterpret_cast<DWORD>(&LandInHost);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// True when the fault came back through the host's handler.
__attribute__((noinline)) bool FaultUnderHostJump() {
    if (__builtin_setjmp(hostJump) != 0) return true;
    hostArmed = true;
    HostFault();
    hostArmed = false;
    return false;
}

// Called through a pointer the compiler cannot follow, so that the caller
// keeps nothing in the registers the path through the handler and
// LandInHost does not preserve (gcc otherwise learns which ones the
// function's plain path leaves alone).
bool (*volatile faultUnderHostJump)() = FaultUnderHostJump;

// Faults outside every trap, on the calling thread: true when the host's
// handler got it.
bool HostFaultReachesHost() {
    const LONG before = hostCaught;
    const bool landed = faultUnderHostJump();
    return landed && hostCaught == before + 1;
}

DWORD WINAPI HostThread(LPVOID result) {
    *static_cast<bool*>(result) = HostFaultReachesHost();
    return 0;
}

bool ThreadFaultReachesHost() {
    bool result = false;
    HANDLE thread = CreateThread(nullptr, 0, HostThread, &result, 0, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return result;
}

// Loads the DLL, makes one guarded call (a file handle that is not open),
// and unloads it again; then the host's faults must still reach the host.
void CheckUnload(const char* path) {
    for (int round = 0; round < 2; ++round) {
        HMODULE dll = LoadLibraryA(path);
        Check(dll != nullptr, "the DLL loads (again)");
        if (dll == nullptr) return;
        auto check = reinterpret_cast<int32_t(WINAPI*)(uint32_t, uint32_t)>(
            reinterpret_cast<void*>(GetProcAddress(dll, "RDCheckFile")));
        Check(check != nullptr && check(0xFFFFu, 0) == 0, "the DLL's guarded export answers");
        Check(HostFaultReachesHost() && ThreadFaultReachesHost(),
              "with the DLL loaded, a fault outside its calls reaches the host");
        FreeLibrary(dll);
        Check(HostFaultReachesHost() && ThreadFaultReachesHost(),
              "after the DLL is unloaded, the host's faults reach the host");
    }
}

}  // namespace

int main(int argc, char** argv) {
    AddVectoredExceptionHandler(0, HostHandler);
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

    Check(HostFaultReachesHost(), "after trapped calls, a fault outside them reaches the host");
    Check(ThreadFaultReachesHost(), "and on another thread");
    if (argc > 1) CheckUnload(argv[1]);
    return failures == 0 ? 0 : 1;
}
