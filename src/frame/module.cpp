// The module's entry point: DllMain records the instance the platform
// knows the module by (moduleInstance, base/resources.h).
#include "base/resources.h"

#if defined(_WIN32)
// The platform's entry callback: remember the instance on every call,
// whatever the reason, and always accept.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    (void)reason;
    (void)reserved;
    vt::moduleInstance = instance;
    return 1;
}
#endif
