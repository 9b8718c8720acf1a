// The viewer's texts in the two languages the filter speaks. The viewer
// follows the filter's choice (NORVALEX.INI beside the program, else the
// system language), which it learns from the filter's type name: the
// Russian one is "Файлы TIFF", as the filter converts it to the ANSI code
// page (question marks where the code page lacks the letters).
#include <cstring>

#include "viewer.h"

namespace viewer {

namespace {

// Set by ChooseLanguage and read by each Text call; until then the texts are English, so wmain
// chooses the language before anything else.
bool russian = false;

// clang-format off
const wchar_t* const kTexts[kTextCount][2] = {
    {L"Vantorel Viewer",                 L"Vantorel Viewer"},
    {L"&File",                           L"&Файл"},
    {L"&Open...\tCtrl+O",                L"&Открыть...\tCtrl+O"},
    {L"&Tags...\tCtrl+T",                L"&Теги...\tCtrl+T"},
    {L"E&xit",                           L"В&ыход"},
    {L"&Image",                          L"&Изображение"},
    {L"&Previous\tPgUp",                 L"&Предыдущее\tPgUp"},
    {L"&Next\tPgDn",                     L"&Следующее\tPgDn"},
    {L"&View",                           L"&Вид"},
    {L"&Fit to window\tCtrl+F",          L"&По размеру окна\tCtrl+F"},
    {L"&Actual size (100 %)\tCtrl+1",    L"&Исходный размер (100 %)\tCtrl+1"},
    {L"&Help",                           L"&Справка"},
    {L"&About Vantorel Viewer...",       L"&О программе Vantorel Viewer..."},
    {L"About the &filter...",            L"О &модуле чтения..."},
    {L"(no file)",                       L"(нет файла)"},
    {L"(no images)",                     L"(нет изображений)"},
    {L"Image &%1: %2",                   L"Изображение &%1: %2"},
    {L" - image %1 of %2",               L" - изображение %1 из %2"},
    {L"Image %1 of %2",                  L"Изображение %1 из %2"},
    {L"Converting...",                   L"Преобразование..."},
    {L"Converting: %1%",                 L"Преобразование: %1%"},
    {L"Not converted",                   L"Не преобразовано"},
    {L"The file holds no images",        L"В файле нет изображений"},
    {L"Cannot open the file",            L"Не удаётся открыть файл"},
    {L"Not a TIFF file",                 L"Не файл TIFF"},
    {L"All files (*.*)",                 L"Все файлы (*.*)"},
    {L"About Vantorel Viewer",           L"О программе Vantorel Viewer"},
    {L"Vantorel Viewer %1\r\n\r\nFilter: %2\r\nvantorel.dll %3, interface %4",
     L"Vantorel Viewer %1\r\n\r\nМодуль: %2\r\nvantorel.dll %3, интерфейс %4"},
    {L"%1 x %2, %3-bit %4, %5",          L"%1 x %2, %3 бит, %4, %5"},
    {L"uncompressed",                    L"без сжатия"},
    {L"bilevel",                         L"чёрно-белое"},
    {L"grey",                            L"серое"},
    {L"",                                L""},
    {L"palette",                         L"палитра"},
    {L"RGB",                             L"RGB"},
    {L"grey and alpha",                  L"серое с альфа"},
    {L"RGB and alpha",                   L"RGB с альфа"},
    {L"YCbCr",                           L"YCbCr"},
    {L"CIE L*a*b*",                      L"CIE L*a*b*"},
    {L"CMYK",                            L"CMYK"},
};
// clang-format on

}  // namespace

void ChooseLanguage() {
    ConvDllInfo info;
    ZeroMemory(&info, sizeof info);
    ConvGetDllInfo(&info, 0);
    russian = std::strcmp(info.typeName, Narrow(L"Файлы TIFF").c_str()) == 0;
}

bool RussianChosen() {
    return russian;
}

// The id is used directly as the row of kTexts, so the order of TextId and of the table must stay
// the same, and kTextCount itself is not a valid id. The pointer refers to a literal: callers
// never free it.
const wchar_t* Text(TextId id) {
    return kTexts[id][russian ? 1 : 0];
}

// Replaces %1 to %9 by the arguments, numbered so that a translation may reorder or repeat them. A
// placeholder without an argument disappears. A percent sign not followed by such a digit is
// copied: "Converting: %1%" with "40" gives "Converting: 40%". Inserted text is not scanned again,
// so a file name containing "%1" stays as it is.
std::wstring Format(const std::wstring& pattern, const std::vector<std::wstring>& arguments) {
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        if (c == L'%' && i + 1 < pattern.size() && pattern[i + 1] >= L'1' && pattern[i + 1] <= L'9') {
            // Steps over the digit as well, and turns '1' into index 0.
            const size_t n = static_cast<size_t>(pattern[++i] - L'1');
            if (n < arguments.size()) out += arguments[n];
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring Widen(const std::string& ansi) {
    // The conversion call reports an input length of 0 as an error, so empty text is answered
    // here.
    if (ansi.empty()) return std::wstring();
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted or stored; if the conversion fails, the result is an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], n);
    return wide;
}

// The reverse of Widen, with the same two calls, but it can lose text: characters the ANSI code
// page lacks are replaced by a similar or default one. File names are therefore kept in UTF-16 for
// opening and narrowed just for output such as PrintError.
std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string ansi(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], n, nullptr, nullptr);
    return ansi;
}

}  // namespace viewer
