// Where convert writes. A named target is written to an unnamed temporary
// file (O_TMPFILE) in the target's folder and linked into place only when
// it is complete, so no way the tool can end (a failure, a signal, a
// crash, SIGKILL) leaves a half-written image or a stray file behind, and
// any name the file system allows works. Where the file system has no
// unnamed files, a short-named hidden file takes its place, removed on
// failure and on every signal that ends a process and can be caught, the
// faults included; only SIGKILL leaves it.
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

    // Flushes the image and puts it in place of the target; on failure
    // prints why, leaves the target as it was and returns false.
    bool Commit();
    // Drops the image; the target stays as it was.
    void Abandon();

private:
    bool Fail(int error);
    bool OpenTemporary();
    bool LinkIntoPlace();

    std::string target_;
    std::string replaced_;   // the regular file the image replaces or creates
    std::string folder_;     // the folder that holds it
    std::string temporary_;  // the named temporary file of the fall-back
    FILE* stream_ = nullptr;
    bool toStdout_ = false;
    bool inPlace_ = false;  // a device or pipe, written directly
    bool keepMode_ = false;
    unsigned mode_ = 0;
};

// Asks the system to report a file grown past the process's size limit as
// a write error rather than end the process; called once by convert.
void ReportOversizedWrites();

}  // namespace cli
