// The DLL's side of the benchmark: vantorel.dll, loaded by its Windows
// driver (dll_driver.cpp) running under Wine as a child of this process, so
// that both builds convert the same files in the same interleaved rounds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace bench {

// What the driver reports of one conversion.
struct DllOutcome {
    bool ok = false;
    std::string error;       // why not, when !ok
    double seconds = 0;      // time: the whole conversion, in the driver's process
    uint64_t hash = 0;       // check: FNV-1a of every delivered row
    uint64_t delivered = 0;  // bytes of rows delivered
    uint32_t bandRows = 0;
};

// The FNV-1a hash that the driver's check gives, continued over count bytes.
uint64_t DeliveredHash(uint64_t hash, const uint8_t* bytes, size_t count);
constexpr uint64_t kDeliveredHashStart = 1469598103934665603ull;

class DllHost {
public:
    // Starts the driver from the Win32 build tree under Wine (through the
    // tests' Wine script and prefix); false, with a message, when it cannot.
    bool Start(const std::string& win32Dir, const std::string& wineScript, const std::string& prefix,
               std::string& error);
    // One timed conversion of the file.
    DllOutcome Time(const std::string& path) { return Request("time", path); }
    // One untimed conversion that hashes the delivered rows.
    DllOutcome Check(const std::string& path) { return Request("check", path); }
    void Stop();
    ~DllHost() { Stop(); }

private:
    DllOutcome Request(const char* verb, const std::string& path);
    FILE* requests_ = nullptr;
    FILE* replies_ = nullptr;
    pid_t pid_ = -1;
};

}  // namespace bench
