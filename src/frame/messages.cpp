#include "frame/messages.h"

#include <cstring>

#include "base/failure.h"
#include "base/resources.h"
#include "base/text.h"
#include "tiff/tagnames.h"

namespace vt {
namespace {

enum : int32_t { kFirstCode = RE_UNKNOWN, kLastCode = RE_FAR_POSITION };

// String ids of codes 16 to 36 (34 and 35 not in use: the unknown error's).
const uint16_t kMessageIds[kLastCode - kFirstCode + 1] = {
    13,  // 16 RE_UNKNOWN
    14,  // 17 RE_EOF
    15,  // 18 RE_BAD_DIRECTORY
    30,  // 19 RE_MIXED_BITS
    16,  // 20 RE_BAD_BITS_SAMPLES
    17,  // 21 RE_EXTRA_SAMPLES_BITS
    18,  // 22 RE_CCITT_NOT_BILEVEL
    19,  // 23 RE_LSB_FILL_ORDER
    20,  // 24 RE_CCITT_2D
    21,  // 25 RE_YCBCR_SUBSAMPLING
    22,  // 26 RE_BAD_TAG
    23,  // 27 RE_BAD_TAG_VALUE
    26,  // 28 RE_PACKBITS
    24,  // 29 RE_BAD_LZW_CODE
    25,  // 30 RE_BAD_CCITT_CODE
    27,  // 31 RE_JPEG
    28,  // 32 RE_LAB
    29,  // 33 RE_CMYK
    13,  // 34
    40,  // 35 RE_JPEG_DATA
    45,  // 36 RE_FAR_POSITION
};

enum : int32_t { kMessageSize = 128 };

}  // namespace

int32_t FormatErrorMessage(int32_t code, const char* fileName, char* text) {
    if (code < kFirstCode || code > kLastCode) code = kFirstCode;
    char message[kMessageSize];
    LoadLocalString(moduleInstance, kMessageIds[code - kFirstCode], message, kMessageSize);

    uint32_t length;
    if (code == RE_BAD_TAG || code == RE_BAD_TAG_VALUE) {
        // The message is a format for the tag's name and its value twice.
        // A tag without a name (none has failed yet) shows its number.
        FormatBuffer number;
        const TagName* row = FindTagName(lastTag);
        const char* name = row != nullptr ? row->name : (FormatText(&number, "#%u", unsigned{lastTag}), number.text);
        FormatBuffer filled;
        length = static_cast<uint32_t>(FormatText(&filled, message, name, unsigned{lastValue}, unsigned{lastValue}));
        std::memcpy(text, filled.text, length);
    } else {
        length = static_cast<uint32_t>(std::strlen(message));
        std::memcpy(text, message, length);
    }
    text[length++] = '\r';
    size_t nameLength = fileName != nullptr ? std::strlen(fileName) : 0;
    if (nameLength > 0) std::memcpy(text + length, fileName, nameLength);
    length += static_cast<uint32_t>(nameLength);
    text[length] = '\0';
    return static_cast<int32_t>(length);
}

}  // namespace vt
