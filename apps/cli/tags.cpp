// vantorel tags: the filter's report of every tag of a file. RDShowDetails
// builds the report and shows it in the tag-listing dialog; on Linux the
// dialog is handed to the presenter registered here, which takes the text
// of its edit control. The text is printed once the dialog has ended, with
// the terminal's line ends instead of the edit control's CR LF pairs.
#include <string>

#include "cli.h"
#include "vantorel_posix.h"

namespace cli {
namespace {

constexpr uint16_t kReportControl = 100;  // the dialog's edit control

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

}  // namespace

int RunTags(const Options& options) {
    const std::string& path = options.files[0];
    InputFile file;
    if (!OpenTiffFile(file, path)) return kExitFailure;

    Capture capture;
    VtPresenter presenter{};
    presenter.context = &capture;
    presenter.dialog = TakeDialog;
    presenter.messageBox = TakeMessageBox;
    VtSetPresenter(&presenter);
    RDShowDetails(nullptr, file.handle(), 0, path.c_str());
    VtSetPresenter(nullptr);

    if (!capture.shown) {
        Complain(path + ": the filter showed no report");
        return kExitFailure;
    }
    const std::string text = WithTerminalLineEnds(capture.text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0) return kExitFailure;
    return kExitOk;
}

}  // namespace cli
