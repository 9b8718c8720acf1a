// The names of the tags the filter knows, for messages and the report.
#pragma once

#include <cstdint>

namespace vt {

struct TagName {
    uint32_t tag;  // compared in its low 16 bits
    const char* name;
};

extern const TagName kTagNames[];
extern const uint32_t kTagNameCount;

// The row whose tag equals `tag`, searched from the first row; nullptr
// when there is none.
const TagName* FindTagName(uint16_t tag);

}  // namespace vt
