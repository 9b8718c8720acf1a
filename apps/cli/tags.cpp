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
// knowing from the entry how many lines its value takes, and it decides
// which directories and entries there are. The JSON is written as it is
// made, and bounded as the report is: it reads at most 8 times the file and
// writes at most 16 times it, each plus 64 KB, and then ends with the
// report's cut line as its error.
#include <cstdlib>
#include <new>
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
const char kCutLine[] = "---- Report cut: too long for a file of this size ----";
const char kCutMessage[] = "Report cut: too long for a file of this size";
const char kEndLine[] = "---- End of TIFF Header ----";
const char kDirectoryLine[] = "Image Directory #";
const char kDirectoryEndLine[] = "End of Image Directory";

// The bounds of the JSON, those of the filter's report.
constexpr uint64_t kReadsPerFileByte = 8, kTextPerFileByte = 16, kBoundSlack = 65536;

// The tags whose value the report names (or gives as a number) instead of
// showing the field's type and values; it reads one value of each, the
// first three as 32 bits, the others as 16.
constexpr uint16_t kLongNamedTags[] = {254, 292, 293};
constexpr uint16_t kShortNamedTags[] = {255, 259, 262, 263, 266, 274, 284, 290, 296, 317, 327, 332, 338, 339, 512, 531};

bool NamedTag(uint16_t tag, bool* wide) {
    *wide = false;
    for (uint16_t t : kLongNamedTags)
        if (t == tag) *wide = true;
    if (*wide) return true;
    for (uint16_t t : kShortNamedTags)
        if (t == tag) return true;
    return false;
}

struct Capture {
    bool shown = false;
    bool outOfMemory = false;
    std::string text;
};

int32_t TakeDialog(void* context, const VtDialogView* view) {
    auto* capture = static_cast<Capture*>(context);
    // Called from within the filter: nothing may be thrown through it.
    try {
        for (uint32_t i = 0; i < view->itemCount; ++i) {
            const VtDialogItem& item = view->items[i];
            if (item.id == kReportControl && item.text != nullptr) {
                capture->shown = true;
                capture->text = item.text;
            }
        }
    } catch (const std::bad_alloc&) {
        capture->outOfMemory = true;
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
    if (capture.outOfMemory) throw std::bad_alloc();
    if (!capture.shown) return false;
    *text = WithTerminalLineEnds(capture.text);
    return true;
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

// How a report ended.
struct ReportEnd {
    bool complete = false;  // with its end line
    std::string error;      // else the reason, UTF-8: its failure or cut line, or the tool's own
    bool cut = false;       // at a bound
};

// The lines of the report, one after the other, up to the line that says
// it broke off, when it did.
class ReportLines {
public:
    explicit ReportLines(const std::string& text) : text_(text), end_(text.size()) {
        // The last line says when the report broke off; the line break in
        // front of it is the failure's own, so an empty line before it
        // belongs to the failure too.
        size_t last = text.size();
        if (last > 0 && text[last - 1] == '\n') --last;
        const size_t start = text.rfind('\n', last == 0 ? 0 : last - 1);
        const size_t lastStart = start == std::string::npos || last == 0 ? 0 : start + 1;
        const std::string line = text.substr(lastStart, last - lastStart);
        if (line == kFailureLine || line == kCutLine) {
            brokenBy_ = line == kCutLine ? kCutMessage : kFailureLine;
            end_ = lastStart;
            if (end_ > 0 && (end_ == 1 || text[end_ - 2] == '\n')) --end_;
        }
    }
    bool AtEnd() const { return pos_ >= end_; }
    std::string Line() const {
        const size_t nl = text_.find('\n', pos_);
        return text_.substr(pos_, (nl == std::string::npos || nl > end_ ? end_ : nl) - pos_);
    }
    void Skip(size_t lines) {
        for (; lines > 0 && !AtEnd(); --lines) {
            const size_t nl = text_.find('\n', pos_);
            pos_ = nl == std::string::npos ? text_.size() : nl + 1;
        }
    }
    // The failure or cut line's text, empty when the report did not break off.
    const std::string& brokenBy() const { return brokenBy_; }

private:
    const std::string& text_;
    size_t pos_ = 0;
    size_t end_;
    std::string brokenBy_;
};

// Raised inside the walk when the JSON reaches a bound; what was written
// is closed and the cut line given as the error.
struct Cut {};

class ReportJson {
public:
    ReportJson(const InputFile& file, const std::string& text, const std::string& failure)
        : file_(file),
          view_(static_cast<int>(file.handle())),
          lines_(text),
          size_(file.size() < (uint64_t{1} << 32) ? file.size() : uint64_t{1} << 32),
          readLimit_(kReadsPerFileByte * size_ + kBoundSlack),
          textLimit_(kTextPerFileByte * size_ + kBoundSlack + file.name().size()),
          failure_(failure) {}

    // Writes the object on standard output and says how the report ended.
    ReportEnd Write() {
        Put(JsonFileObject(file_.path()));
        Put(std::string(", \"byteOrder\": ") + (view_.motorola() ? "\"Motorola\"" : "\"Intel\""));
        Put(std::string(", \"version\": ") + (view_.big() ? "43" : "42") + ", \"directories\": [");
        ReportEnd end;
        try {
            end.complete = Directories();
        } catch (const Cut&) {
            end.cut = true;
        }
        Out(closing_);
        Out("]");
        end.cut = !end.complete && (end.cut || lines_.brokenBy() == kCutMessage);
        if (end.cut) end.error = kCutMessage;
        else if (!end.complete && !failure_.empty()) end.error = failure_;
        else if (!end.complete) end.error = lines_.brokenBy().empty() ? kFailureLine : lines_.brokenBy();
        if (end.cut) Out(", \"cut\": true");
        if (!end.complete) Out(", \"error\": " + JsonErrorWithoutCode(end.error));
        Out("}\n");
        return end;
    }

private:
    // Writes JSON, cut when the text reaches its bound.
    void Put(const std::string& json) {
        if (written_ >= textLimit_) throw Cut();
        Out(json);
        written_ += json.size();
    }
    // Reads for the JSON, cut when the reads reach their bound.
    size_t ReadSome(uint64_t at, void* out, size_t n) {
        if (view_.bytesRead() + n > readLimit_) throw Cut();
        return view_.ReadSome(at, out, n);
    }
    // What closes the objects and arrays open at the moment.
    void Open(const std::string& opening, const std::string& closing) {
        Put(opening);
        closing_.insert(0, closing);
    }
    void Close() {
        Out(closing_.substr(0, 1));
        written_ += 1;
        closing_.erase(0, 1);
    }

    // Every directory the report shows; true when the report ended with its
    // end line.
    bool Directories() {
        lines_.Skip(3 + LineBreaks(file_.name()));  // "File: NAME" takes a line per line break in the name
        for (size_t index = 1; !lines_.AtEnd(); ++index) {
            const std::string line = lines_.Line();
            if (line == kEndLine) return true;
            const size_t at = line.rfind(" at ");
            if (!StartsWith(line, kDirectoryLine) || at == std::string::npos) return false;
            const uint64_t offset = std::strtoull(line.c_str() + at + 4, nullptr, 16);
            lines_.Skip(1);
            Open(std::string(index > 1 ? ", " : "") + "{\"index\": " + std::to_string(index) +
                     ", \"offset\": " + std::to_string(offset) + ", \"entries\": [",
                 "]}");
            const bool whole = Entries(offset);
            Close();
            Close();
            if (!whole || lines_.AtEnd() || lines_.Line() != kDirectoryEndLine) return false;
            lines_.Skip(1);
        }
        return false;
    }

    // The entries of one directory, as far as the report lists them; true
    // when it listed them all.
    bool Entries(uint64_t offset) {
        // A directory takes at most the rest of the file.
        if (view_.bytesRead() + size_ > readLimit_) throw Cut();
        uint64_t count = 0;
        std::vector<TiffEntry> entries;
        view_.ReadEntries(offset, &count, &entries);
        for (size_t k = 0; k < entries.size(); ++k) {
            const TiffEntry& e = entries[k];
            // The report of a classic file stops before an entry whose
            // values lie where the filter cannot seek; that of a BigTIFF
            // file shows the entry up to its first value beyond the reach
            // of the handles, as the JSON does.
            if (lines_.AtEnd() || (!view_.big() && !e.inside && e.valuePos > 0x7FFFFFFFu)) return false;
            Entry(e, k == 0);
        }
        return entries.size() == count;
    }

    void Entry(const TiffEntry& e, bool first) {
        const std::string line = lines_.Line();
        const std::string label = line.substr(0, kLabelWidth);
        const std::string rest = line.size() > kLabelWidth ? line.substr(kLabelWidth) : std::string();
        const std::string typeName = view_.TypeName(e.type);
        Open(std::string(first ? "" : ", ") + "{\"tag\": " + std::to_string(e.tag) +
                 ", \"name\": " + JsonString(TagName(label)) + ", \"type\": " + std::to_string(e.type) +
                 ", \"typeName\": " + JsonString(typeName) + ", \"count\": " + std::to_string(e.count),
             "}");
        if (!e.inside) Put(", \"offset\": " + std::to_string(e.valuePos));
        bool wide = false;
        size_t span = 1;
        if (!view_.Reaches(e.valuePos)) {
            // Values the filter cannot read: the line shows no more than
            // the entry (or breaks off), and the JSON no values.
            if (NamedTag(e.tag, &wide)) Put(", \"valueName\": " + JsonString(rest));
        } else if (NamedTag(e.tag, &wide)) {
            NamedValue(e, wide);
            Put(", \"valueName\": " + JsonString(rest));
        } else if (e.type == 2) {
            span += AsciiValue(e);
        } else if (e.count > 4) {
            ArrayValues(e);
        } else if (view_.TypeSize(e.type) != 0) {
            SomeValues(e);
            if (e.count >= 2) span = 2;
        }
        Close();
        lines_.Skip(span);
    }

    // The one value the report reads of a named tag, when it reads one.
    void NamedValue(const TiffEntry& e, bool wide) {
        unsigned char bytes[8] = {};
        uint32_t value = 0;
        if (!view_.Value(e.type, bytes, wide, &value)) return;  // a type of which it reads nothing
        const size_t size = view_.TypeSize(e.type);
        if (ReadSome(e.valuePos, bytes, size) != size) return;
        view_.Value(e.type, bytes, wide, &value);
        Put(", \"values\": [" + std::to_string(value) + "]");
    }

    // The text the report shows, count modulo 65536 bytes, without the zero
    // byte that ends it; returns the line breaks in it.
    size_t AsciiValue(const TiffEntry& e) {
        std::string bytes(e.count & 0xFFFF, '\0');
        bytes.resize(ReadSome(e.valuePos, bytes.data(), bytes.size()));
        const size_t breaks = LineBreaks(bytes);
        if (bytes.size() == (e.count & 0xFFFF) && !bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        Open(", \"values\": \"", "\"");
        std::string piece;
        for (size_t i = 0; i < bytes.size();) {
            i = JsonCharacter(bytes, i, &piece);
            if (piece.size() >= 4096 || i == bytes.size()) {
                Put(piece);
                piece.clear();
            }
        }
        Close();
        return breaks;
    }

    // An array the report gives only by its offset: read in full when it
    // lies inside the file, as far as the bounds allow.
    void ArrayValues(const TiffEntry& e) {
        const uint32_t size = view_.TypeSize(e.type);
        if (size == 0 || e.valuePos > size_ || e.count > (size_ - e.valuePos) / size) return;
        Open(", \"values\": [", "]");
        unsigned char buffer[4096];
        const uint32_t perPiece = sizeof buffer / size;
        std::string piece;
        for (uint64_t done = 0; done < e.count;) {
            const uint32_t n = e.count - done < perPiece ? static_cast<uint32_t>(e.count - done) : perPiece;
            if (ReadSome(e.valuePos + done * size, buffer, size_t{n} * size) != size_t{n} * size) break;
            for (uint32_t i = 0; i < n; ++i, ++done) {
                if (done) piece += ", ";
                piece += view_.JsonValue(e.type, buffer + size_t{i} * size);
                if (piece.size() >= 4096) {
                    Put(piece);
                    piece.clear();
                }
            }
        }
        if (!piece.empty()) Put(piece);
        Close();
    }

    // Up to four values, which the report shows; none when they lie outside
    // the file, where the report broke off.
    void SomeValues(const TiffEntry& e) {
        const uint32_t size = view_.TypeSize(e.type);
        unsigned char buffer[32];
        if (ReadSome(e.valuePos, buffer, size_t{size} * e.count) != size_t{size} * e.count) return;
        std::string values = ", \"values\": [";
        for (uint32_t i = 0; i < e.count; ++i) values += (i ? ", " : "") + view_.JsonValue(e.type, buffer + i * size);
        Put(values + "]");
    }

    const InputFile& file_;
    const TiffReaderView view_;
    ReportLines lines_;
    const uint64_t size_;  // the file's, as the bounds take it
    const uint64_t readLimit_;
    const uint64_t textLimit_;
    const std::string failure_;  // what a report that breaks off is put down to, when the tool knows
    uint64_t written_ = 0;
    std::string closing_;  // what closes the objects and arrays open
};

// The report as plain text, and how it ended.
ReportEnd WriteText(const std::string& text, const std::string& failure) {
    Out(text);
    if (!text.empty() && text.back() != '\n') Out("\n");
    const ReportLines lines(text);
    ReportEnd end;
    end.complete = lines.brokenBy().empty();
    end.cut = lines.brokenBy() == kCutMessage;
    end.error = !failure.empty() ? failure : lines.brokenBy();
    return end;
}

// Why a report did not end, on standard error.
void ComplainOfEnd(const InputFile& file, const ReportEnd& end, const std::string& failure) {
    if (end.cut) ComplainAbout(file.name(), Tr("the report is cut: too long for a file of this size"));
    else if (!failure.empty()) ComplainAbout(file.name(), failure);
    else ComplainAbout(file.name(), FormatText(Tr("the report breaks off: %s"), end.error.c_str()));
}

// One file's report; false when the file fails.
bool ReportFile(const Options& options, const std::string& path) {
    InputFile file;
    if (!OpenTiffFile(file, path, false)) {
        if (options.json) {
            const std::string reason = file.error().empty() ? KindText(file.Kind(), file.size()) : file.error();
            Out(JsonFileObject(path) + ", \"error\": " + JsonErrorWithoutCode(reason) + "}\n");
        }
        return false;
    }
    std::string text;
    if (!Report(file, &text)) {
        ComplainAbout(file.name(), Tr("the filter showed no report"));
        if (options.json)
            Out(JsonFileObject(path) + ", \"error\": " + JsonErrorWithoutCode(Tr("the filter showed no report")) +
                "}\n");
        return false;
    }
    // A header cut short is what a report that breaks off at once is
    // put down to, as info names it.
    const FileKind kind = file.Kind();
    const std::string failure = kind == FileKind::kTiff ? std::string() : KindText(kind, file.size());
    const ReportEnd end = options.json ? ReportJson(file, text, failure).Write() : WriteText(text, failure);
    if (!end.complete) ComplainOfEnd(file, end, failure);
    return end.complete;
}

}  // namespace

int RunTags(const Options& options) {
    bool failed = false;
    for (const std::string& path : options.files)
        if (!ReportFile(options, path)) failed = true;
    return FinishOut() && !failed ? kExitOk : kExitFailure;
}

}  // namespace cli
