#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace cli {
namespace {

// The temporary file being written, for the signal handler: an interrupted
// conversion removes it before the process ends.
char pendingTemporary[4096];

extern "C" void RemovePendingAndDie(int signal) {
    if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void WatchSignals(const std::string& temporary) {
    std::strncpy(pendingTemporary, temporary.c_str(), sizeof pendingTemporary - 1);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, RemovePendingAndDie);
}

void ForgetSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
    pendingTemporary[0] = '\0';
}

}  // namespace

OutputFile::~OutputFile() {
    Abandon();
}

bool OutputFile::Open(const std::string& target) {
    target_ = target;
    if (target == "-") {
        toStdout_ = true;
        stream_ = stdout;
        return true;
    }
    // Only a regular file can be replaced by renaming: a device, a pipe or
    // a socket is written in place (/dev/null must stay what it is). A
    // symbolic link keeps pointing where it did; the file it names is
    // replaced.
    std::string replaced = target;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            Complain(target + ": " + std::strerror(EISDIR));
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            stream_ = std::fopen(target.c_str(), "wb");
            if (stream_ == nullptr) {
                Complain(target + ": " + std::strerror(errno));
                return false;
            }
            inPlace_ = true;
            return true;
        }
        struct stat link;
        if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* resolved = realpath(target.c_str(), nullptr);
            if (resolved != nullptr) {
                replaced = resolved;
                std::free(resolved);
            }
        }
        keepMode_ = true;
        mode_ = st.st_mode & 07777;
    }
    renameTo_ = replaced;
    return OpenTemporary(replaced);
}

bool OutputFile::OpenTemporary(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        Complain(target_ + ": " + std::strerror(EISDIR));
        return false;
    }
    std::string pattern = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
    if (pattern.size() >= sizeof pendingTemporary) {
        Complain(target_ + ": " + std::strerror(ENAMETOOLONG));
        return false;
    }
    // Block the signals while the name is not yet known to the handler.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    const int fd = mkstemp(pattern.data());
    const int error = errno;
    if (fd >= 0) WatchSignals(pattern);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        Complain(target_ + ": " + std::strerror(error));
        return false;
    }
    temporary_ = pattern;
    // mkstemp makes the file private; the image gets the permissions of the
    // file it replaces, or the usual ones.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, keepMode_ ? mode_ : 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int e = errno;
        close(fd);
        Abandon();
        Complain(target_ + ": " + std::strerror(e));
        return false;
    }
    return true;
}

bool OutputFile::Commit() {
    if (toStdout_) {
        stream_ = nullptr;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            Complain(std::string("standard output: ") + std::strerror(errno));
            return false;
        }
        return true;
    }
    if (stream_ == nullptr) return false;
    bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int error = errno;
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    stream_ = nullptr;
    if (inPlace_) {
        if (!ok) {
            Complain(target_ + ": " + std::strerror(error));
            return false;
        }
        return true;
    }
    if (ok && std::rename(temporary_.c_str(), renameTo_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Abandon();
        Complain(target_ + ": " + std::strerror(error));
        return false;
    }
    temporary_.clear();
    ForgetSignals();
    return true;
}

void OutputFile::Abandon() {
    if (inPlace_ && stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
        return;
    }
    if (toStdout_) {
        stream_ = nullptr;
        return;
    }
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
        ForgetSignals();
    }
}

}  // namespace cli
