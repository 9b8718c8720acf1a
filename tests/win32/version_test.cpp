// The version resource of vantorel.dll, read back the way Explorer and
// installers read it (GetFileVersionInfo, VerQueryValue), run under Wine:
// the fixed part holds the project version, and the English (0409) and
// Russian (0419, code page 1251) string blocks hold it too, beside the
// product name and a description equal to string 3 of the same language.
//
//   version_test VANTOREL.DLL VERSION
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts failed checks so that one run reports them all; main turns a nonzero count into exit
// status 1.
int failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// Each byte becomes one wide character with no code page conversion, so this suits ASCII text such
// as a version number.
std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// A missing value comes back as a marker that matches no expected text, so the check fails instead
// of reading a null pointer. For string values the length is in characters and may count the
// terminating null, hence the trimming.
std::wstring Query(std::vector<char>& data, const std::wstring& path) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), path.c_str(), &value, &length) || value == nullptr) return L"<missing>";
    std::wstring text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// String `id` of the string table in `language`, as stored.
std::wstring TableString(HMODULE dll, int id, WORD language) {
    // String resources are stored in blocks of 16 numbered from 1: string 3 is entry 3 of block 3
    // / 16 + 1 = 1.
    HRSRC found = FindResourceExW(dll, reinterpret_cast<LPCWSTR>(RT_STRING), MAKEINTRESOURCEW(id / 16 + 1), language);
    if (found == nullptr) return L"<no block>";
    const WCHAR* entry = static_cast<const WCHAR*>(LockResource(LoadResource(dll, found)));
    // An entry is a length word followed by that many characters, without a terminator, so each
    // step skips 1 + length words. String 3 is reached after skipping entries 0, 1 and 2.
    for (int i = 0; i < id % 16; ++i) entry += 1 + *entry;
    return std::wstring(entry + 1, *entry);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string version = argv[2];
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    Check(size > 0, "the DLL has a version resource");
    // Nothing below can be queried without data. Status 1 means a failed check, status 2 wrong
    // arguments.
    if (size == 0) return 1;
    std::vector<char> data(size);
    Check(GetFileVersionInfoA(argv[1], 0, size, data.data()) != 0, "the version resource reads");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    Check(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr &&
              fixed->dwSignature == 0xFEEF04BD,
          "the fixed part");
    if (fixed != nullptr) {
        char fileVersion[64], productVersion[64];
        // Each DWORD packs two 16-bit parts: 1.2.3 is 0x00010002 in MS and 0x00030000 in LS. The
        // low word of LS, the fourth part, is not compared.
        std::snprintf(fileVersion, sizeof fileVersion, "%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                      LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
        std::snprintf(productVersion, sizeof productVersion, "%u.%u.%u", HIWORD(fixed->dwProductVersionMS),
                      LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS));
        Check(fileVersion == version && productVersion == version, "file and product version " + version);
        Check(fixed->dwFileType == VFT_DLL && fixed->dwFileOS == VOS_NT_WINDOWS32, "a Win32 DLL");
    }

    // The translations a reader of the resource is offered.
    struct Translation {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    length = 0;
    VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length);
    // The length is tested first, so the array is read only when it holds exactly two entries, 8
    // bytes.
    Check(length == 2 * sizeof(Translation) && translations[0].language == 0x0409 && translations[0].codePage == 1200 &&
              translations[1].language == 0x0419 && translations[1].codePage == 1251,
          "translations English and Russian (1251)");

    // Mapped as data, the DLL gives access to its resources without running its code.
    HMODULE dll = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // The block name is language and code page in hex: 04B0 is 1200, 04E3 is 1251. The string
    // tables are looked up under other language ids, 0 and 0x0019.
    struct Block {
        const wchar_t* name;
        WORD tableLanguage;
        const char* what;
    } blocks[] = {{L"040904B0", MAKELANGID(0, 0), "English"}, {L"041904E3", MAKELANGID(25, 0), "Russian"}};
    for (const Block& block : blocks) {
        const std::wstring at = std::wstring(L"\\StringFileInfo\\") + block.name + L"\\";
        const std::string in = std::string(" in the ") + block.what + " block";
        Check(Query(data, at + L"FileVersion") == Widen(version), "FileVersion" + in);
        Check(Query(data, at + L"ProductVersion") == Widen(version), "ProductVersion" + in);
        Check(Query(data, at + L"ProductName") == L"Vantorel", "ProductName" + in);
        Check(Query(data, at + L"OriginalFilename") == L"vantorel.dll", "OriginalFilename" + in);
        const std::wstring description = Query(data, at + L"FileDescription");
        Check(dll != nullptr && description == TableString(dll, 3, block.tableLanguage),
              "FileDescription is string 3" + in);
    }
    // The literal text catches a description and string 3 that are garbled alike, which the
    // comparison in the loop would accept.
    Check(Query(data, L"\\StringFileInfo\\041904E3\\FileDescription") ==
              L"\u041C\u043E\u0434\u0443\u043B\u044C \u0447\u0442\u0435\u043D\u0438\u044F TIFF",
          "the Russian description in Cyrillic");
    return failures == 0 ? 0 : 1;
}
