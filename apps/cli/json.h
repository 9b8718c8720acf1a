// Just enough JSON for the tool's --json output: quoted strings. The
// filter's texts are bytes in the platform's code page; bytes that do not
// form UTF-8 are written as U+FFFD so that the output is always valid JSON.
#pragma once

#include <string>

namespace cli {

std::string JsonString(const std::string& text);

}  // namespace cli
