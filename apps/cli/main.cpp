// vantorel: a command-line host for the TIFF import filter.
//
//   vantorel info FILE... [--all] [--json] [--strict]
//   vantorel tags FILE... [--json] [--strict]
//   vantorel convert FILE -o OUT.png [--image N] [--raw] [--json] [--strict]
//   vantorel convert FILE --all -o 'PATTERN-%d.png' [--raw] [--json] [--strict]
//
// Exit status: 0 success, 1 a failure (the filter's message, or a file that
// cannot be read or written), 2 a usage error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cli.h"
#include "vantorel_posix.h"

#ifndef VT_PROJECT_VERSION
#error "VT_PROJECT_VERSION comes from the build"
#endif

namespace {

using cli::Tr;

std::string Usage() {
    return Tr(
        "usage: vantorel info FILE... [--all] [--json] [--strict]\n"
        "       vantorel tags FILE... [--json] [--strict]\n"
        "       vantorel convert FILE -o OUT.png [--image N] [--raw] [--json] [--strict]\n"
        "       vantorel convert FILE --all -o PATTERN-%d.png [--raw] [--json] [--strict]\n"
        "       vantorel --help | --version\n");
}

std::string Help() {
    return Tr(
        "\n"
        "Reads TIFF files through the Vantorel import filter (libvantorel.so),\n"
        "calling it as a host image program does. FILE - reads standard input.\n"
        "\n"
        "Commands:\n"
        "  info FILE...    whether each file is TIFF, how many images it holds, and\n"
        "                  for each image its size, kind, colour bits, resolution,\n"
        "                  format and compression (the first 256 images; --all for\n"
        "                  every one)\n"
        "  tags FILE...    the filter's report of every tag of every directory\n"
        "  convert FILE    converts one image band by band and writes it as PNG:\n"
        "                  bilevel as 1-bit grey, grey as 4- or 8-bit grey, palette\n"
        "                  images as indexed PNG with their colour map, colour as\n"
        "                  8-bit RGB\n"
        "\n"
        "Options:\n"
        "  -o, --output OUT  where convert writes; - for standard output; with --all\n"
        "                    a pattern whose %d takes the image number\n"
        "  --image N         the image to convert, 0 for the first (default 0)\n"
        "  --all             info: describe every image; convert: write every image\n"
        "  --raw             write the delivered rows as they are, no PNG header\n"
        "  --json            one JSON object per file (info, tags) or per image\n"
        "                    (convert: the header the filter gives for it)\n"
        "  --strict          only the filter's standard set of TIFF images, without\n"
        "                    extended decoding (which the tool turns on otherwise)\n"
        "  -h, --help        this text\n"
        "  --version         the tool's version and the filter's interface version\n"
        "\n"
        "Texts come in the filter's language: NORVALEX.INI beside the vantorel\n"
        "executable ([FORCELANGUAGE] LANGUAGE=25 for Russian), else the locale.\n"
        "\n"
        "Exit status: 0 success, 1 failure, 2 usage error.\n");
}

// Returns the exit status so that main can report and leave in one return statement. The text goes
// to standard error, which keeps standard output free for results.
int UsageError(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n%s", cli::kProgram, cli::Local(why).c_str(), cli::Local(Usage()).c_str());
    return cli::kExitUsage;
}

// A usage error about a name the user gave: the name's bytes stay as they are.
int UsageErrorAbout(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n%s", cli::kProgram, name.c_str(), cli::Local(why).c_str(),
                 cli::Local(Usage()).c_str());
    return cli::kExitUsage;
}

// On failure *out is left untouched.
bool ParseImageNumber(const std::string& text, uint32_t* out) {
    // Five digits give at most 99999, so strtoul below cannot overflow. Leading zeros count
    // towards the length: 00007 is 7, but 000007 is refused.
    if (text.empty() || text.size() > 5) return false;
    // strtoul alone would also accept leading spaces, a sign, or digits followed by other text, so
    // each character is checked first.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > 65534) return false;  // image numbers are 16-bit; 65535 means "the first"
    *out = static_cast<uint32_t>(value);
    return true;
}

// The extension of a file name, lower case, with its dot; empty when none.
std::string Extension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/out" has no extension, while
    // "a.b/out.PNG" gives ".png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = name.substr(dot);
    // Only ASCII letters are changed, 'A' (65) becoming 'a' (97), so the result does not depend on
    // the locale.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ext;
}

// Whether an output name's extension promises an image format the tool
// does not write. (--raw output named .png is the user's own choice.)
bool NamesAnotherFormat(const std::string& name) {
    // Entries must be in lower case with their dot, since they are compared with what Extension
    // returns. A name with no extension, or with one not listed here, is accepted.
    static const char* const kImageExtensions[] = {".tif", ".tiff", ".jpg", ".jpeg", ".jpe",  ".jfif", ".jp2",  ".j2k",
                                                   ".jxl", ".bmp",  ".dib", ".gif",  ".webp", ".heic", ".heif", ".avif",
                                                   ".ico", ".tga",  ".pcx", ".ppm",  ".pgm",  ".pbm",  ".pnm",  ".psd",
                                                   ".exr", ".xpm",  ".svg", ".pdf",  ".eps",  ".ps"};
    const std::string ext = Extension(name);
    for (const char* image : kImageExtensions)
        if (ext == image) return true;
    return false;
}

// The status of a step after which the command line goes on.
constexpr int kGoOn = -1;

// The words of the command line, one after the other.
struct Arguments {
    Arguments(int count, char** words) : argc(count), argv(words) {}

    int argc;
    char** argv;
    int i = 0;
    std::string arg;  // the current word

    bool Next() {
        if (++i >= argc) return false;
        arg = argv[i];
        return true;
    }
    // Whether the word is option `name`, alone or as "name=value".
    bool Is(const char* name) const {
        const size_t n = std::strlen(name);
        return arg == name || (arg.size() > n && arg.compare(0, n, name) == 0 && arg[n] == '=');
    }
    // The value of option `name`, given as "name=value" or as the next word.
    bool Value(const std::string& name, std::string* out) {
        if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
            *out = arg.substr(name.size() + 1);
            return true;
        }
        if (i + 1 >= argc) return false;
        *out = argv[++i];
        return true;
    }
};

// Text the command line asks for (--help, --version), which ends it.
int PrintAndEnd(const std::string& text) {
    cli::Out(text);
    return cli::FinishOut() ? cli::kExitOk : cli::kExitFailure;
}

int ParseOutput(Arguments& args, cli::Options* options) {
    const std::string& arg = args.arg;
    std::string out;
    if (arg.size() > 2 && arg[1] == 'o') out = arg.substr(2);
    else if (!args.Value(arg == "-o" ? "-o" : "--output", &out))
        return UsageError(cli::FormatText(Tr("%s needs a file name"), arg.c_str()));
    if (out.empty()) return UsageError(Tr("empty output file name"));
    if (options->haveOutput) return UsageError(Tr("only one output file"));
    options->haveOutput = true;
    options->output = out;
    return kGoOn;
}

int ParseImage(Arguments& args, cli::Options* options, bool* haveImage) {
    std::string number;
    if (!args.Value("--image", &number)) return UsageError(Tr("--image needs a number"));
    if (!ParseImageNumber(number, &options->image))
        return UsageError(
            cli::FormatText(Tr("--image takes an image number from 0 to 65534, not '%s'"), number.c_str()));
    *haveImage = true;
    return kGoOn;
}

// One option; kGoOn, or the exit status of a command line that ends here.
int ParseOption(Arguments& args, cli::Options* options, bool* haveImage) {
    const std::string& arg = args.arg;
    if (arg == "-h" || arg == "--help") return PrintAndEnd(cli::Local(Usage() + Help()));
    if (arg == "--version")
        return PrintAndEnd(cli::Format("vantorel %s\n", VT_PROJECT_VERSION) +
                           cli::Local(cli::FormatText(Tr("filter interface version 0x%X\n"),
                                                      static_cast<unsigned>(ConvGetVersion()))));
    bool* const flag = arg == "--json"     ? &options->json
                       : arg == "--raw"    ? &options->raw
                       : arg == "--all"    ? &options->all
                       : arg == "--strict" ? &options->strict
                                           : nullptr;
    if (flag != nullptr) {
        *flag = true;
        return kGoOn;
    }
    if (arg == "-o" || args.Is("--output") || (arg.size() > 2 && arg.compare(0, 2, "-o") == 0))
        return ParseOutput(args, options);
    if (args.Is("--image")) return ParseImage(args, options, haveImage);
    return UsageError(cli::FormatText(Tr("unknown option %s"), arg.c_str()));
}

// What the command line asks for. Returns kGoOn, or the exit status of a
// command line that ends here (--help, --version, a usage error).
int ParseArguments(int argc, char** argv, std::string* command, cli::Options* options, bool* haveImage) {
    Arguments args(argc, argv);
    bool optionsEnded = false;
    while (args.Next()) {
        const std::string& arg = args.arg;
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            if (command->empty()) *command = arg;
            else options->files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (const int status = ParseOption(args, options, haveImage); status != kGoOn) {
            return status;
        }
    }
    return kGoOn;
}

// The usage error of a convert command line; kGoOn when there is none.
int CheckConvert(const cli::Options& options, bool haveImage) {
    if (options.files.size() != 1) return UsageError(Tr("convert takes exactly one file"));
    if (!options.haveOutput && !options.json) return UsageError(Tr("convert needs -o OUT"));
    if (options.raw && !options.haveOutput) return UsageError(Tr("--raw needs -o OUT"));
    if (options.json && options.haveOutput && options.output == "-")
        return UsageError(Tr("--json and -o - both use standard output"));
    if (options.all && haveImage) return UsageError(Tr("--all and --image both choose the images"));
    if (options.all && options.haveOutput && options.output == "-")
        return UsageError(Tr("--all writes one file per image; give -o a pattern with %d"));
    if (options.all && options.haveOutput && !cli::IsImagePattern(options.output))
        return UsageErrorAbout(options.output, Tr("--all needs an output pattern with one %d for the image number"));
    if (options.haveOutput && options.output != "-" && NamesAnotherFormat(options.output))
        return UsageErrorAbout(options.output, options.raw
                                                   ? cli::FormatText(Tr("--raw writes the rows without any header, "
                                                                        "not a %s file; choose another name"),
                                                                     Extension(options.output).c_str())
                                                   : cli::FormatText(Tr("convert writes PNG, not a %s file; give a "
                                                                        "name ending in .png"),
                                                                     Extension(options.output).c_str()));
    return kGoOn;
}

int RunCommand(const std::string& command, const cli::Options& options, bool haveImage) {
    if (command == "info") {
        if (options.files.empty()) return UsageError(Tr("info needs at least one file"));
        if (options.raw || options.haveOutput || haveImage)
            return UsageError(Tr("info takes only --all, --json and --strict"));
        return cli::RunInfo(options);
    }
    if (command == "tags") {
        if (options.files.empty()) return UsageError(Tr("tags needs at least one file"));
        if (options.raw || options.haveOutput || haveImage || options.all)
            return UsageError(Tr("tags takes only --json and --strict"));
        return cli::RunTags(options);
    }
    if (command == "convert") {
        if (const int status = CheckConvert(options, haveImage); status != kGoOn) return status;
        return cli::RunConvert(options);
    }
    return UsageError(cli::FormatText(Tr("unknown command '%s'"), command.c_str()));
}

int Run(int argc, char** argv) {
    std::string command;
    cli::Options options;
    bool haveImage = false;
    if (const int status = ParseArguments(argc, argv, &command, &options, &haveImage); status != kGoOn) return status;
    if (command.empty()) return UsageError(Tr("no command given"));
    if (cli::StandardOutputIsAnInput(options.files)) return cli::kExitFailure;
    // Extended decoding unless --strict asks for the filter's standard set;
    // the choice holds from the next call of the filter on.
    VtSetExtendedDecoding(options.strict ? 0 : 1);
    return RunCommand(command, options, haveImage);
}

}  // namespace

int main(int argc, char** argv) {
    cli::SetUpLanguage();
    // Ready before it is needed: when memory has run out, a message cannot
    // be translated or converted any more. The handler runs once the stack
    // has unwound, so the output files have been abandoned by then.
    static const std::string outOfMemory = cli::Local(Tr("out of memory"));
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", cli::kProgram, outOfMemory.c_str());
        return cli::kExitFailure;
    }
}
