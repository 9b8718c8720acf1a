// Running the vantorel tool as a user would, and the independent views the
// tests compare its output with: the rows the filter delivers when its
// exports are called directly, and a PNG file read back with libpng.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "vantorel.h"

namespace cli_test {

struct RunResult {
    int status = -1;  // exit status, or -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` in a clean environment (LANG=C unless `env`
// says otherwise; an empty value removes the variable).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});

// How a run differs from the plain one.
struct RunSetup {
    std::map<std::string, std::string> env;
    bool pipeInput = false;  // standard input is a pipe fed with `input`
    std::string input;
    std::string stdoutPath;       // standard output goes to this file (/dev/full) instead
    long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, -1 for none
    long addressSpaceLimit = -1;  // RLIMIT_AS in bytes, -1 for none
    // When set, standard input is a pipe that this function writes into, on
    // a thread of the test, until it returns; a write to a tool that has
    // ended fails with EPIPE.
    std::function<void(int)> feed;
    // Called with the child's pid while it runs; for tests that signal it.
    std::function<void(pid_t)> whileRunning;
    int signal = 0;  // out: the signal that ended the tool, 0 when it exited
};
RunResult RunProgramWith(const std::string& program, const std::vector<std::string>& args, RunSetup& setup);

// Runs the tool built beside these tests.
RunResult Vantorel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// What the exports deliver for one image, called in the host's order.
struct Delivered {
    int32_t code = 0;  // the first failure, 0 when every band arrived
    RDConvRecord record{};
    uint8_t palette[768] = {};
    std::vector<std::vector<uint8_t>> rows;  // rowBytes bytes each
};
// The exports' delivery of one image, with extended decoding as the tool
// has it (off for --strict).
Delivered Deliver(const std::string& path, uint16_t image = 0, bool extended = true);

// The filter's message for a code, without the carriage return and file
// name it ends with.
std::string MessageWithoutName(int32_t code, const std::string& path);

struct PngImage {
    bool ok = false;
    std::string error;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colorType = -1;
    std::vector<uint8_t> palette;  // R, G, B per entry
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = -1;
    std::vector<std::vector<uint8_t>> rows;  // packed as stored: (width * bits + 7) / 8 bytes
};
PngImage ReadPng(const std::string& path);
PngImage ReadPngBytes(const std::string& bytes);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> Names() const;  // the folder's entries, sorted

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool Exists(const std::string& path);

}  // namespace cli_test
