// The tool's own texts and where every text goes.
//
// The tool speaks the filter's language: it asks the filter which one it
// chose (NORVALEX.INI beside the executable, else the locale) and takes its
// own texts from the gettext catalog of that language, so that no line
// mixes the two. Texts are UTF-8 inside the tool; what goes to a terminal
// is converted to the locale's character set (a CP1251 or KOI8-R locale
// gets its own bytes), while file names pass unchanged, being the system's
// bytes already. JSON is always UTF-8.
//
// Standard output is written through Out(), which keeps the first write
// error, so that a command ends with the system's reason and status 1
// when its report could not be written.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// Chooses the language and the character set; called once, first thing.
void SetUpLanguage();
bool Russian();

// The translation of a text, UTF-8.
std::string Tr(const char* text);
// The singular or plural translation for n.
std::string TrN(const char* singular, const char* plural, unsigned long n);
// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A format that comes from the catalog: its directives are checked by
// msgfmt, not by the compiler. (A reference parameter cannot start a
// variable argument list, so the text passes on as a pointer.)
std::string FormatCatalog(const char* format, ...);
template <typename... Args>
std::string FormatText(const std::string& format, Args... args) {
    return FormatCatalog(format.c_str(), args...);
}

// A UTF-8 text in the locale's character set, for a terminal.
std::string Local(const std::string& utf8);

// The system's reason for an errno, in the terminal's character set.
std::string Reason(int error);
// The same in UTF-8, for JSON.
std::string ReasonUtf8(int error);

// Writes bytes to standard output, remembering the first failure.
void Out(const std::string& bytes);
void Out(const void* bytes, size_t size);
// Flushes standard output, remembering a failure.
void FlushOut();
// Flushes standard output; on a failure now or before prints
// "vantorel: standard output: reason" and returns false.
bool FinishOut();

}  // namespace cli
