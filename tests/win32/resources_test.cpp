// Tests of the resources inside vantorel.dll, run under Wine: the string
// tables are real blocks in language 0 and language 25, dialog 100 is there
// in both, and their contents are those of the tables in resources/.
//
//   resources_test VANTOREL.DLL
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int failures = 0;

// Carries the wanted language into OnLanguage through its LONG_PTR parameter and the answer back
// out; found starts false and is only ever raised.
struct Search {
    WORD language;
    bool found;
};

// Returning TRUE keeps the enumeration going after a match as well, which is harmless because
// later languages never clear found.
BOOL CALLBACK OnLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (language == search->language) search->found = true;
    return TRUE;
}

void Check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

// Entry `position` of a string-table block, as UTF-16.
std::wstring Entry(HMODULE dll, int block, WORD language, int position) {
    // Block n holds the sixteen ids from (n - 1) * 16 on, so string 31 is block 2, position 15,
    // and string 32 is block 3, position 0.
    HRSRC found = FindResourceExW(dll, reinterpret_cast<LPCWSTR>(RT_STRING), MAKEINTRESOURCEW(block), language);
    if (found == nullptr) return L"<missing>";
    const WCHAR* data = static_cast<const WCHAR*>(LockResource(LoadResource(dll, found)));
    // SizeofResource counts bytes, while the walk below counts 16-bit units.
    DWORD units = SizeofResource(dll, found) / 2;
    DWORD at = 0;
    // Each entry is a length word followed by that many units with no terminator, so "Deflate"
    // advances by 8 and an empty entry by 1.
    for (int i = 0; i < position && at < units; ++i) at += 1 + data[at];
    if (at >= units) return L"<short>";
    return std::wstring(data + at + 1, data[at]);
}

bool HasExactly(HMODULE dll, LPCSTR type, int name, WORD language) {
    // FindResourceEx may fall back to another language; the language list
    // of the resource tells what is really stored.
    Search search{language, false};
    // The return value is not needed: if the resource does not exist, the callback never runs and
    // found stays false.
    EnumResourceLanguagesA(dll, type, MAKEINTRESOURCEA(name), OnLanguage, reinterpret_cast<LONG_PTR>(&search));
    return search.found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Mapped as data, the DLL's own code does not run and its imports are not resolved, yet the
    // resource functions still accept the handle.
    HMODULE dll = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    Check(dll != nullptr, "the DLL loads as data");
    if (dll == nullptr) return 1;
    const WORD english = MAKELANGID(0, 0), russian = MAKELANGID(25, 0);
    for (WORD language : {english, russian}) {
        std::string in = language == english ? " in language 0" : " in language 25";
        Check(HasExactly(dll, RT_STRING, 1, language), "string block 1" + in);
        Check(HasExactly(dll, RT_STRING, 2, language), "string block 2" + in);
        Check(HasExactly(dll, RT_DIALOG, 100, language), "dialog 100" + in);
        Check(HasExactly(dll, RT_STRING, 3, language), "string block 3" + in);
        // A missing block would yield "<missing>", so only an entry that is present with length 0
        // passes.
        Check(Entry(dll, 1, language, 0).empty(), "id 0 empty" + in);
        Check(Entry(dll, 2, language, 15) == L"Deflate", "string 31" + in);
        Check(Entry(dll, 3, language, 0) == (language == english ? std::wstring(L"Deflate Decompressor Error")
                                                                 : std::wstring(L"\u041E\u0448\u0438\u0431\u043A\u0430 "
                                                                                L"Deflate \u043A\u043E\u043C\u043F"
                                                                                L"\u0440\u0435\u0441\u0441\u0438"
                                                                                L"\u0438")),
              "string 32" + in);
        Check(Entry(dll, 2, language, 5) == L"Width and Height are not integer multiplies of YCbCrSubSampling factors",
              "string 21" + in);
    }
    Check(Entry(dll, 1, english, 1) == L"TIFF Files", "string 1 in English");
    Check(Entry(dll, 1, russian, 1) == L"\u0424\u0430\u0439\u043B\u044B TIFF", "string 1 in Russian");
    Check(Entry(dll, 2, russian, 14) ==
              L"\u0420\u0430\u0437\u043B\u0438\u0447\u043D\u044B\u0435 BitsPerSample "
              L"\u043D\u0435\u043F\u043E\u0434\u0434\u0435\u0440\u0436\u0438\u0432\u0430"
              L"\u044E\u0442\u0441\u044F",
          "string 30 in Russian");

    // The dialog template: style, caption, font and the two controls.
    HRSRC found = FindResourceExA(dll, RT_DIALOG, MAKEINTRESOURCEA(100), russian);
    const auto* words = static_cast<const WORD*>(LockResource(LoadResource(dll, found)));
    const auto* head = reinterpret_cast<const DLGTEMPLATE*>(words);
    Check(head->style == 0x90C800C0 && head->dwExtendedStyle == 0, "dialog style");
    Check(head->cdit == 2 && head->x == 0 && head->y == 0 && head->cx == 254 && head->cy == 175, "dialog frame");
    // The fixed header is 18 bytes, so p starts 9 words in; the variable-length menu, class,
    // caption and font fields follow it and must be read in that order.
    const WORD* p = words + sizeof(DLGTEMPLATE) / 2;
    Check(p[0] == 0 && p[1] == 0, "default class, no menu");
    p += 2;
    std::wstring caption(reinterpret_cast<const wchar_t*>(p));
    p += caption.size() + 1;
    Check(caption == L"TIFF Tags", "caption");
    // The point size and font name are present only because the style checked above includes
    // DS_SETFONT (0x40).
    WORD points = *p++;
    std::wstring font(reinterpret_cast<const wchar_t*>(p));
    p += font.size() + 1;
    Check(points == 8 && font == L"Helv", "font");
    struct Want {
        DWORD style;
        short x, y, cx, cy;
        WORD id;
        WORD atom;
        const wchar_t* name;
        const wchar_t* text;
    } controls[] = {{0x50010001, 102, 155, 50, 14, 1, 0x80, L"BUTTON", L"OK"},
                    {0x50A10804, 3, 3, 246, 144, 100, 0x81, L"EDIT", L""}};
    // p runs on from one control to the next, so the table must list the controls in template
    // order.
    for (const Want& want : controls) {
        // Each item starts on a 4-byte boundary; p moves in 2-byte steps, so one word of padding
        // at most is skipped.
        if (reinterpret_cast<uintptr_t>(p) % 4) ++p;
        const auto* item = reinterpret_cast<const DLGITEMTEMPLATE*>(p);
        p += sizeof(DLGITEMTEMPLATE) / 2;
        bool ok = item->style == want.style && item->x == want.x && item->y == want.y && item->cx == want.cx &&
                  item->cy == want.cy && item->id == want.id && item->dwExtendedStyle == 0;
        // The class by its predefined atom or by its name: the same class.
        if (p[0] == 0xFFFF) {
            // After the 0xFFFF marker comes a predefined class atom, 0x80 for a button or 0x81 for
            // an edit control; without the marker, the class is a NUL-terminated name.
            ok = ok && p[1] == want.atom;
            p += 2;
        } else {
            std::wstring name(reinterpret_cast<const wchar_t*>(p));
            ok = ok && name == want.name;
            p += name.size() + 1;
        }
        std::wstring text(reinterpret_cast<const wchar_t*>(p));
        p += text.size() + 1;
        ok = ok && text == want.text && *p == 0;  // no creation data
        // Steps over the creation-data size word, leaving p at the end of this item for the next
        // round's alignment.
        ++p;
        Check(ok, "control " + std::to_string(want.id));
    }
    return failures == 0 ? 0 : 1;
}
