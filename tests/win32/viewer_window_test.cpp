// The viewer's real window, run on a display (Xvfb) by viewer_window_test.sh:
//
//   viewer_window_test find FILE-NAME IMAGES SUMMARY SECOND-SUMMARY
//       waits for the main window of vantorel-view (at most 60 s) and checks
//       its title (the file, image 1 of IMAGES), its status bar (the first
//       image's SUMMARY) and that the picture is painted (the centre of the
//       window is not the background); chooses the second image from the
//       Image menu (title and SECOND-SUMMARY); opens the tag dialog (owned by
//       the window, the report of the file) and the About box, and closes
//       them;
//   viewer_window_test refused MESSAGE
//       waits for the viewer's message box and requires MESSAGE in its text,
//       then presses OK;
//   viewer_window_test close
//       asks the window to close (WM_CLOSE) and requires the viewer to end
//       with status 0 within 30 s.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viewer.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

// A visible top-level window of the class and caption (nullptr: any),
// waited for.
HWND Await(const char* type, const char* caption, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        HWND window = FindWindowA(type, caption);
        if (window != nullptr && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

bool AwaitGone(HWND window, int seconds) {
    for (int i = 0; i < seconds * 10 && IsWindow(window); ++i) Sleep(100);
    return !IsWindow(window);
}

// The text of a window of another process: WM_GETTEXT itself, since
// GetWindowText does not ask another process's window for it.
std::string TextOf(HWND window) {
    static char text[65536];
    text[0] = '\0';
    if (window != nullptr)
        SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, nullptr);
    return text;
}

bool AwaitText(HWND window, const std::string& want) {
    for (int i = 0; i < 300 && TextOf(window) != want; ++i) Sleep(100);
    return TextOf(window) == want;
}

HWND StatusBar(HWND window) {
    return FindWindowExA(window, nullptr, "msctls_statusbar32", nullptr);
}

// The texts of every child window, one after another.
BOOL CALLBACK AddText(HWND child, LPARAM all) {
    *reinterpret_cast<std::string*>(all) += TextOf(child) + "\n";
    return TRUE;
}

std::string ChildTexts(HWND window) {
    std::string all;
    EnumChildWindows(window, AddText, reinterpret_cast<LPARAM>(&all));
    return all;
}

int Find(const char* fileName, int images, const std::string& summary, const std::string& secondSummary) {
    HWND window = Await("VantorelView", nullptr, 60);
    Check(window != nullptr, "the main window is there");
    if (window == nullptr) return 1;
    const std::string title = std::string(fileName) + " - image 1 of " + std::to_string(images) + " - Vantorel Viewer";
    const bool titled = AwaitText(window, title);
    Check(titled, "title \"" + TextOf(window) + "\"");
    Check(TextOf(StatusBar(window)) == summary, "status bar \"" + TextOf(StatusBar(window)) + "\"");

    RECT client;
    GetClientRect(window, &client);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Sleep(500);
    HDC dc = GetDC(window);
    const COLORREF centre = GetPixel(dc, client.right / 2, client.bottom / 2 - 10);
    ReleaseDC(window, dc);
    char colour[64];
    std::snprintf(colour, sizeof colour, "the picture is painted (centre %06lX)", static_cast<unsigned long>(centre));
    Check(centre != CLR_INVALID && centre != GetSysColor(COLOR_APPWORKSPACE), colour);

    // The second image, chosen from the Image menu.
    PostMessageA(window, WM_COMMAND, viewer::kFirstImage + 1, 0);
    const std::string second = std::string(fileName) + " - image 2 of " + std::to_string(images) + " - Vantorel Viewer";
    const bool switched = AwaitText(window, second);
    Check(switched, "the second image: title \"" + TextOf(window) + "\"");
    Check(TextOf(StatusBar(window)) == secondSummary, "status bar \"" + TextOf(StatusBar(window)) + "\"");

    // The tag dialog, owned by the viewer, with the report of the file.
    PostMessageA(window, WM_COMMAND, viewer::kTags, 0);
    HWND tags = Await("#32770", "TIFF Tags", 30);
    Check(tags != nullptr && GetWindow(tags, GW_OWNER) == window, "File > Tags opens the tag dialog");
    const std::string report = TextOf(GetDlgItem(tags, 100));
    Check(report.find(fileName) != std::string::npos && report.find("ImageWidth") != std::string::npos,
          "the dialog holds the file's report");
    PostMessageA(tags, WM_COMMAND, IDOK, 0);
    Check(tags != nullptr && AwaitGone(tags, 10), "OK closes it");

    // The filter's About box.
    PostMessageA(window, WM_COMMAND, viewer::kAbout, 0);
    HWND about = Await("#32770", "About Vantorel", 30);
    Check(about != nullptr && ChildTexts(about).find("TIFF Import Filter") != std::string::npos,
          "Help > About shows the filter's About box");
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    Check(about != nullptr && AwaitGone(about, 10), "OK closes it");
    return failures == 0 ? 0 : 1;
}

int Refused(const std::string& message) {
    HWND box = Await("#32770", "Vantorel Viewer", 60);
    const std::string texts = box != nullptr ? ChildTexts(box) : "";
    Check(texts.find(message) != std::string::npos, "the filter's message: \"" + message + "\"");
    if (box != nullptr) PostMessageA(box, WM_COMMAND, IDOK, 0);
    Check(box != nullptr && AwaitGone(box, 10), "OK closes it");
    return failures == 0 ? 0 : 1;
}

int Close() {
    HWND window = Await("VantorelView", nullptr, 10);
    Check(window != nullptr, "the main window is there");
    if (window == nullptr) return 1;
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
    Check(process != nullptr, "the viewer's process");
    if (process == nullptr) return 1;
    PostMessageA(window, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    DWORD status = 1;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    Check(ended && status == 0, "the viewer ends with status 0 on WM_CLOSE");
    Check(FindWindowA("VantorelView", nullptr) == nullptr, "the window is gone");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "find") == 0) return Find(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
    if (argc == 3 && std::strcmp(argv[1], "refused") == 0) return Refused(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "close") == 0) return Close();
    std::fprintf(stderr,
                 "usage: viewer_window_test find FILE-NAME IMAGES SUMMARY SECOND-SUMMARY | refused MESSAGE | close\n");
    return 2;
}
