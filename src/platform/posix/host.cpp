// The host program, its INI file and the system language, on Linux.
//
// The INI reader follows the platform's profile rules as far as the filter
// needs them: "[section]" lines open a section, "key=value" lines inside it
// give values, names compare without regard to case, blanks around names
// and values do not count, lines starting with ';' are comments. The first
// matching section and key win. A value's integer is its leading number
// (optional sign, 0x/0o/0b prefixes as the platform accepts them); an empty
// or missing value gives the caller's fallback.
#include "platform/platform.h"
#include "platform/posix/posix_test.h"
#include "vantorel_posix.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vt {
namespace {

// Set by tests only, between exports; read without copying, so that no
// export takes memory from the heap here.
std::string hostPathOverride;
bool hostPathOverridden = false;
// VtSetExtendedDecoding's choice: 1 on, 0 off, -1 none.
int32_t decodingChoice = -1;

// A run of characters: a name, a value, a line.
struct Span {
    const char* text;
    size_t size;
};

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

Span Trim(Span s) {
    while (s.size > 0 && IsBlank(s.text[0])) {
        ++s.text;
        --s.size;
    }
    while (s.size > 0 && IsBlank(s.text[s.size - 1])) --s.size;
    return s;
}

bool SameName(Span a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a.text[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

const char* Find(Span s, char c) {
    return static_cast<const char*>(std::memchr(s.text, c, s.size));
}

// The leading integer of a value, wrapping as a 32-bit number.
uint32_t LeadingInteger(Span value) {
    size_t i = 0;
    while (i < value.size && IsBlank(value.text[i])) ++i;
    bool negative = false;
    if (i < value.size && (value.text[i] == '+' || value.text[i] == '-')) negative = value.text[i++] == '-';
    uint32_t base = 10;
    if (i + 1 < value.size && value.text[i] == '0') {
        char p = static_cast<char>(std::tolower(static_cast<unsigned char>(value.text[i + 1])));
        if (p == 'x') base = 16;
        if (p == 'o') base = 8;
        if (p == 'b') base = 2;
        if (base != 10) i += 2;
    }
    uint32_t result = 0;
    for (; i < value.size; ++i) {
        int c = std::tolower(static_cast<unsigned char>(value.text[i]));
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'z') digit = static_cast<uint32_t>(c - 'a' + 10);
        else break;
        if (digit >= base) break;
        result = result * base + digit;
    }
    return negative ? 0u - result : result;
}

// Reads a file line by line through a fixed buffer; a line longer than the
// buffer is cut to it (the rest of that line is skipped).
class LineReader {
public:
    explicit LineReader(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~LineReader() {
        if (fd_ >= 0) close(fd_);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    bool opened() const { return fd_ >= 0; }

    // The next line without its end; false at the end of the file.
    bool Next(Span* line) {
        size_t length = 0;
        bool any = false;
        for (;;) {
            int c = Get();
            if (c < 0) break;
            any = true;
            if (c == '\n' || c == '\r') break;
            if (length < sizeof line_) line_[length++] = static_cast<char>(c);
        }
        *line = {line_, length};
        return any;
    }

private:
    int Get() {
        if (next_ == filled_) {
            ssize_t got = fd_ >= 0 ? read(fd_, buffer_, sizeof buffer_) : -1;
            if (got < 0 && errno == EINTR) return Get();
            if (got <= 0) return -1;
            filled_ = static_cast<size_t>(got);
            next_ = 0;
        }
        return static_cast<unsigned char>(buffer_[next_++]);
    }

    int fd_;
    char buffer_[4096];
    size_t next_ = 0, filled_ = 0;
    char line_[1024];
};

// Windows primary language identifiers of the ISO 639-1 codes a locale
// name may start with.
struct LanguageCode {
    char code[3];
    uint16_t primary;
};
const LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
    {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10},
    {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20},
    {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29},
    {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37}, {"hi", 0x39},
    {"kk", 0x3F}, {"ga", 0x3C}, {"ms", 0x3E}, {"sw", 0x41}, {"uz", 0x43}, {"bn", 0x45},
};

enum : uint16_t { kSublanguageDefault = 1, kEnglishUnitedStates = 0x0409 };

}  // namespace

extern "C" VT_EXPORT void VtSetExtendedDecoding(int mode) {
    decodingChoice = mode > 0 ? 1 : mode == 0 ? 0 : -1;
}

void PosixSetHostProgramPath(const char* path) {
    hostPathOverridden = path != nullptr;
    hostPathOverride = path ? path : "";
}

uint32_t PlatformHostProgramPath(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    char link[4096];
    const char* path = link;
    size_t pathLength;
    if (hostPathOverridden) {
        path = hostPathOverride.c_str();
        pathLength = hostPathOverride.size();
    } else {
        ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
        if (n <= 0) {
            buffer[0] = '\0';
            return 0;
        }
        pathLength = static_cast<size_t>(n);
    }
    size_t length = pathLength < size - 1 ? pathLength : size - 1;
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

uint32_t PlatformProfileInt(const char* file, const char* section, const char* key, uint32_t fallback) {
    LineReader in(file);
    if (!in.opened()) return fallback;
    bool inSection = false;
    bool sectionSeen = false;
    Span line;
    while (in.Next(&line)) {
        Span text = Trim(line);
        if (text.size == 0 || text.text[0] == ';') continue;
        if (text.text[0] == '[') {
            if (sectionSeen && inSection) break;  // the first matching section only
            Span rest = {text.text + 1, text.size - 1};
            const char* close = Find(rest, ']');
            Span name = Trim({rest.text, close != nullptr ? static_cast<size_t>(close - rest.text) : rest.size});
            inSection = SameName(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        const char* equals = Find(text, '=');
        if (equals == nullptr) continue;
        if (!SameName(Trim({text.text, static_cast<size_t>(equals - text.text)}), key)) continue;
        const size_t before = static_cast<size_t>(equals - text.text) + 1;
        Span value = Trim({equals + 1, text.size - before});
        if (value.size >= 2 && value.text[0] == '"' && value.text[value.size - 1] == '"')
            value = {value.text + 1, value.size - 2};
        return value.size > 0 ? LeadingInteger(value) : fallback;
    }
    return fallback;
}

int32_t PlatformDecodingChoice() {
    return decodingChoice;
}

uint16_t PlatformSystemLanguage() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            name = value;
            break;
        }
    }
    if (name == nullptr) return kEnglishUnitedStates;
    char code[3] = {0, 0, 0};
    for (int i = 0; i < 2 && name[i] != '\0'; ++i)
        code[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    bool twoLetters = code[1] != 0 && !std::isalpha(static_cast<unsigned char>(name[2]));
    if (twoLetters) {
        for (const LanguageCode& language : kLanguages) {
            if (std::strcmp(language.code, code) == 0)
                return static_cast<uint16_t>(kSublanguageDefault << 10 | language.primary);
        }
    }
    return kEnglishUnitedStates;  // "C", "POSIX" and languages of no code of ours
}

}  // namespace vt
