// The module's resources on Linux: the string table and dialog templates of
// resources/ compiled in, in language 0 and language 25. The string table is
// laid out in the platform's own format (blocks of sixteen length-prefixed
// UTF-16 entries), so that the core reads it exactly as on Windows.
//
// Which resources a language gets: its own when stored, else those of its
// primary language with sublanguage 0, else those of language 0, as the
// Windows resource lookup does. Every language thus finds a table.
#include "platform/platform.h"
#include "platform/posix/templates.h"

#include <cstring>
#include <string>

namespace vt {
namespace {

struct StringRow {
    uint16_t id;
    const char16_t* english;
    const char16_t* russian;
};

// u"" in front makes each literal of the table UTF-16.
constexpr StringRow kStrings[] = {
#define VT_STRING(id, english, russian) {id, u"" english, u"" russian},
#include "strings.inc"
#undef VT_STRING
};

const uint16_t kStoredLanguages[] = {0, 25};
// The blocks of sixteen ids that the table reaches.
constexpr uint16_t BlockCount() {
    uint16_t highest = 0;
    for (const StringRow& row : kStrings)
        if (row.id > highest) highest = row.id;
    return static_cast<uint16_t>(highest / 16 + 1);
}
constexpr uint16_t kBlockCount = BlockCount();

// Enough units for any block: its sixteen lengths and every text of the
// table in its longer language.
constexpr uint32_t BlockCapacity() {
    uint32_t units = 16;
    for (const StringRow& row : kStrings) {
        const uint32_t english = static_cast<uint32_t>(std::char_traits<char16_t>::length(row.english));
        const uint32_t russian = static_cast<uint32_t>(std::char_traits<char16_t>::length(row.russian));
        units += english > russian ? english : russian;
    }
    return units;
}

// The blocks, laid out once in static storage: loading a string never
// needs memory, so it works even when the heap is exhausted.
struct StringBlock {
    uint16_t units[BlockCapacity()];
    uint32_t size;
};

// blocks[language index][block - 1]
StringBlock blocks[2][kBlockCount];
bool blocksLaidOut = false;

void LayOutBlocks() {
    for (int language = 0; language < 2; ++language) {
        for (uint16_t block = 0; block < kBlockCount; ++block) {
            StringBlock& out = blocks[language][block];
            out.size = 0;
            for (uint16_t position = 0; position < 16; ++position) {
                uint16_t id = static_cast<uint16_t>(block * 16 + position);
                const char16_t* text = u"";
                for (const StringRow& row : kStrings)
                    if (row.id == id) text = language == 0 ? row.english : row.russian;
                size_t n = std::char_traits<char16_t>::length(text);
                out.units[out.size++] = static_cast<uint16_t>(n);
                for (size_t i = 0; i < n; ++i) out.units[out.size++] = static_cast<uint16_t>(text[i]);
            }
        }
    }
    blocksLaidOut = true;
}

// Index into kStoredLanguages of the resources `language` gets.
int StoredLanguageFor(uint16_t language) {
    uint16_t candidates[] = {language, static_cast<uint16_t>(language & 0x3FF), 0};
    for (uint16_t candidate : candidates) {
        for (int i = 0; i < 2; ++i)
            if (kStoredLanguages[i] == candidate) return i;
    }
    return 0;
}

#define VT_DIALOG(id, x, y, w, h, style, caption, size, font) \
    {                                                         \
        id, x, y, w, h, style, caption, size, font, {
#define VT_CONTROL(text, id, cls, style, x, y, w, h) {text, id, cls, style, x, y, w, h},
#define VT_DIALOG_END \
    }                 \
    }                 \
    ,
const PosixDialog kDialogs[] = {
#include "dialogs.inc"
};
#undef VT_DIALOG
#undef VT_CONTROL
#undef VT_DIALOG_END

const PosixDialog* FindDialog(uint16_t id) {
    for (const PosixDialog& dialog : kDialogs)
        if (dialog.id == id) return &dialog;
    return nullptr;
}

// Appends the UTF-8 form of `length` UTF-16 units; false when it would pass
// `room` bytes.
bool ToUtf8(const uint16_t* text, uint32_t length, char* buffer, uint32_t room, uint32_t* produced) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        uint8_t bytes[4];
        uint32_t n;
        if (c < 0x80) {
            bytes[0] = static_cast<uint8_t>(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<uint8_t>(0xC0 | c >> 6);
            bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<uint8_t>(0xE0 | c >> 12);
            bytes[1] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<uint8_t>(0xF0 | c >> 18);
            bytes[1] = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
            bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            n = 4;
        }
        if (n > room - out || out + n < out) return false;
        std::memcpy(buffer + out, bytes, n);
        out += n;
    }
    *produced = out;
    return true;
}

}  // namespace

uint32_t ControlCount(const PosixDialog& dialog) {
    uint32_t n = 0;
    while (n < kMaxPosixControls && dialog.controls[n].className != nullptr) ++n;
    return n;
}

ResourceState PlatformFindStringBlock(void*, uint16_t block, uint16_t language, const uint16_t** data,
                                      uint32_t* units) {
    if (block < 1 || block > kBlockCount) return kResourceMissing;
    if (!blocksLaidOut) LayOutBlocks();
    const StringBlock& found = blocks[StoredLanguageFor(language)][block - 1];
    *data = found.units;
    *units = found.size;
    return kResourceFound;
}

int32_t PlatformLoadString(void*, uint16_t id, char* buffer, int32_t size) {
    // The ordinary loading takes language 0 and, as the platform's does,
    // cuts a text too long for the buffer.
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    for (const StringRow& row : kStrings) {
        if (row.id != id) continue;
        uint16_t units[BlockCapacity()];
        uint32_t length = 0;
        for (const char16_t* c = row.english; *c != 0 && length < BlockCapacity(); ++c) units[length++] = *c;
        uint32_t produced = 0;
        while (!ToUtf8(units, length, buffer, static_cast<uint32_t>(size - 1), &produced)) --length;
        buffer[produced] = '\0';
        return static_cast<int32_t>(produced);
    }
    return 0;
}

uint32_t PlatformToAnsi(const uint16_t* text, uint32_t length, char* buffer, uint32_t room) {
    uint32_t produced = 0;
    if (length == 0 || !ToUtf8(text, length, buffer, room, &produced)) return 0;
    return produced;
}

ResourceState PlatformFindDialog(void*, uint16_t id, uint16_t, const void** dialog) {
    // The templates are the same in both languages.
    const PosixDialog* found = FindDialog(id);
    if (found == nullptr) return kResourceMissing;
    *dialog = found;
    return kResourceFound;
}

intptr_t PlatformRunDialogById(void* instance, uint16_t id, VtWindow parent, DialogProcedure procedure,
                               intptr_t param) {
    const PosixDialog* found = FindDialog(id);
    if (found == nullptr) return -1;
    return PlatformRunDialog(instance, found, parent, procedure, param);
}

}  // namespace vt
