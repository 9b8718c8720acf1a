// The command-line host: shared pieces of the three commands. The tool
// drives the filter only through the exports of vantorel.h, in the order a
// host program uses them, and owns everything a host owns: the open files,
// the records, the colour map and the band buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vantorel.h"

namespace cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the filter refused, a file could not be read or written
constexpr int kExitUsage = 2;    // the command line was wrong

// The name the tool reports itself by in messages.
extern const char* const kProgram;

// A file opened for reading; its descriptor is the handle the exports take.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`; on failure prints "vantorel: PATH: reason" and returns false.
    bool Open(const std::string& path);
    uint32_t handle() const { return static_cast<uint32_t>(fd_); }
    const std::string& path() const { return path_; }
    // The errno of a failed Open.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

// Opens `path` and has the filter check it is TIFF; on failure prints why
// ("vantorel: PATH: reason" or "vantorel: PATH: not a TIFF file") and
// returns false.
bool OpenTiffFile(InputFile& file, const std::string& path);

// The filter's own message for a failure code, as ConvGetErrorString gives
// it: the message in the chosen language, a carriage return, the file name.
std::string FilterMessage(int32_t code, const std::string& fileName);

// Prints the filter's message for `code` on standard error, laid out for a
// terminal: "vantorel: FILE: message".
void ReportFailure(int32_t code, const std::string& fileName);

// Prints "vantorel: " and the text on standard error.
void Complain(const std::string& text);

// Options shared by the commands, as parsed from the command line.
struct Options {
    std::vector<std::string> files;
    bool json = false;
    bool raw = false;
    bool haveOutput = false;
    std::string output;  // "-" for standard output
    uint32_t image = 0;
};

int RunInfo(const Options& options);
int RunTags(const Options& options);
int RunConvert(const Options& options);

}  // namespace cli
