// The details report. RDShowDetails runs its dialog; the host finds it,
// checks what a user would see (the caption, the report in control 100 with
// CR LF line ends, the fixed-pitch font), and closes it: with OK on the
// first call, with Esc on a second. Then it prints the report's length, a
// hash of its bytes and its lines, so that the comparison proves the Linux
// report equals the DLL's byte for byte.
//
// On Windows the dialog is found from a hook on the host's own thread that
// sees the dialog's WM_INITDIALOG return; the closing key or click is posted
// to the dialog's message loop. On Linux the registered presenter receives
// the dialog.
#include <cstdio>
#include <cstring>
#include <string>

#include "testhost.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

struct Seen {
    int dialogs = 0;
    std::string caption;
    std::string text;  // control 100
    bool fixedFont = false;
    std::string problems;  // checks that only one platform can make
};

Seen seen;
int closeWith = 1;  // 1 OK, 2 Esc

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool CrLfOnly(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

#if defined(_WIN32)

HHOOK hook = nullptr;

std::string WindowText(HWND window) {
    int n = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(window, &text[0], n + 1);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

LRESULT CALLBACK AfterMessage(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG) {
        HWND dialog = message->hwnd;
        ++seen.dialogs;
        seen.caption = WindowText(dialog);
        if (FindWindowA("#32770", seen.caption.c_str()) != dialog) seen.problems += " not-found-by-caption";
        HWND edit = GetDlgItem(dialog, 100);
        seen.text = WindowText(edit);
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(edit, WM_GETFONT, 0, 0));
        seen.fixedFont = font != nullptr && font == GetStockObject(ANSI_FIXED_FONT);
        const char* passed = reinterpret_cast<const char*>(message->lParam);
        if (passed == nullptr || seen.text != passed) seen.problems += " edit-differs-from-the-text-passed";
        LONG style = GetWindowLongA(edit, GWL_STYLE);
        if ((style & (ES_READONLY | ES_MULTILINE)) != (ES_READONLY | ES_MULTILINE)) seen.problems += " edit-style";
        HWND ok = GetDlgItem(dialog, IDOK);
        if (closeWith == 1) PostMessageA(ok, BM_CLICK, 0, 0);
        else PostMessageA(ok, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

DWORD WINAPI Watchdog(LPVOID) {
    Sleep(60000);
    std::printf("report: the dialog did not close\n");
    std::fflush(stdout);
    ExitProcess(3);
}

int32_t ShowDetails(const Exports& vt, uint32_t handle, const char* name) {
    static bool watching = false;
    if (!watching) {
        CloseHandle(CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr));
        watching = true;
    }
    hook = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
    int32_t rc = vt.RDShowDetails(nullptr, handle, 0, name);
    UnhookWindowsHookEx(hook);
    return rc;
}

#else

int32_t OnDialog(void*, const VtDialogView* view) {
    ++seen.dialogs;
    seen.caption = view->caption;
    for (uint32_t i = 0; i < view->itemCount; ++i) {
        if (view->items[i].id != 100) continue;
        seen.text = view->items[i].text;
        seen.fixedFont = view->items[i].fixedFont != 0;
    }
    return closeWith;
}

int32_t ShowDetails(const Exports& vt, uint32_t handle, const char* name) {
    return vt.RDShowDetails(nullptr, handle, 0, name);
}

#endif

}  // namespace

#if !defined(_WIN32)
void SetPresenter(void (*setPresenter)(const VtPresenter*)) {
    if (setPresenter == nullptr) {
        std::printf("no VtSetPresenter\n");
        return;
    }
    VtPresenter presenter{nullptr, nullptr, OnDialog};
    setPresenter(&presenter);
}
#endif

void RunReport(const Exports& vt, uint32_t handle, const char* name) {
    seen = Seen{};
    closeWith = 1;
    int32_t rc = ShowDetails(vt, handle, name);
    Seen first = seen;
    std::printf("  report rc=%d dialogs=%d", rc, first.dialogs);
    if (first.dialogs == 0) {
        std::printf("\n");
        return;
    }
    std::printf(" caption=\"%s\" fixed-font=%s crlf=%s length=%zu hash=%016llX%s\n", Escaped(first.caption).c_str(),
                first.fixedFont ? "yes" : "no", CrLfOnly(first.text) ? "yes" : "no", first.text.size(),
                static_cast<unsigned long long>(Fnv1a(first.text)), first.problems.c_str());
    size_t at = 0;
    while (at < first.text.size()) {
        size_t end = first.text.find("\r\n", at);
        if (end == std::string::npos) end = first.text.size();
        std::printf("    |%s\n", Escaped(first.text.substr(at, end - at)).c_str());
        at = end + 2;
    }

    seen = Seen{};
    closeWith = 2;
    rc = ShowDetails(vt, handle, name);
    std::printf("  report again, closed with Esc: rc=%d dialogs=%d same-text=%s%s\n", rc, seen.dialogs,
                seen.text == first.text ? "yes" : "no", seen.problems.c_str());
}
