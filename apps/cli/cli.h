// The command-line host: shared pieces of the three commands. The tool
// drives the filter only through the exports of vantorel.h, in the order a
// host program uses them, and owns everything a host owns: the open files,
// the records, the colour map and the band buffer.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "text.h"
#include "vantorel.h"

namespace cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the filter refused, a file could not be read or written
constexpr int kExitUsage = 2;    // the command line was wrong

// The name the tool reports itself by in messages.
extern const char* const kProgram;

// What the bytes at the start of a file say it is.
enum class FileKind {
    kTiff,  // the filter takes it
    kNotTiff,
    kEmpty,
    kBigTiff,          // version 43, which the filter does not read (under --strict, or its header refused)
    kTruncatedHeader,  // the start of a TIFF header, cut short
};

// A file opened for reading; its descriptor is the handle the exports take.
// "-" is standard input. The filter seeks, so an input that cannot (a pipe,
// a FIFO, a terminal) is first copied into an unnamed temporary file, which
// vanishes with the process.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`; on failure prints "vantorel: NAME: reason", keeps the
    // reason in error() and returns false. A folder is such a failure.
    bool Open(const std::string& path);
    uint32_t handle() const { return static_cast<uint32_t>(fd_); }
    const std::string& path() const { return path_; }
    // How messages name the file: its path, or "standard input".
    const std::string& name() const { return name_; }
    // The reason a failed Open gave, UTF-8.
    const std::string& error() const { return error_; }
    // The file as opened, before any copy: its device and inode tell
    // whether an output would replace it.
    const struct stat& status() const { return status_; }
    // Size of the bytes the filter reads.
    uint64_t size() const { return size_; }

    // What the file is, asking the filter first.
    FileKind Kind() const;

private:
    bool Fail(const std::string& reason);
    bool CopyToTemporary(int from);

    int fd_ = -1;
    std::string path_;
    std::string name_;
    std::string error_;
    struct stat status_ {};
    uint64_t size_ = 0;
};

// Whether standard output is one of the input files, opened for writing
// without being emptied ("1<>in.tif"), so that any output would overwrite
// it; prints why when it is. Checked before a command writes anything.
bool StandardOutputIsAnInput(const std::vector<std::string>& files);

// The text that names a kind of file that is no TIFF the filter reads, UTF-8.
std::string KindText(FileKind kind, uint64_t size);

// Opens `path` and checks that it is a TIFF file the filter reads; on
// failure prints why ("vantorel: NAME: reason", "... not a TIFF file",
// "... BigTIFF ...") and returns false. `needImages` also refuses a header
// too short to hold the first directory's offset.
bool OpenTiffFile(InputFile& file, const std::string& path, bool needImages);

// The filter's own message for a failure code, as ConvGetErrorString gives
// it: the message in the chosen language, a carriage return, the file name.
std::string FilterMessage(int32_t code, const std::string& fileName);
// The filter's message without the file name it appends, UTF-8.
std::string FilterMessageOnly(int32_t code, const std::string& fileName);

// Prints the filter's message for `code` on standard error, laid out for a
// terminal: "vantorel: NAME: message"; `what` goes between the name and
// the message when given ("image 2").
void ReportFailure(int32_t code, const std::string& fileName, const std::string& what = std::string());

// Prints "vantorel: " and the text, already in the terminal's character
// set, on standard error.
void Complain(const std::string& text);
// "vantorel: NAME: message" with a UTF-8 message.
void ComplainAbout(const std::string& name, const std::string& message);

// Options shared by the commands, as parsed from the command line.
struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool raw = false;
    bool all = false;     // info: every image; convert: every image into a pattern
    bool strict = false;  // the filter's standard set only: extended decoding off
    bool haveOutput = false;
    std::string output;  // "-" for standard output
    uint32_t image = 0;
};

// The output name of image `image` under a --all pattern: its one %d (or
// %0Nd) takes the number, %% stands for %.
std::string ExpandPattern(const std::string& pattern, uint32_t image);
// Whether `pattern` has exactly one number directive and no other.
bool IsImagePattern(const std::string& pattern);

int RunInfo(const Options& options);
int RunTags(const Options& options);
int RunConvert(const Options& options);

}  // namespace cli
