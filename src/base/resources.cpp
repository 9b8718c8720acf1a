/*
 * Finds strings and dialogs by language and answers the extended-decoding switch. Both settings
 * come from an INI file whose path IniPath builds, and each is kept in file-level variables behind
 * its own flag, so later calls skip the file. The two loaders pass GetLanguageId to the platform's
 * lookup and fall back to its ordinary loading by id when that reports the resource missing.
 */
#include "base/resources.h"

#include <cstring>

#include "base/resources_test.h"

namespace vt {

void* moduleInstance = nullptr;

namespace {

bool languageChosen = false;
uint16_t languageId = 0;
bool decodingChosen = false;
bool extendedFromIni = false;

const char kIniName[] = "NORVALEX.INI";
const char kIniSection[] = "FORCELANGUAGE";
const char kDecodingSection[] = "DECODING";
enum : uint32_t { kHostPathSize = 256, kNotGiven = 65535 };
enum : uint32_t { kIniPathSize = kHostPathSize + sizeof kIniName };

// NORVALEX.INI in the host program's directory, into `file`.
void IniPath(char (&file)[kIniPathSize]) {
    uint32_t length = PlatformHostProgramPath(file, kHostPathSize);
    // Cut the name behind its last separator (behind the first character
    // when there is none), then name the INI file there.
    uint32_t cut = 0;
    if (length > 0) {
        // With C:\APP\HOST.EXE the length is 15, the scan stops at index 6 and the cut is 7, which
        // gives C:\APP\NORVALEX.INI.
        uint32_t i = length - 1;
        while (i > 0 && file[i] != '\\' && file[i] != '/') --i;
        cut = i + 1;
    }
    // The copied size includes the terminating zero, and kIniPathSize leaves room for it behind a
    // full-length host path.
    std::memcpy(file + cut, kIniName, sizeof kIniName);
}

uint16_t ChooseLanguage() {
    char file[kIniPathSize];
    IniPath(file);
    uint16_t language = static_cast<uint16_t>(PlatformProfileInt(file, kIniSection, "LANGUAGE", kNotGiven));
    uint16_t sublanguage = static_cast<uint16_t>(PlatformProfileInt(file, kIniSection, "SUBLANGUAGE", kNotGiven));
    // The system's language answers only when both keys are absent; a single key is enough to
    // override it, the other then counting as 0.
    if (language == kNotGiven && sublanguage == kNotGiven) return PlatformSystemLanguage();
    if (language == kNotGiven) language = 0;
    if (sublanguage == kNotGiven) sublanguage = 0;
    // The sublanguage sits above the low ten bits: LANGUAGE 7 with SUBLANGUAGE 1 gives 1024 + 7 =
    // 1031.
    return static_cast<uint16_t>(sublanguage << 10 | language);
}

}  // namespace

// Clearing the flags is enough, since both values are written again before they are next returned.
void ForgetLanguageChoice() {
    languageChosen = false;
    decodingChosen = false;
}

bool ExtendedDecoding() {
    const int32_t host = PlatformDecodingChoice();
    // Asked on every call and never stored; a negative answer means the host made no choice.
    if (host >= 0) return host != 0;
    if (!decodingChosen) {
        decodingChosen = true;
        char file[kIniPathSize];
        IniPath(file);
        // Only 1 turns it on: absent, 0 or any other value keeps the standard set.
        extendedFromIni = PlatformProfileInt(file, kDecodingSection, "EXTENDED", 0) == 1;
    }
    return extendedFromIni;
}

uint16_t GetLanguageId() {
    if (languageChosen) return languageId;
    languageChosen = true;
    languageId = ChooseLanguage();
    return languageId;
}

int32_t LoadLocalString(void* instance, uint16_t id, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    const uint16_t* block = nullptr;
    uint32_t units = 0;
    // Blocks are numbered from 1 with sixteen ids each: id 40 is entry 8 of block 3.
    ResourceState state = PlatformFindStringBlock(instance, static_cast<uint16_t>(id / 16 + 1), GetLanguageId(), &block,
                                                  &units);
    if (state == kResourceMissing) return PlatformLoadString(instance, id, buffer, size);
    if (state == kResourceUnloadable) return 0;

    // Sixteen entries, each a length n and n UTF-16 units; a block cut
    // short gives empty entries.
    uint32_t at = 0;
    for (uint32_t position = 0; position < id % 16u && at < units; ++position) at += 1u + block[at];
    uint32_t n = 0;
    if (at < units) {
        n = block[at];
        // A length that runs past the block is cut to the units left behind its length word.
        if (n > units - at - 1) n = units - at - 1;
    }
    // One byte of the buffer is held back for the terminating zero.
    uint32_t produced = PlatformToAnsi(block + at + 1, n, buffer, static_cast<uint32_t>(size - 1));
    buffer[produced] = '\0';
    return static_cast<int32_t>(produced);
}

intptr_t LocalDialogBox(void* instance, uint16_t id, VtWindow parent, DialogProcedure procedure, intptr_t param) {
    const void* dialog = nullptr;
    switch (PlatformFindDialog(instance, id, GetLanguageId(), &dialog)) {
        case kResourceMissing: return PlatformRunDialogById(instance, id, parent, procedure, param);
        case kResourceUnloadable: return -1;
        case kResourceFound: break;
    }
    return PlatformRunDialog(instance, dialog, parent, procedure, param);
}

}  // namespace vt
