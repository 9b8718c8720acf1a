/*
 * Runs the benchmark's Windows driver as a child process and talks to it over two pipes, one
 * request line out and one reply line back. Start checks the files, writes the settings and spawns
 * the script; Request sends a line, blocks for the answer and parses it. The shared state is pid_,
 * where -1 means no child and makes Request fail and Stop do nothing. When the reply stream ends,
 * Request calls Stop itself, so later requests fail at once.
 */
#include "dll_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace bench {

// The running hash is the only state, so hashing bands one after another gives the same value as
// hashing them as one block. The multiplier must stay equal to the one in the driver's Hash.
uint64_t DeliveredHash(uint64_t hash, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

bool DllHost::Start(const std::string& win32Dir, const std::string& wineScript, const std::string& prefix,
                    std::string& error) {
    const std::string driver = win32Dir + "/bench/vantorel_dll_bench.exe";
    const std::string dll = win32Dir + "/vantorel.dll";
    struct stat st;
    for (const std::string& file : {driver, dll, wineScript}) {
        if (stat(file.c_str(), &st) != 0) {
            error = file + " is missing (scripts/build win32 makes it)";
            return false;
        }
    }
    // Extended decoding in the DLL too (NORVALEX.INI beside the driver), as
    // the native build reads.
    {
        std::ofstream ini(win32Dir + "/bench/NORVALEX.INI", std::ios::binary);
        ini << "[DECODING]\r\nEXTENDED=1\r\n";
        if (!ini) {
            error = "cannot write NORVALEX.INI beside " + driver;
            return false;
        }
    }
    // Closed on exec, so that no other child holds the driver's pipes open.
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    if (pipe2(up, O_CLOEXEC) != 0) {
        close(down[0]);
        close(down[1]);
        error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off for descriptors 0 and 1, so the child keeps these two ends
    // while the originals close.
    posix_spawn_file_actions_adddup2(&actions, down[0], 0);
    posix_spawn_file_actions_adddup2(&actions, up[1], 1);
    std::vector<std::string> args = {"bash", wineScript, prefix, "run", driver, dll};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "bash", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: with up[1] still open here, fgets in Request would
    // never see end of file after the driver exits.
    close(down[0]);
    close(up[1]);
    if (spawned != 0) {
        close(down[1]);
        close(up[0]);
        pid_ = -1;
        error = "cannot run bash " + wineScript;
        return false;
    }
    requests_ = fdopen(down[1], "w");
    replies_ = fdopen(up[0], "r");
    return true;
}

DllOutcome DllHost::Request(const char* verb, const std::string& path) {
    DllOutcome out;
    if (pid_ < 0) {
        out.error = "the DLL's driver is not running";
        return out;
    }
    std::fprintf(requests_, "%s %s\n", verb, path.c_str());
    std::fflush(requests_);
    char line[4096];
    if (!std::fgets(line, sizeof line, replies_)) {
        out.error = "the DLL's driver ended";
        Stop();
        return out;
    }
    line[std::strcspn(line, "\r\n")] = 0;
    if (std::strncmp(line, "ok ", 3) != 0) {
        out.error = std::strncmp(line, "error ", 6) == 0 ? line + 6 : line;
        return out;
    }
    char first[64];
    unsigned long long delivered = 0;
    unsigned bandRows = 0;
    if (std::sscanf(line + 3, "%63s %llu %u", first, &delivered, &bandRows) != 3) {
        out.error = std::string("unreadable reply: ") + line;
        return out;
    }
    // The verb decides how the first field reads: decimal seconds for time, a hexadecimal hash for
    // check.
    if (std::strcmp(verb, "time") == 0) out.seconds = std::strtod(first, nullptr);
    else out.hash = std::strtoull(first, nullptr, 16);
    out.delivered = delivered;
    out.bandRows = bandRows;
    out.ok = true;
    return out;
}

void DllHost::Stop() {
    if (pid_ < 0) return;
    // End of input ends the driver.
    std::fclose(requests_);
    std::fclose(replies_);
    // Reaps the child. Waiting with requests_ still open would block, as the driver reads until
    // end of input.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace bench
