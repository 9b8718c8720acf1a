// The formatter of the Linux build, with the directives and limits of the
// Windows one the filter was written for: %s, %c, %d, %i, %u, %x, %X and %%,
// the flags '-' (left-justify) and '0' (pad with zeros), a decimal width,
// and the size prefixes l and h, which change nothing: integer arguments
// are 32 bits. At most kFormatLimit - 1 characters are written.
#include "platform/platform.h"

#include <cstring>

namespace vt {
namespace {

struct Output {
    char* out;
    uint32_t length = 0;
    bool Put(char c) {
        if (length + 1 >= kFormatLimit) return false;
        out[length++] = c;
        return true;
    }
};

// Writes `text` padded to `width` as the flags say; false when the limit
// was reached.
bool Field(Output& o, const char* text, uint32_t length, uint32_t width, bool left, char pad, bool negative) {
    uint32_t shown = length + (negative ? 1 : 0);
    uint32_t fill = width > shown ? width - shown : 0;
    if (!left && pad == ' ')
        for (; fill > 0; --fill)
            if (!o.Put(' ')) return false;
    if (negative && !o.Put('-')) return false;
    if (!left && pad == '0')
        for (; fill > 0; --fill)
            if (!o.Put('0')) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (!o.Put(text[i])) return false;
    for (; fill > 0; --fill)
        if (!o.Put(' ')) return false;
    return true;
}

uint32_t Digits(uint32_t value, uint32_t base, bool upper, char* out) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[16];
    uint32_t n = 0;
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    for (uint32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

int32_t PlatformFormat(char* out, const char* format, va_list args) {
    Output o{out};
    bool room = true;
    for (const char* p = format; room && *p != '\0'; ++p) {
        if (*p != '%') {
            room = o.Put(*p);
            continue;
        }
        const char* start = p++;
        bool left = false;
        char pad = ' ';
        for (; *p == '-' || *p == '0'; ++p) {
            if (*p == '-') left = true;
            else pad = '0';
        }
        if (left) pad = ' ';
        uint32_t width = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            if (width < kFormatLimit) width = width * 10 + static_cast<uint32_t>(*p - '0');
        while (*p == 'l' || *p == 'h') ++p;
        char digits[16];
        switch (*p) {
            case 's': {
                const char* text = va_arg(args, const char*);
                if (text == nullptr) text = "(null)";
                room = Field(o, text, static_cast<uint32_t>(std::strlen(text)), width, left, ' ', false);
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                room = Field(o, &c, 1, width, left, ' ', false);
                break;
            }
            case 'd':
            case 'i': {
                int32_t value = static_cast<int32_t>(va_arg(args, unsigned int));
                uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
                uint32_t n = Digits(magnitude, 10, false, digits);
                room = Field(o, digits, n, width, left, pad, value < 0);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                uint32_t value = va_arg(args, unsigned int);
                uint32_t n = Digits(value, *p == 'u' ? 10 : 16, *p == 'X', digits);
                room = Field(o, digits, n, width, left, pad, false);
                break;
            }
            case '%': room = o.Put('%'); break;
            case '\0':
                --p;  // a lone '%' at the end prints as it stands
                room = o.Put('%');
                break;
            default:
                // Not a directive: shown as written.
                for (const char* q = start; room && q <= p; ++q) room = o.Put(*q);
                break;
        }
    }
    out[o.length] = '\0';
    return static_cast<int32_t>(o.length);
}

}  // namespace vt
