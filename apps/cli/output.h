// Where convert writes. A named target is written to a temporary file in
// the same folder and renamed over the target only when it is complete, so
// a failure or an interruption never leaves a half-written image behind.
// "-" writes straight to standard output, and a target that exists but is
// no regular file (a device, a pipe) is written in place.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // abandons what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Prepares the output; on failure prints why and returns false.
    bool Open(const std::string& target);
    FILE* stream() const { return stream_; }
    const std::string& target() const { return target_; }

    // Flushes and renames the temporary file over the target; on failure
    // prints why, removes the temporary file and returns false.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();

private:
    bool OpenTemporary(const std::string& target);

    std::string target_;
    std::string renameTo_;  // the regular file the temporary one replaces
    std::string temporary_;
    FILE* stream_ = nullptr;
    bool toStdout_ = false;
    bool inPlace_ = false;  // a device or pipe, written directly
    bool keepMode_ = false;
    unsigned mode_ = 0;
};

}  // namespace cli
