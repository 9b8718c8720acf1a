// The trap around the body of every trapped export: a failure raised at any
// depth, or a processor fault where the platform reports one, ends the body
// and becomes the export's return value. No exception leaves an export.
#pragma once

#include <cstdint>
#include <new>

#include "base/failure.h"
#include "platform/platform.h"

namespace vt {

template <typename Body>
int32_t RunTrapped(Body&& body) {
    try {
        uint32_t fault = PlatformRunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body);
        return static_cast<int32_t>(fault);
    } catch (const ReaderFailure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        // The filter takes its memory as blocks; should anything below
        // take it otherwise and find none, that is still no memory.
        return RE_NO_MEMORY;
    } catch (...) {
        return RE_UNKNOWN;
    }
}

}  // namespace vt
