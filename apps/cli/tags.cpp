// vantorel tags: the filter's report of every tag of a file. RDShowDetails
// builds the report and shows it in the tag-listing dialog; on Linux the
// dialog is handed to the presenter registered here, which takes the text
// of its edit control. The text is printed once the dialog has ended, with
// the terminal's line ends instead of the edit control's CR LF pairs.
//
// --json gives the same report as data. The report shows a tag's name and
// the name of its value but not every field type and count, so the
// directories are read by the host as well (directory.h) and the two are
// laid side by side, entry by entry: the report is followed line by line,
// knowing from the entry how many lines its value takes.
#include <cstdlib>
#include <string>

#include "cli.h"
#include "directory.h"
#include "json.h"
#include "vantorel_posix.h"

namespace cli {
namespace {

constexpr uint16_t kReportControl = 100;  // the dialog's edit control
constexpr size_t kLabelWidth = 28;        // "%-26s: "
const char kFailureLine[] = "Invalid Pointer in TIFF Header";
const char kEndLine[] = "---- End of TIFF Header ----";

struct Capture {
    bool shown = false;
    std::string text;
};

int32_t TakeDialog(void* context, const VtDialogView* view) {
    auto* capture = static_cast<Capture*>(context);
    for (uint32_t i = 0; i < view->itemCount; ++i) {
        const VtDialogItem& item = view->items[i];
        if (item.id == kReportControl && item.text != nullptr) {
            capture->shown = true;
            capture->text = item.text;
        }
    }
    return 1;  // OK
}

int32_t TakeMessageBox(void*, VtWindow, const char*, const char*, uint32_t) {
    return 1;  // OK
}

std::string WithTerminalLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The filter's report of one file, with terminal line ends; false when
// the filter showed none.
bool Report(const InputFile& file, std::string* text) {
    Capture capture;
    VtPresenter presenter{};
    presenter.context = &capture;
    presenter.dialog = TakeDialog;
    presenter.messageBox = TakeMessageBox;
    VtSetPresenter(&presenter);
    RDShowDetails(nullptr, file.handle(), 0, file.name().c_str());
    VtSetPresenter(nullptr);
    if (!capture.shown) return false;
    *text = WithTerminalLineEnds(capture.text);
    return true;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (i < text.size() || start < i) lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

size_t LineBreaks(const std::string& bytes) {
    size_t n = 0;
    for (char c : bytes)
        if (c == '\r' || c == '\n') ++n;
    return n;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The name of an entry as its label in the report gives it: the tag's
// name, or for a tag without one "Private Tag #02BCh (700)".
std::string TagName(const std::string& label) {
    std::string name = TrimRight(label);
    if (!name.empty() && name.back() == ':') name.pop_back();
    name = TrimRight(name);
    const size_t open = name.find('(');
    if (StartsWith(name, "Private Tag #") && open != std::string::npos) {
        std::string inside = TrimRight(name.substr(open + 1, name.size() - open - 2));
        name = name.substr(0, open + 1) + inside + ")";
    }
    return name;
}

// The report of one file as one JSON object (docs/json.md).
std::string ReportJson(const InputFile& file, const std::string& text) {
    const TiffReaderView view(static_cast<int>(file.handle()));
    const std::vector<std::string> lines = Lines(text);
    // Where the report broke off, when it did: its last line says so.
    const size_t failLine = !lines.empty() && lines.back() == kFailureLine ? lines.size() - 1 : lines.size();

    std::string out = JsonFileObject(file.path());
    out += std::string(", \"byteOrder\": ") + (view.motorola() ? "\"Motorola\"" : "\"Intel\"");
    out += ", \"version\": 42, \"directories\": [";
    std::string error;
    bool ended = false;
    // "File: NAME" takes a line for every line break in the name.
    size_t pos = 3 + LineBreaks(file.name());
    for (size_t directories = 0; pos < failLine && error.empty();) {
        const std::string& line = lines[pos];
        if (line == kEndLine) {
            ended = true;
            break;
        }
        const size_t at = line.rfind(" at ");
        if (!StartsWith(line, "Image Directory #") || at == std::string::npos) break;
        const uint32_t offset = static_cast<uint32_t>(std::strtoul(line.c_str() + at + 4, nullptr, 16));
        ++pos;
        std::vector<TiffEntry> entries;
        uint32_t next = 0;
        if (directories++) out += ", ";
        out += "{\"index\": " + std::to_string(directories) + ", \"offset\": " + std::to_string(offset) +
               ", \"entries\": [";
        if (!view.ReadDirectory(offset, &entries, &next)) entries.clear();
        for (size_t k = 0; k < entries.size() && pos < failLine; ++k) {
            const TiffEntry& e = entries[k];
            const std::string& first = lines[pos];
            const std::string label = first.substr(0, kLabelWidth);
            const std::string rest = first.size() > kLabelWidth ? first.substr(kLabelWidth) : std::string();
            const std::string typeName = TypeName(e.type);
            const std::string typePrefix = typeName == "UNKNOWN" ? typeName : typeName + " ";
            const bool typed = StartsWith(rest, typePrefix);
            const bool known = TypeSize(e.type) != 0;
            const bool ascii = e.type == 2;
            if (k) out += ", ";
            out += "{\"tag\": " + std::to_string(e.tag) + ", \"name\": " + JsonString(TagName(label));
            out += ", \"type\": " + std::to_string(e.type) + ", \"typeName\": " + JsonString(typeName);
            out += ", \"count\": " + std::to_string(e.count);
            if (!e.inside) out += ", \"offset\": " + std::to_string(e.valuePos);
            size_t span = 1;
            if (known && (ascii || e.count <= 4)) {
                std::string values;
                if (!view.JsonValues(e, &values)) {
                    out += "}";
                    error = kFailureLine;
                    break;
                }
                out += ", \"values\": " + values;
                if (typed && ascii) {
                    std::string bytes;
                    view.AsciiBytes(e, &bytes);
                    span += LineBreaks(bytes);
                } else if (typed && e.count >= 2) {
                    span = 2;
                }
            }
            if (!typed) out += ", \"valueName\": " + JsonString(rest);
            out += "}";
            pos += span;
        }
        out += "]}";
        if (error.empty() && pos < failLine && lines[pos] == "End of Image Directory") ++pos;
        else if (error.empty()) error = kFailureLine;
    }
    out += "]";
    if (error.empty() && !ended) error = kFailureLine;
    if (!error.empty()) out += ", \"error\": " + JsonErrorWithoutCode(error);
    return out + "}\n";
}

}  // namespace

int RunTags(const Options& options) {
    bool failed = false;
    for (const std::string& path : options.files) {
        InputFile file;
        if (!OpenTiffFile(file, path, false)) {
            if (options.json) {
                const std::string reason = file.error().empty() ? KindText(file.Kind(), file.size()) : file.error();
                Out(JsonFileObject(path) + ", \"error\": " + JsonErrorWithoutCode(reason) + "}\n");
            }
            failed = true;
            continue;
        }
        std::string text;
        if (!Report(file, &text)) {
            ComplainAbout(file.name(), Tr("the filter showed no report"));
            if (options.json)
                Out(JsonFileObject(path) + ", \"error\": " + JsonErrorWithoutCode(Tr("the filter showed no report")) +
                    "}\n");
            failed = true;
            continue;
        }
        if (options.json) {
            Out(ReportJson(file, text));
        } else {
            Out(text);
            if (!text.empty() && text.back() != '\n') Out("\n");
        }
    }
    return FinishOut() && !failed ? kExitOk : kExitFailure;
}

}  // namespace cli
