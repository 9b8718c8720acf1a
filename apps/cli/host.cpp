// What every command needs as a host: open files and the filter's messages.
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

const char* const kProgram = "vantorel";

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

bool InputFile::Fail(const std::string& reason) {
    error_ = reason;
    Complain(name_ + ": " + Local(reason));
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
}

bool InputFile::Open(const std::string& path) {
    path_ = path;
    const bool standardInput = path == "-";
    name_ = standardInput ? Local(Tr("standard input")) : path;
    fd_ = standardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail(ReasonUtf8(errno));
    if (fstat(fd_, &status_) != 0) return Fail(ReasonUtf8(errno));
    if (S_ISDIR(status_.st_mode)) return Fail(ReasonUtf8(EISDIR));
    if (lseek(fd_, 0, SEEK_SET) == 0) {
        size_ = S_ISREG(status_.st_mode) ? static_cast<uint64_t>(status_.st_size) : UINT64_MAX;
        return true;
    }
    if (isatty(fd_)) return Fail(Tr("will not read a TIFF file from a terminal"));
    const int from = fd_;
    fd_ = -1;
    const bool copied = CopyToTemporary(from);
    close(from);
    return copied;
}

namespace {

// The most a TIFF file can address: its offsets have 32 bits. The tests
// build a second tool with a small limit, to reach it with little data.
#ifndef VT_CLI_INPUT_LIMIT
#define VT_CLI_INPUT_LIMIT (uint64_t{1} << 32)
#endif
constexpr uint64_t kInputLimit = VT_CLI_INPUT_LIMIT;

// Whether the first bytes of a file begin a TIFF header, of either version:
// the byte order and the number. Fewer than four bytes that could start one
// count too, so that the header check names them.
bool BeginsTiff(const unsigned char* head, size_t n) {
    static const unsigned char kForms[4][4] = {
        {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
    for (const auto& form : kForms)
        if (std::equal(head, head + std::min<size_t>(n, 4), form)) return true;
    return false;
}

// All `size` bytes written; false with errno set when the system refuses.
bool WriteAll(int fd, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

// The copy lives in the temporary folder without a name, so nothing is
// left behind however the tool ends. Only a TIFF file is copied whole: the
// first eight bytes are looked at first, and what is no TIFF header is kept
// as far as those bytes go, enough to name what it is. A copy stops at the
// most a TIFF file can address, so an endless input cannot fill the folder.
bool InputFile::CopyToTemporary(int from) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        std::string pattern = folder + "/vantorel-XXXXXX";
        fd_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) return Fail(Tr("cannot keep a copy of the input") + ": " + ReasonUtf8(errno));
        unlink(pattern.c_str());
    }
    char buffer[65536];
    uint64_t total = 0;
    bool whole = true;
    for (;;) {
        // The header's eight bytes first, then as much as comes.
        const size_t want = total < 8 ? static_cast<size_t>(8 - total) : sizeof buffer;
        const ssize_t got = read(from, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Fail(ReasonUtf8(errno));
        if (got == 0) break;
        if (total + static_cast<uint64_t>(got) > kInputLimit)
            return Fail(Tr("longer than 4 GiB, more than a TIFF file can address"));
        if (!WriteAll(fd_, buffer, static_cast<size_t>(got)))
            return Fail(Tr("cannot keep a copy of the input") + ": " + ReasonUtf8(errno));
        total += static_cast<uint64_t>(got);
        if (total == 8 || (whole && total < 8)) {
            unsigned char head[8];
            if (pread(fd_, head, static_cast<size_t>(total), 0) != static_cast<ssize_t>(total))
                return Fail(ReasonUtf8(errno ? errno : EIO));
            whole = BeginsTiff(head, static_cast<size_t>(total));
            if (!whole) break;
        }
    }
    size_ = total;
    if (lseek(fd_, 0, SEEK_SET) != 0) return Fail(ReasonUtf8(errno));
    return true;
}

FileKind InputFile::Kind() const {
    unsigned char head[8] = {};
    const ssize_t got = pread(fd_, head, sizeof head, 0);
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    const bool intel = n >= 2 && head[0] == 'I' && head[1] == 'I';
    const bool motorola = n >= 2 && head[0] == 'M' && head[1] == 'M';
    const unsigned version = n < 4 ? 0u : intel ? head[2] | head[3] << 8 : head[2] << 8 | head[3];
    if (RDCheckFile(handle(), 0) == 1) return n < 8 ? FileKind::kTruncatedHeader : FileKind::kTiff;
    if (n == 0) return FileKind::kEmpty;
    if ((intel || motorola) && version == 43) return FileKind::kBigTiff;
    // "I", "II", "II*" and the Motorola forms: a header that breaks off.
    static const unsigned char kIntel[4] = {'I', 'I', 42, 0}, kMotorola[4] = {'M', 'M', 0, 42};
    if (n < 4 && (std::equal(head, head + n, kIntel) || std::equal(head, head + n, kMotorola)))
        return FileKind::kTruncatedHeader;
    return FileKind::kNotTiff;
}

bool StandardOutputIsAnInput(const std::vector<std::string>& files) {
    struct stat out;
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return false;
    for (const std::string& path : files) {
        struct stat in;
        const int got = path == "-" ? fstat(STDIN_FILENO, &in) : stat(path.c_str(), &in);
        if (got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            Complain(Local(Tr("standard output")) + ": " +
                     Local(Tr("is the input file; writing it would destroy the input")));
            return true;
        }
    }
    return false;
}

std::string KindText(FileKind kind, uint64_t size) {
    switch (kind) {
        case FileKind::kTiff: return "TIFF";
        case FileKind::kNotTiff: return Tr("not a TIFF file");
        case FileKind::kEmpty: return Tr("empty file");
        case FileKind::kBigTiff: return Tr("a BigTIFF file (version 43), which the filter does not read");
        case FileKind::kTruncatedHeader:
            return FormatText(TrN("truncated TIFF header: %llu byte of 8", "truncated TIFF header: %llu bytes of 8",
                                  static_cast<unsigned long>(size)),
                              static_cast<unsigned long long>(size));
    }
    return std::string();
}

bool OpenTiffFile(InputFile& file, const std::string& path, bool needImages) {
    if (!file.Open(path)) return false;
    const FileKind kind = file.Kind();
    if (kind == FileKind::kTiff || (kind == FileKind::kTruncatedHeader && !needImages && file.size() >= 4)) return true;
    ComplainAbout(file.name(), KindText(kind, file.size()));
    return false;
}

std::string FilterMessage(int32_t code, const std::string& fileName) {
    // The filter writes without a size check: the message is under 128
    // bytes, then a carriage return, the name and a zero.
    std::vector<char> text(256 + fileName.size(), '\0');
    const int32_t length = ConvGetErrorString(code, fileName.c_str(), 0, text.data());
    if (length <= 0) return std::string();
    return std::string(text.data(), std::min<size_t>(static_cast<size_t>(length), text.size() - 1));
}

std::string FilterMessageOnly(int32_t code, const std::string& fileName) {
    std::string text = FilterMessage(code, fileName);
    // The filter ends its message with a carriage return and the file name,
    // as a Windows message box lays it out.
    const std::string tail = "\r" + fileName;
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        text.erase(text.size() - tail.size());
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    if (text.empty()) text = Format("failure %d", code);
    return text;
}

void ReportFailure(int32_t code, const std::string& fileName, const std::string& what) {
    // On a terminal the carriage return would put the name over the
    // message, so the name goes in front, the way command-line tools name
    // the file they complain about.
    const std::string message = FilterMessageOnly(code, fileName);
    Complain(fileName + ": " + (what.empty() ? std::string() : Local(what) + ": ") + Local(message));
}

void Complain(const std::string& text) {
    FlushOut();  // what was said before comes first
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

void ComplainAbout(const std::string& name, const std::string& message) {
    Complain(name + ": " + Local(message));
}

}  // namespace cli
