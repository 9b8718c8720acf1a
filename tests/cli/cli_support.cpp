/*
 * Starts programs as child processes, captures what they print, and supplies the values that the
 * tests check the output against. RunProgram and Vantorel both end in RunProgramWith, which builds
 * the environment, forks, calls execve and reads the output back from temporary files. Deliver
 * instead calls the filter's functions inside the test process, one band at a time, while
 * ReadPngBytes decodes a PNG from memory through libpng callbacks. TempDir and the small file
 * helpers serve the tests around these runs.
 */
#include "cli_support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "vantorel_posix.h"

extern char** environ;

namespace cli_test {
namespace {

// Gives only a pattern and creates nothing: mkstemp and mkdtemp need the six X at the end and
// overwrite them in place. An empty TMPDIR counts as unset, so "out" then becomes
// /tmp/vantorel-cli-out-XXXXXX.
std::string MakeTemp(const char* what) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/vantorel-cli-" + what + "-XXXXXX";
    return pattern;
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
    RunSetup setup;
    setup.env = env;
    return RunProgramWith(program, args, setup);
}

RunResult RunProgramWith(const std::string& program, const std::vector<std::string>& args, RunSetup& setup) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // These take precedence over LANG, so they go before LANG is set. The caller's variables are
    // applied last and can bring them back.
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE"}) vars.erase(v);
    vars["LANG"] = "C";
    for (const auto& [k, v] : setup.env) {
        if (v.empty()) vars.erase(k);
        else vars[k] = v;
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
    // Pointers into the strings are taken only after each vector is full, because a later
    // push_back could move the strings. Both arrays end in a null pointer, as execve requires.
    std::vector<char*> envp, argv;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::string outName = MakeTemp("out"), errName = MakeTemp("err");
    int outFd = mkstemp(outName.data()), errFd = mkstemp(errName.data());
    if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot capture output");
    int inPipe[2] = {-1, -1};
    if ((setup.pipeInput || setup.feed) && pipe(inPipe) != 0) throw std::runtime_error("cannot make a pipe");
    RunResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!setup.stdoutPath.empty()) {
            const int to = open(setup.stdoutPath.c_str(), O_WRONLY);
            dup2(to, 1);
        } else {
            dup2(outFd, 1);
        }
        dup2(errFd, 2);
        if (setup.pipeInput || setup.feed) {
            dup2(inPipe[0], 0);
            close(inPipe[0]);
            close(inPipe[1]);
        } else {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        if (setup.fileSizeLimit >= 0) {
            struct rlimit limit = {static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (setup.addressSpaceLimit >= 0) {
            struct rlimit limit = {static_cast<rlim_t>(setup.addressSpaceLimit),
                                   static_cast<rlim_t>(setup.addressSpaceLimit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit leaves without running the exit handlers or
        // flushing the stdio buffers copied from the test process.
        _exit(127);
    }
    if (setup.pipeInput) {
        // A writer of its own, so that an input larger than the pipe holds
        // cannot stall the tool or this process.
        close(inPipe[0]);
        // The read end is closed before this fork, so neither this process nor the writer holds
        // it. Once the tool ends, write fails with EPIPE instead of blocking on a full pipe with
        // no reader.
        const pid_t writer = fork();
        if (writer == 0) {
            signal(SIGPIPE, SIG_IGN);
            for (size_t done = 0; done < setup.input.size();) {
                const ssize_t n = write(inPipe[1], setup.input.data() + done, setup.input.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            _exit(0);
        }
        close(inPipe[1]);
        waitpid(writer, nullptr, 0);
    }
    std::thread feeder;
    if (setup.feed) {
        close(inPipe[0]);
        signal(SIGPIPE, SIG_IGN);  // a write to a tool that has ended fails instead
        feeder = std::thread([&setup, fd = inPipe[1]] {
            setup.feed(fd);
            close(fd);
        });
    }
    if (setup.whileRunning) setup.whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    // Joined after the tool has ended: with its read end gone, a blocked write returns and the
    // feeder can finish. The thread refers to setup, so it must be done before this function
    // returns.
    if (feeder.joinable()) feeder.join();
    close(outFd);
    close(errFd);
    // An exit with 2 gives status 2 and signal 0; an end by SIGKILL gives status -1 and signal 9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    setup.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = ReadFile(outName);
    result.err = ReadFile(errName);
    unlink(outName.c_str());
    unlink(errName.c_str());
    return result;
}

RunResult Vantorel(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return RunProgram(VT_CLI_PATH, args, env);
}

// Stops at the first nonzero code and keeps it in d.code, along with the rows of the bands before
// it. Cleanup and closing follow a failed call too.
Delivered Deliver(const std::string& path, uint16_t image, bool extended) {
    Delivered d;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    // With extended decoding on, as the tool reads unless --strict.
    VtSetExtendedDecoding(extended ? 1 : 0);
    RDConvRecord& r = d.record;
    r.fileHandle = static_cast<uint32_t>(fd);
    r.imageIndex = image;
    r.palette = d.palette;
    r.reader = nullptr;
    d.code = RDReadHeader(&r, 0, 0);
    if (d.code == 0) d.code = RDSetupReading(&r);
    if (d.code == 0) {
        // One buffer serves every band, and each row is copied out of it. With height 23 and
        // bandRows 5 the bands hold 5, 5, 5, 5 and 3 rows.
        std::vector<uint8_t> band(size_t{r.bandRows} * r.rowBytes);
        for (uint32_t first = 0; first < r.height && d.code == 0;) {
            const uint32_t n = std::min(r.bandRows, r.height - first);
            r.bandFirstRow = first;
            r.bandRowCount = n;
            d.code = RDReadBand(&r, band.data());
            for (uint32_t i = 0; i < n && d.code == 0; ++i)
                d.rows.emplace_back(band.begin() + size_t{i} * r.rowBytes, band.begin() + size_t{i + 1} * r.rowBytes);
            first += n;
        }
    }
    RDCleanUp(&r);
    r.palette = nullptr;  // the record outlives nothing it points to
    close(fd);
    VtSetExtendedDecoding(-1);
    return d;
}

std::string MessageWithoutName(int32_t code, const std::string& path) {
    std::vector<char> text(256 + path.size(), '\0');
    ConvGetErrorString(code, path.c_str(), 0, text.data());
    std::string s = text.data();
    // Cuts from the last carriage return on, so "text\rname" becomes "text"; a message without one
    // stays whole.
    const size_t cr = s.rfind('\r');
    if (cr != std::string::npos) s.erase(cr);
    return s;
}

namespace {

// Read position in a borrowed string, which must outlive the PNG read. at is the next unread byte
// and stays within the size.
struct Source {
    const std::string* bytes;
    size_t at;
};

void ReadFromString(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(png));
    // libpng expects all n bytes or an error. png_error does not return, so the copy below never
    // reads past the end.
    if (s->at + n > s->bytes->size()) png_error(png, "PNG data ends early");
    std::memcpy(out, s->bytes->data() + s->at, n);
    s->at += n;
}

void OnError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // libpng does not allow an error handler to return. This jump goes back to the setjmp in
    // ReadPngBytes, with the message already stored in image.error.
    png_longjmp(png, 1);
}

}  // namespace

PngImage ReadPngBytes(const std::string& bytes) {
    PngImage image;
    Source source{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &image.error, OnError, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::vector<uint8_t>>* rows = &image.rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        image.ok = false;
        return image;
    }
    png_set_read_fn(png, &source, ReadFromString);
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    image.bitDepth = png_get_bit_depth(png, info);
    image.colorType = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) == PNG_INFO_PLTE)
        for (int i = 0; i < count; ++i)
            image.palette.insert(image.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) == PNG_INFO_pHYs) {
        image.hasPhys = true;
        image.physX = x;
        image.physY = y;
        image.physUnit = unit;
    }
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (uint32_t i = 0; i < image.height; ++i) {
        rows->emplace_back(rowBytes);
        png_read_row(png, rows->back().data(), nullptr);
    }
    // Reads through to the end chunk, so a file cut off behind its last row also fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    image.ok = true;
    return image;
}

PngImage ReadPng(const std::string& path) {
    return ReadPngBytes(ReadFile(path));
}

TempDir::TempDir() {
    std::string pattern = MakeTemp("dir");
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // rmdir needs an empty folder. unlink removes a symbolic link itself, not the file it names.
    for (const std::string& name : Names()) unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order, and the tests compare with sorted lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A missing file gives an empty string, just like an empty one; Exists tells the two apart.
std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace cli_test
