// What every command needs as a host: open files and the filter's messages.
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

const char* const kProgram = "vantorel";

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path) {
    path_ = path;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        Complain(path + ": " + std::strerror(error_));
        return false;
    }
    return true;
}

bool OpenTiffFile(InputFile& file, const std::string& path) {
    if (!file.Open(path)) return false;
    if (RDCheckFile(file.handle(), 0) != 1) {
        Complain(path + ": not a TIFF file");
        return false;
    }
    return true;
}

std::string FilterMessage(int32_t code, const std::string& fileName) {
    // The filter writes without a size check: the message is under 128
    // bytes, then a carriage return, the name and a zero.
    std::vector<char> text(256 + fileName.size(), '\0');
    const int32_t length = ConvGetErrorString(code, fileName.c_str(), 0, text.data());
    if (length <= 0) return std::string();
    return std::string(text.data(), std::min<size_t>(static_cast<size_t>(length), text.size() - 1));
}

void ReportFailure(int32_t code, const std::string& fileName) {
    std::string text = FilterMessage(code, fileName);
    // The filter ends its message with a carriage return and the file name,
    // as a Windows message box lays it out. A terminal would return the
    // cursor and overwrite the message with the name, so the name goes in
    // front, the way command-line tools name the file they complain about.
    const std::string tail = "\r" + fileName;
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        text.erase(text.size() - tail.size());
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    if (text.empty()) text = "failure " + std::to_string(code);
    Complain(fileName + ": " + text);
}

void Complain(const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

}  // namespace cli
