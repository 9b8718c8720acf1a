// Speed and memory of the filter against libtiff, on the same files in the
// same process.
//
//   vantorel_bench [--small] [--reps N] [--images DIR] [--cache DIR]
//                  [--memory-size N] [--no-memory] [--dll] [--cpu N|all]
//                  [--benchmark_...]
//
// Every case is decoded by the filter through its exports, band by band, and
// by libtiff; each benchmark iteration runs both, alternating which goes
// first, so that machine noise falls on both alike. The table at the end
// gives the median throughput of each and the median of the per-iteration
// ratios. With --dll the Win32 build's vantorel.dll, driven under Wine by
// its own host (dll_driver.cpp), converts the same files in the same
// rounds, and a second table sets it beside the native build and libtiff.
// The timed rounds run on one CPU (the last one the process may use, or
// --cpu N), and the DLL's Wine processes with them: on a shared or virtual
// machine the cores' speeds differ from moment to moment, and a driver in
// another process would otherwise be timed on another core than the native
// build beside it. --cpu all leaves the scheduler to choose.
// Then the peak resident memory of one conversion of a large RGB image, by
// each reader in a child process of its own, at two heights.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "decode.h"
#include "dll_host.h"
#include "images.h"
#include "vantorel_posix.h"

extern char** environ;

namespace bench {
namespace {

struct Options {
    std::string images = VT_BENCH_IMAGES;
    std::string cache = VT_BENCH_CACHE;
    uint32_t divisor = 1;
    uint32_t reps = 7;
    uint32_t memorySize = 20000;
    bool memory = true;
    bool dll = false;
    int cpu = -1;  // -1: the last allowed CPU; -2: none chosen
};

struct Samples {
    // libtiff opened with its defaults (the file memory-mapped) and with
    // "rm" (read through read(), as the filter reads); ratios filter / each.
    std::vector<double> filter, libtiff, libtiffRead, plain, ratio, ratioRead, plainRatio;
    // The DLL under Wine; ratios DLL / native filter and DLL / libtiff,
    // the file mapped and read.
    std::vector<double> dll, dllRatio, dllLibtiffRatio, dllLibtiffReadRatio;
};

struct Measured {
    Case c;
    std::string path;
    uint64_t delivered = 0;
    uint32_t bandRows = 0;
    std::string check;  // outcome of the comparison with libtiff's pixels
    bool failed = false;
    uint64_t plainOffset = 0, plainBytes = 0;
    uint64_t hash = 0;     // of the rows the native filter delivered
    std::string dllCheck;  // outcome of the DLL's comparison with them
    bool dllFailed = false;
    Samples samples;
};

DllHost dllHost;
bool withDll = false;
int pinnedCpu = -1;  // the CPU the rounds run on, -1 when not pinned

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

template <typename F>
double Timed(F&& body) {
    auto start = std::chrono::steady_clock::now();
    body();
    return Seconds(std::chrono::steady_clock::now() - start);
}

// Runs the filter once over the file, comparing every band with libtiff's
// pixels where the layout has an exact counterpart.
void Verify(Measured& m, Buffer& hostBuffer) {
    std::vector<uint8_t> expected;
    std::string error;
    if (!LibtiffDeliveredImage(m.path, m.c, expected, error)) {
        m.check = error;
        m.failed = true;
        return;
    }
    uint64_t differing = 0;
    int64_t firstBad = -1;
    uint32_t pad = m.c.fax ? uint32_t(0xFF00 >> (((m.c.width - 1) & 7) + 1)) & 0xFF : 0xFF;
    uint64_t hash = kDeliveredHashStart;
    BandSink sink = [&](uint32_t first, uint32_t rows, const uint8_t* band, uint32_t rowBytes) {
        hash = DeliveredHash(hash, band, size_t(rows) * rowBytes);
        if (expected.empty()) return;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* got = band + size_t(r) * rowBytes;
            const uint8_t* want = &expected[size_t(first + r) * rowBytes];
            bool same = std::memcmp(got, want, rowBytes - 1) == 0 && (got[rowBytes - 1] & pad) == want[rowBytes - 1];
            if (!same) {
                ++differing;
                if (firstBad < 0) firstBad = first + r;
            }
        }
    };
    Outcome f = DecodeWithFilter(m.path, hostBuffer, &sink);
    m.bandRows = f.bandRows;
    m.hash = hash;
    m.delivered = uint64_t(DeliveredRowBytes(m.c)) * m.c.height;
    if (!f.ok) {
        m.check = "filter: " + f.error;
        m.failed = true;
    } else if (f.delivered != m.delivered) {
        m.check = "filter delivered " + std::to_string(f.delivered) + " bytes";
        m.failed = true;
    } else if (expected.empty()) {
        m.check = "codes only";
    } else if (differing) {
        m.check = std::to_string(differing) + " rows differ, first " + std::to_string(firstBad);
        m.failed = true;
    } else {
        m.check = "same pixels";
    }
}

// The DLL converts the file once: it must deliver the native filter's bytes
// in bands of the same height.
void VerifyDll(Measured& m) {
    if (m.failed) {
        m.dllCheck = "native filter failed";
        m.dllFailed = true;
        return;
    }
    const DllOutcome d = dllHost.Check(m.path);
    m.dllFailed = true;
    if (!d.ok) m.dllCheck = "DLL: " + d.error;
    else if (d.bandRows != m.bandRows) m.dllCheck = "DLL bandRows " + std::to_string(d.bandRows);
    else if (d.delivered != m.delivered) m.dllCheck = "DLL delivered " + std::to_string(d.delivered) + " bytes";
    else if (d.hash != m.hash) m.dllCheck = "DLL rows differ from native";
    else {
        m.dllCheck = "same bytes as native";
        m.dllFailed = false;
    }
}

void RunCase(benchmark::State& state, Measured* m) {
    Buffer hostBuffer, libtiffBuffer, plainBuffer;
    RasterBuffer raster;
    bool plain = m->plainBytes > 0;
    bool withFilter = !m->failed;  // a filter that fails its check is not timed
    // The plain read fills a band of the filter's size; before the filter
    // reports one, the size its band rule would give (32512 bytes at most).
    uint32_t rowBytes = DeliveredRowBytes(m->c);
    uint32_t bandRows = m->bandRows ? m->bandRows : std::max<uint32_t>(1, 32512 / rowBytes);
    uint32_t piece = bandRows * rowBytes;
    uint64_t iteration = 0;
    const bool timeDll = withDll && !m->dllFailed;
    for (auto _ : state) {
        Outcome f, l, r, p;
        DllOutcome d;
        d.ok = true;
        double tf = 0, tl = 0, tr = 0, tp = 0;
        auto filter = [&] {
            if (withFilter) tf = Timed([&] { f = DecodeWithFilter(m->path, hostBuffer); });
            else f.ok = true;
        };
        auto libtiff = [&] { tl = Timed([&] { l = DecodeWithLibtiff(m->path, libtiffBuffer, raster); }); };
        auto libtiffRead = [&] { tr = Timed([&] { r = DecodeWithLibtiff(m->path, libtiffBuffer, raster, false); }); };
        // Timed by the driver in its own process: Wine's start and the pipe
        // are outside the time.
        auto dll = [&] { d = dllHost.Time(m->path); };
        // Each goes first in turn.
        std::vector<std::function<void()>> readers = {filter, libtiff, libtiffRead};
        if (timeDll) readers.push_back(dll);
        const size_t first = iteration++ % readers.size();
        for (size_t i = 0; i < readers.size(); ++i) readers[(first + i) % readers.size()]();
        if (plain) tp = Timed([&] { p = PlainRead(m->path, m->plainOffset, m->plainBytes, piece, plainBuffer); });
        if (!f.ok || !l.ok || !r.ok || (plain && !p.ok) || !d.ok) {
            state.SkipWithError((!f.ok   ? f.error
                                 : !l.ok ? l.error
                                 : !r.ok ? r.error
                                 : !d.ok ? "DLL: " + d.error
                                         : p.error)
                                    .c_str());
            m->failed = true;
            break;
        }
        state.SetIterationTime(tf + tl + tr + tp + d.seconds);
        m->samples.libtiff.push_back(tl);
        m->samples.libtiffRead.push_back(tr);
        if (plain) m->samples.plain.push_back(tp);
        if (withFilter) {
            m->samples.filter.push_back(tf);
            m->samples.ratio.push_back(tl / tf);
            m->samples.ratioRead.push_back(tr / tf);
            if (plain) m->samples.plainRatio.push_back(tf / tp);
        }
        if (timeDll) {
            m->samples.dll.push_back(d.seconds);
            if (withFilter) m->samples.dllRatio.push_back(tf / d.seconds);
            m->samples.dllLibtiffRatio.push_back(tl / d.seconds);
            m->samples.dllLibtiffReadRatio.push_back(tr / d.seconds);
        }
    }
    double mb = double(m->delivered) / 1e6;
    state.counters["libtiff_MBps"] = mb / Median(m->samples.libtiff);
    state.counters["libtiff_rm_MBps"] = mb / Median(m->samples.libtiffRead);
    if (withFilter) {
        state.counters["filter_MBps"] = mb / Median(m->samples.filter);
        state.counters["ratio"] = Median(m->samples.ratio);
    }
    if (timeDll) state.counters["dll_MBps"] = mb / Median(m->samples.dll);
}

// Pins the process, and the children it starts from now on, to one CPU.
bool PinToCpu(int cpu) {
    if (cpu == -2) return true;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return true;
    if (cpu == -1) {
        for (int c = CPU_SETSIZE - 1; c >= 0 && cpu == -1; --c)
            if (CPU_ISSET(c, &allowed)) cpu = c;
        if (cpu == -1) return true;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    if (cpu < CPU_SETSIZE) CPU_SET(cpu, &one);
    if (cpu >= CPU_SETSIZE || sched_setaffinity(0, sizeof one, &one) != 0) {
        std::fprintf(stderr, "bench: cannot run on CPU %d\n", cpu);
        return false;
    }
    pinnedCpu = cpu;
    return true;
}

std::string Machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown CPU";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    std::string where = pinnedCpu >= 0 ? "; timed on CPU " + std::to_string(pinnedCpu) : "; not pinned to a CPU";
    return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs online" + where;
}

void PrintTable(const std::vector<Measured>& all) {
    std::printf("\nMachine: %s; libtiff %s\n", Machine().c_str(),
                std::strtok(std::string(TIFFGetVersion()).data(), "\n"));
    std::printf("MB = 10^6 bytes of delivered rows; medians of the interleaved runs.\n\n");
    std::printf("%-18s %6s %4s %8s %8s %8s %6s %6s %7s %8s %7s  %s\n", "case", "MB", "band", "filter", "libtiff",
                "lt 'rm'", "ratio", "r 'rm'", "target", "read", "f/read", "check");
    std::printf("%-18s %6s %4s %8s %8s %8s %6s %6s %7s %8s %7s\n", "", "", "", "MB/s", "MB/s", "MB/s", "", "", "",
                "MB/s", "");
    for (const Measured& m : all) {
        double mb = double(m.delivered) / 1e6;
        auto rate = [&](const std::vector<double>& v, char* out, size_t size) {
            if (v.empty()) std::snprintf(out, size, "-");
            else std::snprintf(out, size, "%.0f", mb / Median(v));
        };
        char filter[32], lib[32], libRead[32], read[32] = "", versus[32] = "";
        char ratio[32] = "-", ratioRead[32] = "-";
        rate(m.samples.filter, filter, sizeof filter);
        rate(m.samples.libtiff, lib, sizeof lib);
        rate(m.samples.libtiffRead, libRead, sizeof libRead);
        if (!m.samples.plain.empty()) rate(m.samples.plain, read, sizeof read);
        const char* target = "-";
        if (!m.samples.filter.empty()) {
            double r = Median(m.samples.ratio);
            std::snprintf(ratio, sizeof ratio, "%.2f", r);
            std::snprintf(ratioRead, sizeof ratioRead, "%.2f", Median(m.samples.ratioRead));
            bool met = r >= 1.0;
            if (!m.samples.plain.empty()) {
                double pr = Median(m.samples.plainRatio);
                std::snprintf(versus, sizeof versus, "%.2f%s", pr, pr <= 1.5 ? "" : "!");
                met = met && pr <= 1.5;
            }
            target = met ? "met" : "BEHIND";
        }
        std::printf("%-18s %6.1f %4u %8s %8s %8s %6s %6s %7s %8s %7s  %s\n", m.c.name, mb, m.bandRows, filter, lib,
                    libRead, ratio, ratioRead, target, read, versus, m.check.c_str());
    }
    std::printf(
        "\nratio = filter MB/s / libtiff MB/s, file mapped (libtiff's default; target >= 1.0);\n"
        "r 'rm' = filter MB/s / libtiff MB/s with the file read, not mapped (mode \"rm\");\n"
        "f/read = filter time / plain read() time of the same bytes into a band-sized buffer "
        "(target <= 1.5).\n");
}

// The shipped DLL beside the native build and libtiff, from the same rounds.
void PrintDllTable(const std::vector<Measured>& all) {
    std::printf("\nvantorel.dll (i686, under Wine) and the native build, same files, same rounds.\n\n");
    std::printf("%-18s %6s %8s %8s %7s %8s %7s %7s %7s  %s\n", "case", "MB", "native", "DLL", "DLL/", "libtiff", "DLL/",
                "DLL/", "target", "check");
    std::printf("%-18s %6s %8s %8s %7s %8s %7s %7s %7s\n", "", "", "MB/s", "MB/s", "native", "MB/s", "libtiff",
                "lt 'rm'", "");
    for (const Measured& m : all) {
        const double mb = double(m.delivered) / 1e6;
        auto rate = [&](const std::vector<double>& v) {
            char out[32] = "-";
            if (!v.empty()) std::snprintf(out, sizeof out, "%.0f", mb / Median(v));
            return std::string(out);
        };
        auto ratio = [&](const std::vector<double>& v) {
            char out[32] = "-";
            if (!v.empty()) std::snprintf(out, sizeof out, "%.2f", Median(v));
            return std::string(out);
        };
        const char* target = "-";
        if (!m.samples.dllRatio.empty())
            target = Median(m.samples.dllRatio) >= 0.8 && Median(m.samples.dllLibtiffRatio) >= 1.0 ? "met" : "BEHIND";
        std::printf("%-18s %6.1f %8s %8s %7s %8s %7s %7s %7s  %s\n", m.c.name, mb, rate(m.samples.filter).c_str(),
                    rate(m.samples.dll).c_str(), ratio(m.samples.dllRatio).c_str(), rate(m.samples.libtiff).c_str(),
                    ratio(m.samples.dllLibtiffRatio).c_str(), ratio(m.samples.dllLibtiffReadRatio).c_str(), target,
                    m.dllCheck.c_str());
    }
    std::printf(
        "\nDLL/native = native filter time / DLL time (target >= 0.8); DLL/libtiff = libtiff time, file mapped,\n"
        "/ DLL time (target >= 1.0); DLL/lt 'rm' = libtiff time, file read (mode \"rm\"), / DLL time.\n"
        "The DLL is timed inside its Wine process (QueryPerformanceCounter).\n");
}

// ---- Peak memory, one conversion per child process.

// The child: one conversion by the given reader, then exit.
int RssChild(const std::string& mode, const std::string& path) {
    Buffer buffer;
    RasterBuffer raster;
    if (mode == "baseline") return 0;
    if (mode == "filter") return DecodeWithFilter(path, buffer).ok ? 0 : 1;
    if (mode == "libtiff") return DecodeWithLibtiff(path, buffer, raster).ok ? 0 : 1;
    if (mode == "libtiff-read") return DecodeWithLibtiff(path, buffer, raster, false).ok ? 0 : 1;
    if (mode == "libtiff-rgba") {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        if (!tif) return 1;
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        raster.resize(size_t(w) * h);
        int ok = TIFFReadRGBAImage(tif, w, h, raster.data(), 0);
        TIFFClose(tif);
        return ok ? 0 : 1;
    }
    return 2;
}

// Peak resident memory of a child in kilobytes, or -1 when it failed.
// A child's ru_maxrss also counts the memory of the process it was spawned
// from (the spawn shares or copies that process until the exec), so the
// children are spawned by a launcher forked at start-up, while this process
// is still small, and never by the benchmark itself once it has grown.
long SpawnAndMeasure(const std::string& mode, const std::string& path) {
    std::string self = "/proc/self/exe";
    std::vector<std::string> args = {"vantorel_bench", "--rss", mode, path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

struct Launcher {
    FILE* requests = nullptr;  // "mode\npath\n" per child
    FILE* replies = nullptr;   // peak kilobytes per child
    pid_t pid = -1;
};

Launcher launcher;

void StartLauncher() {
    // Closed on exec, so that the children it spawns (and the DLL's driver)
    // do not hold the launcher's pipes open.
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        FILE* in = fdopen(down[0], "r");
        FILE* out = fdopen(up[1], "w");
        char mode[64], path[4096];
        while (std::fgets(mode, sizeof mode, in) && std::fgets(path, sizeof path, in)) {
            mode[std::strcspn(mode, "\n")] = 0;
            path[std::strcspn(path, "\n")] = 0;
            std::fprintf(out, "%ld\n", SpawnAndMeasure(mode, path));
            std::fflush(out);
        }
        _exit(0);
    }
    close(down[0]);
    close(up[1]);
    if (pid < 0) return;
    launcher.pid = pid;
    launcher.requests = fdopen(down[1], "w");
    launcher.replies = fdopen(up[0], "r");
}

void StopLauncher() {
    if (launcher.pid < 0) return;
    std::fclose(launcher.requests);
    std::fclose(launcher.replies);
    waitpid(launcher.pid, nullptr, 0);
    launcher.pid = -1;
}

long PeakRss(const std::string& mode, const std::string& path) {
    if (launcher.pid < 0) return -1;
    std::fprintf(launcher.requests, "%s\n%s\n", mode.c_str(), path.c_str());
    std::fflush(launcher.requests);
    long kb = -1;
    if (std::fscanf(launcher.replies, "%ld", &kb) != 1) return -1;
    return kb;
}

bool MeasureMemory(const Options& opt) {
    uint32_t side = opt.memorySize;
    uint32_t heights[] = {side / 10, side};
    std::printf(
        "\nPeak resident memory of one conversion of an RGB LZW or Deflate image (one row per strip)\n"
        "and of a JPEG YCbCr 2x2 photograph (strips of 16 rows), each in a child process (getrusage ru_maxrss); 'over' "
        "is above a child that "
        "converts nothing.\n\n");
    long base = PeakRss("baseline", "");
    std::printf("%-14s %-34s %10s %10s\n", "image", "reader", "peak MB", "over MB");
    std::printf("%-14s %-34s %10.1f %10s\n", "-", "none (process floor)", base / 1024.0, "-");
    bool ok = base >= 0;
    const char* modes[][2] = {{"filter", "filter, bands"},
                              {"libtiff", "libtiff, strips (file mapped)"},
                              {"libtiff-read", "libtiff, strips (file read, 'rm')"},
                              {"libtiff-rgba", "libtiff, TIFFReadRGBAImage"}};
    for (uint32_t k = 0; k < 6; ++k) {
        const uint32_t h = heights[k % 2];
        Case c = k < 2 ? MemoryCase(side, h) : k < 4 ? JpegMemoryCase(side, h) : DeflateMemoryCase(side, h);
        std::string path = CachedFile(c, opt.cache);
        if (path.empty()) {
            std::printf("cannot write the %ux%u image\n", side, h);
            return false;
        }
        char image[32];
        std::snprintf(image, sizeof image, "%s%ux%u", k < 2 ? "" : k < 4 ? "jpeg " : "zip ", side, h);
        for (auto& mode : modes) {
            long kb = PeakRss(mode[0], path);
            if (kb < 0) {
                std::printf("%-14s %-34s %10s\n", image, mode[1], "failed");
                ok = false;
                continue;
            }
            std::printf("%-14s %-34s %10.1f %10.1f\n", image, mode[1], kb / 1024.0, (kb - base) / 1024.0);
        }
    }
    return ok;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    // Extended decoding on, for the JPEG cases; the files the standard set
    // reads are delivered the same either way. The DLL's driver finds its
    // NORVALEX.INI (DllHost::Start).
    VtSetExtendedDecoding(1);
    if (argc == 4 && std::strcmp(argv[1], "--rss") == 0) {
        TIFFSetWarningHandler(nullptr);
        return RssChild(argv[2], argv[3]);
    }
    StartLauncher();
    // Extended decoding, as the tool reads: the BigTIFF, Group 4, 2-D
    // Group 3 and 16-bit cases need it, and it changes nothing for the
    // files the standard set reads.
    VtSetExtendedDecoding(1);
    benchmark::Initialize(&argc, argv);
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "bench: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--small") {
            opt.divisor = 8;
            opt.reps = 1;
            opt.memorySize = 2000;
        } else if (a == "--reps") {
            opt.reps = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--images") {
            opt.images = value();
        } else if (a == "--cache") {
            opt.cache = value();
        } else if (a == "--memory-size") {
            opt.memorySize = std::max(100, std::atoi(value().c_str()));
        } else if (a == "--no-memory") {
            opt.memory = false;
        } else if (a == "--dll") {
            opt.dll = true;
        } else if (a == "--cpu") {
            const std::string v = value();
            opt.cpu = v == "all" ? -2 : std::max(0, std::atoi(v.c_str()));
        } else {
            std::fprintf(stderr, "bench: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (!LoadSources(opt.images)) return 1;
    if (!PinToCpu(opt.cpu)) return 1;
    // Extended decoding reads the L*a*b* and reference-range cases; every
    // other case is read as the standard set reads it.
    VtSetExtendedDecoding(1);

    std::vector<Measured> all;
    for (const Case& c : Cases(opt.divisor)) {
        Measured m;
        m.c = c;
        m.path = CachedFile(c, opt.cache);
        if (m.path.empty()) {
            std::fprintf(stderr, "bench: cannot write the image of '%s'\n", c.name);
            return 1;
        }
        all.push_back(m);
    }
    if (opt.dll) {
        std::string error;
        if (!dllHost.Start(VT_BENCH_WIN32_DIR, VT_BENCH_WINE_SCRIPT, VT_BENCH_WINE_PREFIX, error)) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return 1;
        }
        withDll = true;
    }
    Buffer hostBuffer;
    for (Measured& m : all) {
        Verify(m, hostBuffer);
        if (withDll) VerifyDll(m);
        if (m.c.compression == 1 && !m.c.planes && !m.c.ycbcr && !PixelDataSpan(m.path, m.plainOffset, m.plainBytes))
            m.plainBytes = 0;
    }
    for (Measured& m : all) {
        benchmark::RegisterBenchmark(m.c.name, RunCase, &m)
            ->Iterations(opt.reps)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable(all);
    if (withDll) PrintDllTable(all);
    dllHost.Stop();

    bool ok = std::none_of(all.begin(), all.end(), [](const Measured& m) { return m.failed || m.dllFailed; });
    if (opt.memory) ok = MeasureMemory(opt) && ok;
    StopLauncher();
    return ok ? 0 : 1;
}
