/*
 * Routes libtiff's errors into one static string, since its handlers are plain functions that get
 * no object to write to. Every LibtiffErrors shares that string and each constructor empties it,
 * so copy what text() returns before making another.
 */
#include "libtiff_errors.h"

#include <cstdarg>
#include <cstdio>

namespace vt::interop {
namespace {

std::string& Collected() {
    static std::string text;
    return text;
}

// libtiff passes its own printf-style format.
__attribute__((format(printf, 2, 0))) void Collect(const char* module, const char* format, va_list args) {
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    Collected() += std::string(module ? module : "") + ": " + buffer + "\n";
}

void Quiet(const char*, const char*, va_list) {
}

}  // namespace

LibtiffErrors::LibtiffErrors() {
    error_ = TIFFSetErrorHandler(Collect);
    warning_ = TIFFSetWarningHandler(Quiet);
    Collected().clear();
}

LibtiffErrors::~LibtiffErrors() {
    TIFFSetErrorHandler(error_);
    TIFFSetWarningHandler(warning_);
}

const std::string& LibtiffErrors::text() const {
    return Collected();
}

}  // namespace vt::interop
