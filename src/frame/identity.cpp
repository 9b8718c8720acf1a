/*
 * Fills the host's description record and shows the About box from the module's string resources,
 * found through moduleInstance, which must be set beforehand.
 */
#include "frame/identity.h"

#include "base/resources.h"
#include "platform/platform.h"

namespace vt {

enum : uint32_t { kFilterCode = 53 };

int32_t FillDllInfo(ConvDllInfo* info) {
    info->filterCode = kFilterCode;
    LoadLocalString(moduleInstance, 1, info->typeName, sizeof info->typeName);
    LoadLocalString(moduleInstance, 2, info->filePattern, sizeof info->filePattern);
    // The return value reflects this last load alone.
    return LoadLocalString(moduleInstance, 3, info->description, sizeof info->description);
}

int32_t ShowAbout(VtWindow owner) {
    char caption[40];
    char text[40];
    LoadLocalString(moduleInstance, 4, caption, sizeof caption);
    // The description string doubles as the box's text.
    LoadLocalString(moduleInstance, 3, text, sizeof text);
    return PlatformMessageBox(owner, text, caption, kBoxIconInformation);
}

}  // namespace vt
