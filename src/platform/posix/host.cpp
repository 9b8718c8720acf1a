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

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace vt {
namespace {

std::string hostPathOverride;
bool hostPathOverridden = false;

bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Trim(const std::string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    return s.substr(begin, end - begin);
}

// The leading integer of a value, wrapping as a 32-bit number.
uint32_t LeadingInteger(const std::string& value) {
    size_t i = 0;
    while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    uint32_t base = 10;
    if (i + 1 < value.size() && value[i] == '0') {
        char p = static_cast<char>(std::tolower(static_cast<unsigned char>(value[i + 1])));
        if (p == 'x') base = 16;
        if (p == 'o') base = 8;
        if (p == 'b') base = 2;
        if (base != 10) i += 2;
    }
    uint32_t result = 0;
    for (; i < value.size(); ++i) {
        int c = std::tolower(static_cast<unsigned char>(value[i]));
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'z') digit = static_cast<uint32_t>(c - 'a' + 10);
        else break;
        if (digit >= base) break;
        result = result * base + digit;
    }
    return negative ? 0u - result : result;
}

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

void PosixSetHostProgramPath(const char* path) {
    hostPathOverridden = path != nullptr;
    hostPathOverride = path ? path : "";
}

uint32_t PlatformHostProgramPath(char* buffer, uint32_t size) {
    if (size == 0) return 0;
    std::string path;
    if (hostPathOverridden) {
        path = hostPathOverride;
    } else {
        char link[4096];
        ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
        if (n <= 0) {
            buffer[0] = '\0';
            return 0;
        }
        path.assign(link, static_cast<size_t>(n));
    }
    size_t length = path.size() < size - 1 ? path.size() : size - 1;
    std::memcpy(buffer, path.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

uint32_t PlatformProfileInt(const char* file, const char* section, const char* key, uint32_t fallback) {
    FILE* in = std::fopen(file, "rb");
    if (in == nullptr) return fallback;
    bool inSection = false;
    bool sectionSeen = false;
    std::string line;
    uint32_t result = fallback;
    bool done = false;
    int c = 0;
    while (!done && c != EOF) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n' && c != '\r') line.push_back(static_cast<char>(c));
        std::string text = Trim(line);
        if (text.empty() || text[0] == ';') continue;
        if (text[0] == '[') {
            if (sectionSeen && inSection) break;  // the first matching section only
            size_t close = text.find(']');
            std::string name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = SameName(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        if (!SameName(Trim(text.substr(0, equals)), key)) continue;
        std::string value = Trim(text.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (!value.empty()) result = LeadingInteger(value);
        done = true;
    }
    std::fclose(in);
    return result;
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
