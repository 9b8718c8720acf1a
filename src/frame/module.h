// The module's identity as the platform knows it.
#pragma once

namespace vt {

// The instance handle the platform gave DllMain; resources are found
// through it. Null on platforms without one.
extern void* moduleInstance;

}  // namespace vt
