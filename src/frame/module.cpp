// The module's entry point: DllMain records the instance the platform
// knows the module by (moduleInstance, base/resources.h), and lets the
// platform layer clean up as the module is unloaded.
#include "base/resources.h"
#include "platform/platform.h"

#if defined(_WIN32)
// The platform's entry callback: remember the instance on every call,
// whatever the reason, and always accept. Reason 0 is the process
// detaching the module (FreeLibrary, or the process ending): the fault
// trap's handler must not outlive the code it points into.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    (void)reserved;
    vt::moduleInstance = instance;
    if (reason == 0) vt::PlatformUnload();
    return 1;
}
#endif
