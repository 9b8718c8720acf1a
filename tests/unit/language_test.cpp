// The language choice, the INI reader and string loading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/resources.h"
#include "host_scope.h"
#include "platform/platform.h"

namespace vt {
namespace {

using test::DecodingScope;
using test::kEnglishIni;
using test::kRussianIni;
using test::LanguageScope;

// Sets the locale variables for one test and puts them back.
class LocaleScope {
public:
    // A null argument removes the variable and an empty string sets it to empty. All three are
    // replaced each time, so the settings of the machine running the tests cannot reach the
    // result.
    LocaleScope(const char* all, const char* messages, const char* lang) {
        Save("LC_ALL", all);
        Save("LC_MESSAGES", messages);
        Save("LANG", lang);
    }
    ~LocaleScope() {
        // The flag tells a variable that was unset from one that was set but empty; without it
        // both would come back as empty.
        for (auto& [name, value, had] : saved_) {
            if (had) setenv(name.c_str(), value.c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    void Save(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may stop being valid once the environment changes.
        saved_.push_back({name, old ? old : "", old != nullptr});
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::vector<Saved> saved_;
};

// The expected id is SUBLANGUAGE * 1024 + LANGUAGE, a part not given counting as 0: 9 and 1 make
// 1033, and a sublanguage of 2 alone makes 2048. Values are cut to 16 bits, so 70000 becomes 4464.
TEST(Language, ChosenFromTheIniBesideTheHostProgram) {
    struct Case {
        const char* ini;
        uint16_t id;
    } cases[] = {
        {"[FORCELANGUAGE]\nLANGUAGE=25\n", 25},
        {"[FORCELANGUAGE]\nSUBLANGUAGE=1\n", 1024},
        {"[FORCELANGUAGE]\nLANGUAGE=9\nSUBLANGUAGE=1\n", 1033},
        {"[forcelanguage]\r\n  language = 25 \r\n", 25},  // names without case, blanks
        {"[FORCELANGUAGE]\nLANGUAGE=25 Russian\n", 25},   // the leading integer
        {"[FORCELANGUAGE]\nLANGUAGE=0x19\n", 25},
        {"[FORCELANGUAGE]\nLANGUAGE=-1\nSUBLANGUAGE=1\n", 1024},  // 65535 in 16 bits: not given
        {"[FORCELANGUAGE]\nLANGUAGE=70000\n", 70000 & 0xFFFF},
        {"[OTHER]\nLANGUAGE=25\n[FORCELANGUAGE]\nSUBLANGUAGE=2\n", 2048},
        {"; LANGUAGE=25\n[FORCELANGUAGE]\n;LANGUAGE=25\nLANGUAGE=7\n", 7},
        {"[FORCELANGUAGE]\nLANGUAGE=7\nLANGUAGE=25\n", 7},  // the first key wins
    };
    for (const Case& c : cases) {
        // The choice is made once per load, so each case needs a scope of its own for its file to
        // be read.
        LanguageScope scope(c.ini);
        EXPECT_EQ(GetLanguageId(), c.id) << c.ini;
    }
}

TEST(Language, WithoutSettingsTheSystemLanguage) {
    // With the two stronger variables unset, LANG decides and gives 0x0419, which is 1049. That
    // differs from the 25 in the [OTHER] section, so a reader that ignored section names would be
    // noticed.
    LocaleScope locale(nullptr, nullptr, "ru_RU.UTF-8");
    const char* inis[] = {nullptr,
                          "",
                          "[FORCELANGUAGE]\n",
                          "[OTHER]\nLANGUAGE=25\n",
                          "[FORCELANGUAGE]\nLANGUAGE=\n",  // an empty value is no value
                          "[FORCELANGUAGE]\nLANGUAGE=65535\nSUBLANGUAGE=65535\n"};
    for (const char* ini : inis) {
        LanguageScope scope(ini);
        EXPECT_EQ(GetLanguageId(), 0x0419) << (ini ? ini : "no file");
    }
}

TEST(Language, ChosenOncePerLoad) {
    LanguageScope scope(kRussianIni);
    EXPECT_EQ(GetLanguageId(), 25);
    // The rewritten file must have no effect: both the id and the text loaded afterwards still
    // follow the first reading.
    scope.WriteIni("[FORCELANGUAGE]\nLANGUAGE=0\n");
    EXPECT_EQ(GetLanguageId(), 25);
    char text[40];
    EXPECT_GT(LoadLocalString(moduleInstance, 1, text, sizeof text), 0);
    EXPECT_STREQ(text, "Файлы TIFF");
}

// The number read must be exactly 1: 2 and -1 leave the switch off, unlike the host's call in the
// next test, where any positive value will do.
TEST(DecodingSwitch, OnlyExtendedOneInTheIniTurnsItOn) {
    struct Case {
        const char* ini;
        bool extended;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"[DECODING]\nEXTENDED=1\n", true},
        {"[decoding]\r\n extended = 1 \r\n", true},  // names without case, blanks
        {"[DECODING]\nEXTENDED=1 yes\n", true},      // the leading integer
        {"[DECODING]\nEXTENDED=0\n", false},
        {"[DECODING]\nEXTENDED=2\n", false},
        {"[DECODING]\nEXTENDED=-1\n", false},
        {"[DECODING]\nEXTENDED=yes\n", false},
        {"[DECODING]\nEXTENDED=\n", false},
        {"[FORCELANGUAGE]\nEXTENDED=1\n", false},  // another section's key
        {"[FORCELANGUAGE]\nLANGUAGE=25\n[DECODING]\nEXTENDED=1\n", true},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.ini);
        EXPECT_EQ(ExtendedDecoding(), c.extended) << (c.ini ? c.ini : "no file");
    }
}

TEST(DecodingSwitch, ReadOncePerLoadAndOverriddenByTheHost) {
    LanguageScope scope("[DECODING]\nEXTENDED=1\n");
    EXPECT_TRUE(ExtendedDecoding());
    // The file now says 0 while the remembered value is still 1. This difference lets the checks
    // below tell the remembered choice from a new reading.
    scope.WriteIni("[DECODING]\nEXTENDED=0\n");
    EXPECT_TRUE(ExtendedDecoding());  // the file is read once
    {
        DecodingScope off(false);
        EXPECT_FALSE(ExtendedDecoding());
        VtSetExtendedDecoding(7);  // any positive value turns it on
        EXPECT_TRUE(ExtendedDecoding());
    }
    EXPECT_TRUE(ExtendedDecoding());  // the file's choice again
    DecodingScope on(true);
    // Drops what was remembered from the file, so a new reading would find 0. The host's choice
    // made by the scope above is kept apart from it and survives.
    ForgetLanguageChoice();
    EXPECT_TRUE(ExtendedDecoding());  // the host's choice stands over the file's 0
}

// The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES, LANG.
// The language code alone counts, so ru_UA gives the same id as ru_RU, but it must match as a
// whole: "rux" is not "ru" and falls back to 0x0409, as do C, POSIX and no setting.
TEST(Language, SystemLanguageFromTheLocale) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        uint16_t id;
    } cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", 0x0419},
        {nullptr, nullptr, "ru", 0x0419},
        {nullptr, "ru_UA.KOI8-U", "de_DE.UTF-8", 0x0419},       // LC_MESSAGES before LANG
        {"de_DE.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", 0x0407},  // LC_ALL first
        {"", "", "fr_FR", 0x040C},                              // empty variables do not count
        {nullptr, nullptr, "en_GB.UTF-8", 0x0409},
        {nullptr, nullptr, "C.UTF-8", 0x0409},
        {nullptr, nullptr, "POSIX", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
        {nullptr, nullptr, "rux", 0x0409},
    };
    for (const Case& c : cases) {
        LocaleScope locale(c.all, c.messages, c.lang);
        EXPECT_EQ(PlatformSystemLanguage(), c.id) << (c.lang ? c.lang : "-");
    }
}

// The fallback 7 occurs nowhere in the file, so it can be told from a value that was read. A
// present value without digits is 0, not the fallback, while an empty one counts as absent.
// Section and key match in either case.
TEST(Language, ProfileIntegerFallsBackWhenAbsent) {
    LanguageScope scope("[S]\nA=12\nB=\nC=x\n");
    std::string ini = scope.IniPath();
    EXPECT_EQ(PlatformProfileInt(ini.c_str(), "s", "a", 7), 12u);
    EXPECT_EQ(PlatformProfileInt(ini.c_str(), "S", "B", 7), 7u);              // empty value
    EXPECT_EQ(PlatformProfileInt(ini.c_str(), "S", "C", 7), 0u);              // a value without digits
    EXPECT_EQ(PlatformProfileInt(ini.c_str(), "S", "D", 7), 7u);              // no key
    EXPECT_EQ(PlatformProfileInt(ini.c_str(), "T", "A", 7), 7u);              // no section
    EXPECT_EQ(PlatformProfileInt((ini + ".none").c_str(), "S", "A", 7), 7u);  // no file
}

// Each string in each language, as the host receives it (UTF-8 here).
struct StringCase {
    uint16_t id;
    const char* english;
    const char* russian;
};
// Texts are compared byte for byte, so a change of wording in the resources has to be made here
// too. Ids 0 and 63 stand for strings that do not exist: they must arrive empty with a length of
// 0.
const StringCase kStrings[] = {
    {1, "TIFF Files", "Файлы TIFF"},
    {3, "TIFF Import Filter", "Модуль чтения TIFF"},
    {4, "About Vantorel", "About Vantorel"},
    {11, "UNKNOWN", "Неизвестно"},
    {12, "TIFF", "TIFF"},
    {15, "Invalid Image Directory Structure", "Некорректная структура заголовка TIFF"},
    {16, "Unsupported BitsPerSample / SamplesPerPixel combination",
     "Неподдерживаемая комбинация BitsPerSample / SamplesPerPixel"},
    {22, "Bad or Missing TIFF Tag %s", "Плохой или испорченный TIFF Tag %s"},
    {27, "JPEG-in-TIFF not yet implemented", "JPEG-в-TIFF еще не поддерживается, извените."},
    {30, "Different BitsPerSample unsupported", "Различные BitsPerSample неподдерживаются"},
    {31, "Deflate", "Deflate"},
    {32, "Deflate Decompressor Error", "Ошибка Deflate компрессии"},
    {0, "", ""},
    {63, "", ""},
};

TEST(Language, StringsInBothLanguages) {
    for (int russian = 0; russian < 2; ++russian) {
        LanguageScope scope(russian ? kRussianIni : kEnglishIni);
        for (const StringCase& c : kStrings) {
            char text[128];
            // The buffer is filled with a letter so that the terminator has to come from the call
            // itself. In a zeroed buffer, a call that wrote nothing would pass for the empty
            // strings.
            std::memset(text, 'x', sizeof text);
            const char* want = russian ? c.russian : c.english;
            // The length returned is in bytes and leaves out the terminator: "Файлы TIFF" has 10
            // characters but gives 15, as each of its five Cyrillic letters takes two bytes.
            EXPECT_EQ(LoadLocalString(moduleInstance, c.id, text, sizeof text), static_cast<int32_t>(strlen(want)));
            EXPECT_STREQ(text, want) << c.id;
        }
    }
}

// The first case has the id 1 * 1024 + 25 = 1049 and still gets the Russian text of its primary
// language 25. Language 7 has no texts of its own and gets the English ones.
TEST(Language, LanguagesWithoutResourcesGetThoseOfTheirPrimaryOrLanguage0) {
    struct Case {
        const char* ini;
        const char* text;
    } cases[] = {
        {"[FORCELANGUAGE]\nLANGUAGE=25\nSUBLANGUAGE=1\n", "Файлы TIFF"},  // 1049
        {"[FORCELANGUAGE]\nLANGUAGE=9\nSUBLANGUAGE=1\n", "TIFF Files"},
        {"[FORCELANGUAGE]\nLANGUAGE=7\n", "TIFF Files"},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.ini);
        char text[40];
        LoadLocalString(moduleInstance, 1, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.ini;
    }
}

// The size counts the terminator, and a string that lacks even one byte is not shortened but
// replaced by an empty one with length 0. So 71 bytes of text need 72, and "LZW" needs 4.
TEST(Language, StringsThatDoNotFitArriveEmpty) {
    const char* longest = "Width and Height are not integer multiplies of YCbCrSubSampling factors";
    // The sizes 72 and 71 in the table rest on this length; if the text changes, this check fails
    // first and points to them.
    ASSERT_EQ(strlen(longest), 71u);
    struct Case {
        const char* ini;
        uint16_t id;
        int32_t size;
        const char* text;
    } cases[] = {
        {kEnglishIni, 21, 72, longest},
        {kEnglishIni, 21, 71, ""},
        {kRussianIni, 21, 72, longest},
        {kRussianIni, 21, 71, ""},
        {kEnglishIni, 8, 4, "LZW"},
        {kEnglishIni, 8, 3, ""},
        {kEnglishIni, 8, 1, ""},
        // Russian in UTF-8: "Неизвестно" is 10 letters, 20 bytes.
        {kRussianIni, 11, 21, "Неизвестно"},
        {kRussianIni, 11, 20, ""},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.ini);
        char text[128];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(LoadLocalString(moduleInstance, c.id, text, c.size), static_cast<int32_t>(strlen(c.text)));
        EXPECT_STREQ(text, c.text) << c.id << " in " << c.size;
        // The sizes in the table are all below 128, so this byte lies inside the array, just past
        // the part the call was given, and must still hold the fill letter.
        EXPECT_EQ(text[c.size], 'x');  // nothing written behind the buffer
    }
}

}  // namespace
}  // namespace vt
