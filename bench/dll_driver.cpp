// The benchmark's Windows side: a host that loads vantorel.dll as a host
// program does and converts the files the native benchmark names, timing
// each whole conversion in-process with QueryPerformanceCounter. It runs
// under Wine as a child of the native benchmark and takes its requests on
// standard input, one a line, so that the two builds are measured in the
// same interleaved rounds:
//
//   time PATH    one conversion, timed: "ok SECONDS BYTES BANDROWS"
//   check PATH   one conversion, untimed: "ok HASH BYTES BANDROWS", HASH the
//                FNV-1a (64 bits, hexadecimal) of every delivered row
//
// A failure answers "error TEXT". End of input ends the driver.
//
//   vantorel_dll_bench DLL
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "buffer.h"
#include "vantorel.h"

namespace {

struct Exports {
    decltype(&RDReadHeader) readHeader;
    decltype(&RDSetupReading) setupReading;
    decltype(&RDReadBand) readBand;
    decltype(&RDCleanUp) cleanUp;
};

struct Outcome {
    std::string error;  // empty when the conversion succeeded
    uint64_t delivered = 0;
    uint32_t bandRows = 0;
    uint64_t hash = 1469598103934665603ull;
};

// Unix paths from the native benchmark lie on Wine's drive Z:.
std::string HostPath(const std::string& path) {
    std::string p = path[0] == '/' ? "Z:" + path : path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

void Hash(uint64_t& h, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
}

// The native benchmark's conversion: open, RDReadHeader, RDSetupReading,
// consecutive bands of bandRows rows into a buffer reused across calls,
// RDCleanUp, close.
Outcome Convert(const Exports& vt, const std::string& path, bench::Buffer& buffer, bool hash) {
    Outcome out;
    HFILE file = _lopen(HostPath(path).c_str(), OF_READ);
    if (file == HFILE_ERROR) {
        out.error = "cannot open " + path;
        return out;
    }
    uint8_t palette[768];
    RDConvRecord record;
    std::memset(&record, 0, sizeof record);
    record.fileHandle = static_cast<uint32_t>(file);
    record.palette = palette;
    int32_t code = vt.readHeader(&record, 0, 0);
    if (code == 0) code = vt.setupReading(&record);
    if (code != 0) out.error = "header or set-up returned " + std::to_string(code);
    const uint32_t bandRows = record.bandRows;
    out.bandRows = bandRows;
    if (code == 0 && bandRows == 0) out.error = "bandRows is 0";
    if (out.error.empty()) {
        const size_t need = size_t(bandRows) * record.rowBytes;
        if (buffer.size() < need) buffer.resize(need);
        for (uint32_t first = 0; first < record.height; first += bandRows) {
            record.bandFirstRow = first;
            record.bandRowCount = record.height - first < bandRows ? record.height - first : bandRows;
            code = vt.readBand(&record, buffer.data());
            if (code != 0) {
                out.error = "RDReadBand returned " + std::to_string(code) + " at row " + std::to_string(first);
                break;
            }
            const size_t bytes = size_t(record.bandRowCount) * record.rowBytes;
            if (hash) Hash(out.hash, buffer.data(), bytes);
            out.delivered += bytes;
        }
    }
    vt.cleanUp(&record);
    _lclose(file);
    return out;
}

template <typename F>
bool Resolve(HMODULE dll, const char* name, F& slot) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return slot != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantorel_dll_bench DLL\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    Exports vt{};
    if (!dll || !Resolve(dll, "RDReadHeader", vt.readHeader) || !Resolve(dll, "RDSetupReading", vt.setupReading) ||
        !Resolve(dll, "RDReadBand", vt.readBand) || !Resolve(dll, "RDCleanUp", vt.cleanUp)) {
        std::fprintf(stderr, "vantorel_dll_bench: cannot load %s\n", argv[1]);
        return 1;
    }
    // Lines end in a bare line feed both ways, as the native side writes them.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    bench::Buffer buffer;
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string request(line);
        while (!request.empty() && (request.back() == '\n' || request.back() == '\r')) request.pop_back();
        const size_t space = request.find(' ');
        const std::string verb = request.substr(0, space);
        const std::string path = space == std::string::npos ? "" : request.substr(space + 1);
        if (verb == "time") {
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            const Outcome o = Convert(vt, path, buffer, false);
            QueryPerformanceCounter(&end);
            if (o.error.empty())
                std::printf("ok %.9f %llu %u\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart),
                            static_cast<unsigned long long>(o.delivered), o.bandRows);
            else std::printf("error %s\n", o.error.c_str());
        } else if (verb == "check") {
            const Outcome o = Convert(vt, path, buffer, true);
            if (o.error.empty())
                std::printf("ok %016llx %llu %u\n", static_cast<unsigned long long>(o.hash),
                            static_cast<unsigned long long>(o.delivered), o.bandRows);
            else std::printf("error %s\n", o.error.c_str());
        } else {
            std::printf("error unknown request %s\n", verb.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
