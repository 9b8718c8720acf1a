#include "output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace cli {
namespace {

// The named temporary file being written, for the signal handler: an
// interrupted conversion removes it before the process ends.
char pendingTemporary[PATH_MAX + 1];

// Every signal whose default action ends the process and that a handler
// may catch: the requests to end, and the faults (a fault's handler returns
// to the faulting instruction, which then meets the default action).
// SIGKILL and SIGSTOP cannot be caught.
const int kEndingSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP, SIGSYS};

extern "C" void RemovePendingAndDie(int signal) {
    if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void WatchSignals(const std::string& temporary) {
    std::strncpy(pendingTemporary, temporary.c_str(), sizeof pendingTemporary - 1);
    for (int s : kEndingSignals) std::signal(s, RemovePendingAndDie);
}

void ForgetSignals() {
    for (int s : kEndingSignals) std::signal(s, SIG_DFL);
    pendingTemporary[0] = '\0';
}

// Blocks every signal that can be blocked while it lives.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// A short hidden name in `folder` that no file has yet: short, so that it
// fits the file system whatever the target's name.
std::string FreshName(const std::string& folder) {
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(getpid())};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = folder + "/.vantorel-";
    for (int i = 0; i < 10; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

}  // namespace

void ReportOversizedWrites() {
    std::signal(SIGXFSZ, SIG_IGN);
}

OutputFile::~OutputFile() {
    Abandon();
}

bool OutputFile::Fail(int error) {
    Abandon();
    Complain(target_ + ": " + Reason(error));
    return false;
}

bool OutputFile::Open(const std::string& target) {
    target_ = target;
    if (target == "-") {
        toStdout_ = true;
        stream_ = stdout;
        return true;
    }
    // Only a regular file can be replaced by a new one: a device, a pipe or
    // a socket is written in place (/dev/null must stay what it is). A
    // symbolic link keeps pointing where it did; the file it names is
    // replaced.
    replaced_ = target;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            stream_ = std::fopen(target.c_str(), "wb");
            if (stream_ == nullptr) return Fail(errno);
            inPlace_ = true;
            return true;
        }
        struct stat link;
        if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (char* resolved = realpath(target.c_str(), nullptr)) {
                replaced_ = resolved;
                std::free(resolved);
            }
        }
        keepMode_ = true;
        mode_ = st.st_mode & 07777;
    }
    const size_t slash = replaced_.rfind('/');
    if (slash == replaced_.size() - 1) return Fail(EISDIR);
    folder_ = slash == std::string::npos ? std::string(".")
              : slash == 0               ? std::string("/")
                                         : replaced_.substr(0, slash);
    return OpenTemporary();
}

bool OutputFile::OpenTemporary() {
    // The image gets the permissions of the file it replaces, or the usual
    // ones for a new file.
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = keepMode_ ? mode_ : 0666 & ~mask;

    int fd = open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(errno);
    if (fd < 0) {
        // No unnamed files here: a named one, known to the signal handler
        // before it exists.
        SignalsHeld held;
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temporary_ = FreshName(folder_);
            WatchSignals(temporary_);
            fd = open(temporary_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            const int error = errno;
            temporary_.clear();
            ForgetSignals();
            return Fail(error);
        }
    }
    fchmod(fd, mode);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        close(fd);
        return Fail(error);
    }
    return true;
}

// The unnamed file gets its name: straight under the target's name when
// there is none yet, else under a fresh name that then replaces the target
// in one step. Signals wait meanwhile, so only SIGKILL between the two
// steps could leave the fresh name behind.
bool OutputFile::LinkIntoPlace() {
    const int fd = fileno(stream_);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // Through /proc, as any user may; without /proc, by the descriptor
    // itself, which the system allows to privileged processes.
    const auto link = [&](const std::string& name) {
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        return errno == ENOENT && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
    };
    SignalsHeld held;
    if (link(replaced_)) return true;
    if (errno != EEXIST) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string fresh = FreshName(folder_);
        if (!link(fresh)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (std::rename(fresh.c_str(), replaced_.c_str()) == 0) return true;
        const int error = errno;
        unlink(fresh.c_str());
        errno = error;
        return false;
    }
    return false;
}

bool OutputFile::Commit() {
    if (toStdout_) {
        stream_ = nullptr;
        return FinishOut();
    }
    if (stream_ == nullptr) return false;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) return Fail(errno ? errno : EIO);
    if (inPlace_) {
        FILE* stream = stream_;
        stream_ = nullptr;
        if (std::fclose(stream) != 0) return Fail(errno);
        return true;
    }
    if (temporary_.empty()) {
        if (!LinkIntoPlace()) return Fail(errno);
    } else if (std::rename(temporary_.c_str(), replaced_.c_str()) != 0) {
        return Fail(errno);
    } else {
        temporary_.clear();
        ForgetSignals();
    }
    FILE* stream = stream_;
    stream_ = nullptr;
    std::fclose(stream);
    return true;
}

void OutputFile::Abandon() {
    if (toStdout_) {
        stream_ = nullptr;
        return;
    }
    if (stream_ != nullptr) {
        std::fclose(stream_);  // an unnamed file vanishes here
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
        ForgetSignals();
    }
}

}  // namespace cli
