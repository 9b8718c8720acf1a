// Turning processor faults inside a trapped export into its return value.
//
// A vectored exception handler is installed at the first guarded call and
// stays until the module is unloaded (PlatformUnload, from DllMain): adding
// and removing it around every call cost more than some short exports
// themselves. Outside a guarded call, and on every thread but the guarded
// one, it passes each exception on untouched. When the guarded thread faults, the handler records the fault code
// and resumes the thread in a landing function that jumps back to the guard.
// The frames skipped that way hold nothing to release: the filter keeps
// every block it obtains attached to its records, and no frame of its code
// holds an object with a destructor (scripts/lint trap checks it). C++ exceptions of the
// dwarf-2 model are not structured exceptions, so they pass untouched.
#include <windows.h>

#include "platform/platform.h"

namespace vt {
namespace {

struct Guard {
    void* jump[5];  // __builtin_setjmp buffer
    DWORD thread;
    DWORD code;
    Guard* outer;
};

Guard* activeGuard = nullptr;
PVOID handler = nullptr;

bool IsProcessorFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_PRIV_INSTRUCTION: return true;
        default: return false;
    }
}

__attribute__((noreturn, noinline)) void LandAfterFault() {
    __builtin_longjmp(activeGuard->jump, 1);
}

LONG CALLBACK OnException(PEXCEPTION_POINTERS info) {
    Guard* guard = activeGuard;
    if (guard == nullptr || guard->thread != GetCurrentThreadId()) return EXCEPTION_CONTINUE_SEARCH;
    DWORD code = info->ExceptionRecord->ExceptionCode;
    if (!IsProcessorFault(code)) return EXCEPTION_CONTINUE_SEARCH;
    guard->code = code;
    info->ContextRecord->Eip = reinterpret_cast<DWORD>(&LandAfterFault);
    return EXCEPTION_CONTINUE_EXECUTION;
}

__attribute__((noinline)) bool RunUnderJump(Guard* guard, void (*body)(void*), void* context) {
    if (__builtin_setjmp(guard->jump) != 0) return false;
    body(context);
    return true;
}

void Leave(Guard* guard) {
    activeGuard = guard->outer;
}

}  // namespace

uint32_t PlatformRunGuarded(void (*body)(void*), void* context) {
    Guard guard{};
    guard.thread = GetCurrentThreadId();
    guard.outer = activeGuard;
    if (handler == nullptr) handler = AddVectoredExceptionHandler(1, OnException);
    activeGuard = &guard;
    bool finished;
    try {
        finished = RunUnderJump(&guard, body, context);
    } catch (...) {
        Leave(&guard);
        throw;
    }
    Leave(&guard);
    return finished ? 0 : guard.code;
}

void PlatformUnload() {
    if (handler == nullptr) return;
    RemoveVectoredExceptionHandler(handler);
    handler = nullptr;
}

}  // namespace vt
