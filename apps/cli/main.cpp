// vantorel: a command-line host for the TIFF import filter.
//
//   vantorel info FILE... [--json]
//   vantorel tags FILE
//   vantorel convert FILE -o OUT.png [--image N] [--raw] [--json]
//
// Exit status: 0 success, 1 a failure (the filter's message, or a file that
// cannot be read or written), 2 a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli.h"

#ifndef VT_PROJECT_VERSION
#error "VT_PROJECT_VERSION comes from the build"
#endif

namespace {

const char kUsage[] =
    "usage: vantorel info FILE... [--json]\n"
    "       vantorel tags FILE\n"
    "       vantorel convert FILE -o OUT.png [--image N] [--raw] [--json]\n"
    "       vantorel --help | --version\n";

const char kHelp[] =
    "\n"
    "Reads TIFF files through the Vantorel import filter (libvantorel.so),\n"
    "calling it as a host image program does.\n"
    "\n"
    "Commands:\n"
    "  info FILE...    whether each file is TIFF, how many images it holds, and\n"
    "                  for each image its size, kind, colour bits, resolution,\n"
    "                  format and compression\n"
    "  tags FILE       the filter's report of every tag of every directory\n"
    "  convert FILE    converts one image band by band and writes it as PNG:\n"
    "                  bilevel as 1-bit grey, grey as 4- or 8-bit grey, palette\n"
    "                  images as indexed PNG with their colour map, colour as\n"
    "                  8-bit RGB\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT  where convert writes; - for standard output\n"
    "  --image N         the image to convert, 0 for the first (default 0)\n"
    "  --raw             write the delivered rows as they are, no PNG header\n"
    "  --json            info: one JSON object per file; convert: the header\n"
    "                    the filter gives for the image, as JSON\n"
    "  -h, --help        this text\n"
    "  --version         the tool's version and the filter's interface version\n"
    "\n"
    "Messages come from the filter, in its language: NORVALEX.INI beside the\n"
    "vantorel executable ([FORCELANGUAGE] LANGUAGE=25 for Russian), else the\n"
    "locale.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

int UsageError(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n%s", cli::kProgram, why.c_str(), kUsage);
    return cli::kExitUsage;
}

bool ParseImageNumber(const std::string& text, uint32_t* out) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > 65534) return false;  // image numbers are 16-bit; 65535 means "the first"
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command;
    cli::Options options;
    bool haveImage = false;
    bool optionsEnded = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The value of an option given as "--name=value" or as the next word.
        auto value = [&](const std::string& name, std::string* out) -> bool {
            if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
                *out = arg.substr(name.size() + 1);
                return true;
            }
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        auto is = [&](const char* name) {
            const size_t n = std::strlen(name);
            return arg == name || (arg.size() > n && arg.compare(0, n, name) == 0 && arg[n] == '=');
        };

        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            if (command.empty()) command = arg;
            else options.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return cli::kExitOk;
        } else if (arg == "--version") {
            std::printf("vantorel %s\nfilter interface version 0x%X\n", VT_PROJECT_VERSION,
                        static_cast<unsigned>(ConvGetVersion()));
            return cli::kExitOk;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "-o" || is("--output") || (arg.size() > 2 && arg.compare(0, 2, "-o") == 0)) {
            std::string out;
            if (arg.size() > 2 && arg[1] == 'o') out = arg.substr(2);
            else if (!value(arg == "-o" ? "-o" : "--output", &out)) return UsageError(arg + " needs a file name");
            if (out.empty()) return UsageError("empty output file name");
            if (options.haveOutput) return UsageError("only one output file");
            options.haveOutput = true;
            options.output = out;
        } else if (is("--image")) {
            std::string number;
            if (!value("--image", &number)) return UsageError("--image needs a number");
            if (!ParseImageNumber(number, &options.image))
                return UsageError("--image takes an image number from 0 to 65534, not '" + number + "'");
            haveImage = true;
        } else {
            return UsageError("unknown option " + arg);
        }
    }

    if (command.empty()) return UsageError("no command given");

    if (command == "info") {
        if (options.files.empty()) return UsageError("info needs at least one file");
        if (options.raw || options.haveOutput || haveImage) return UsageError("info takes only --json");
        return cli::RunInfo(options);
    }
    if (command == "tags") {
        if (options.files.size() != 1) return UsageError("tags takes exactly one file");
        if (options.raw || options.haveOutput || haveImage || options.json) return UsageError("tags takes no options");
        return cli::RunTags(options);
    }
    if (command == "convert") {
        if (options.files.size() != 1) return UsageError("convert takes exactly one file");
        if (!options.haveOutput && !options.json) return UsageError("convert needs -o OUT");
        if (options.raw && !options.haveOutput) return UsageError("--raw needs -o OUT");
        if (options.json && options.haveOutput && options.output == "-")
            return UsageError("--json and -o - both use standard output");
        return cli::RunConvert(options);
    }
    return UsageError("unknown command '" + command + "'");
}
