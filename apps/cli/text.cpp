#include "text.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"
#include "vantorel.h"

#ifndef VT_LOCALEDIR
#error "VT_LOCALEDIR comes from the build"
#endif

namespace cli {
namespace {

constexpr const char* kDomain = "vantorel";

bool russian = false;
std::string codeset;      // the terminal's character set; empty when UTF-8 serves
int outError = 0;         // the first failure writing standard output
bool systemUtf8 = false;  // the system's own texts come in UTF-8 whatever the terminal's set

// The catalogs: beside the executable in the build tree, in the prefix's
// locale folder when installed, else where the build said they go.
std::string CatalogFolder() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string candidates[3];
    if (n > 0) {
        exe[n] = '\0';
        std::string folder(exe);
        folder.erase(folder.rfind('/') + 1);
        candidates[0] = folder + "locale";
        candidates[1] = folder + VT_BIN_TO_LOCALEDIR;
    }
    candidates[2] = VT_LOCALEDIR;
    for (const std::string& c : candidates) {
        struct stat st;
        if (!c.empty() && stat((c + "/ru/LC_MESSAGES/vantorel.mo").c_str(), &st) == 0) return c;
    }
    return VT_LOCALEDIR;
}

// The character set of the terminal: the locale's, or, for a locale that
// is not installed, the one its name gives ("ru_RU.CP1251").
std::string TerminalCodeset(bool localeSet) {
    std::string name;
    if (localeSet) {
        name = nl_langinfo(CODESET);
    } else {
        for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(var);
            if (value == nullptr || *value == '\0') continue;
            const char* dot = std::strchr(value, '.');
            if (dot != nullptr) name.assign(dot + 1, std::strcspn(dot + 1, "@"));
            break;
        }
    }
    std::string folded;
    for (char c : name)
        if (c != '-' && c != '_') folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // UTF-8 needs nothing; neither does ASCII, the unset locale's, where
    // UTF-8 is what the terminal most likely shows.
    if (folded.empty() || folded == "UTF8" || folded == "ANSIX3.41968" || folded == "ASCII" || folded == "USASCII")
        return std::string();
    return name;
}

bool IsCLocale(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

}  // namespace

void SetUpLanguage() {
    const bool localeSet = std::setlocale(LC_ALL, "") != nullptr;
    // Numbers in the tool's output keep their one form.
    std::setlocale(LC_NUMERIC, "C");
    codeset = TerminalCodeset(localeSet);

    // The filter has made its choice once it has loaded its first string.
    ConvDllInfo info{};
    ConvGetDllInfo(&info, 0);
    russian = std::strcmp(info.typeName, "Файлы TIFF") == 0;
    if (!russian) {
        // The system's reasons in English too, whatever the locale's language.
        std::setlocale(LC_MESSAGES, "C");
        return;
    }

    bindtextdomain(kDomain, CatalogFolder().c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    // gettext finds the catalog by the locale; a Russian choice made by the
    // INI file under another locale is given to it through LANGUAGE, which
    // it honours only when the messages' locale is not C.
    setenv("LANGUAGE", "ru", 1);
    if (IsCLocale(std::setlocale(LC_MESSAGES, nullptr))) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
        if (IsCLocale(std::setlocale(LC_CTYPE, nullptr)) && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr)
            systemUtf8 = true;
    }
}

bool Russian() {
    return russian;
}

std::string Tr(const char* text) {
    return russian ? std::string(dgettext(kDomain, text)) : std::string(text);
}

std::string TrN(const char* singular, const char* plural, unsigned long n) {
    if (russian) return dngettext(kDomain, singular, plural, n);
    return n == 1 ? singular : plural;
}

namespace {

__attribute__((format(printf, 1, 0))) std::string VFormat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = VFormat(format, args);
    va_end(args);
    return out;
}

std::string FormatCatalog(const char* format, ...) {
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"  // the catalog's, checked by msgfmt
    std::string out = VFormat(format, args);
#pragma GCC diagnostic pop
    va_end(args);
    return out;
}

namespace {

// `text` from one character set into another; a byte that does not
// convert becomes a question mark.
std::string Recode(const std::string& text, const std::string& from, const std::string& to) {
    iconv_t cd = iconv_open((to + "//TRANSLIT").c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* put = buffer;
        size_t putLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &put, &putLeft);
        out.append(buffer, static_cast<size_t>(put - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out += '?';
            ++in;
            --inLeft;
        }
    }
    char* put = buffer;
    size_t putLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &put, &putLeft);
    out.append(buffer, static_cast<size_t>(put - buffer));
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Local(const std::string& utf8) {
    return codeset.empty() ? utf8 : Recode(utf8, "UTF-8", codeset);
}

std::string ReasonUtf8(int error) {
    const std::string text = std::strerror(error);
    return codeset.empty() || systemUtf8 ? text : Recode(text, codeset, "UTF-8");
}

std::string Reason(int error) {
    const std::string text = std::strerror(error);
    return systemUtf8 ? Local(text) : text;
}

void Out(const void* bytes, size_t size) {
    if (size == 0) return;
    if (std::fwrite(bytes, 1, size, stdout) != size && outError == 0) outError = errno ? errno : EIO;
}

void Out(const std::string& bytes) {
    Out(bytes.data(), bytes.size());
}

void FlushOut() {
    if (std::fflush(stdout) != 0 && outError == 0) outError = errno ? errno : EIO;
}

bool FinishOut() {
    if (std::fflush(stdout) != 0 && outError == 0) outError = errno ? errno : EIO;
    if (outError == 0 && std::ferror(stdout)) outError = EIO;
    if (outError == 0) return true;
    Complain(Local(Tr("standard output")) + ": " + Reason(outError));
    outError = 0;
    return false;
}

}  // namespace cli
