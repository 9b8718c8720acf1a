#include "json.h"

#include <cstdint>
#include <cstdio>

namespace cli {
namespace {

// The length of the UTF-8 sequence that starts at text[i], or 0 when the
// bytes there are not one well-formed sequence.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t n;
    uint32_t min;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else return 0;
    if (i + n > text.size()) return 0;
    // The shift leaves the lead byte's payload bits: for n = 2 the mask is 0x1F, so C3 A9 gives 3,
    // then 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms and surrogates: E0 80 80 decodes to 0, below its min of 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

// Returns the index after what it consumed; i must be below text.size(). A malformed byte advances
// by one, so the next byte is tried as a fresh start.
size_t JsonCharacter(const std::string& text, size_t i, std::string* out) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
        *out += '\\';
        *out += static_cast<char>(c);
    } else if (c == '\n') {
        *out += "\\n";
    } else if (c == '\r') {
        *out += "\\r";
    } else if (c == '\t') {
        *out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        *out += buf;
    } else {
        const size_t n = Utf8Length(text, i);
        if (n == 0) {
            *out += "\\ufffd";
        } else {
            out->append(text, i, n);
            return i + n;
        }
    }
    return i + 1;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) i = JsonCharacter(text, i, &out);
    out += '"';
    return out;
}

std::string JsonError(int32_t code, const std::string& message) {
    return "{\"code\": " + std::to_string(code) + ", \"message\": " + JsonString(message) + "}";
}

std::string JsonErrorWithoutCode(const std::string& message) {
    return "{\"code\": null, \"message\": " + JsonString(message) + "}";
}

// The caller appends further fields and the closing brace.
std::string JsonFileObject(const std::string& file) {
    return "{\"schema\": " + std::to_string(kJsonSchema) + ", \"file\": " + JsonString(file);
}

}  // namespace cli
