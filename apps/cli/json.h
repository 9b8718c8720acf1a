// Just enough JSON for the tool's --json output (docs/json.md describes
// every object). The filter's texts are bytes in the platform's code page;
// bytes that do not form UTF-8 are written as U+FFFD so that the output is
// always valid JSON.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The version of the objects' layout, carried by every object as "schema".
constexpr int kJsonSchema = 1;

std::string JsonString(const std::string& text);
// Appends the JSON form of the character that starts at text[i], without
// quotes; returns where the next one starts. For strings written piece by
// piece.
size_t JsonCharacter(const std::string& text, size_t i, std::string* out);

// The one shape of a failure: {"code": N, "message": "..."}, the code being
// the filter's, or null for a failure of the tool's own.
std::string JsonError(int32_t code, const std::string& message);
std::string JsonErrorWithoutCode(const std::string& message);

// The start of every top-level object: {"schema": 1, "file": "NAME"
std::string JsonFileObject(const std::string& file);

}  // namespace cli
