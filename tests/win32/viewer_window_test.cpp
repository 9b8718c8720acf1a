// The viewer's real window, run on a display (Xvfb) by viewer_window_test.sh:
//
//   viewer_window_test find FILE-NAME IMAGES SUMMARY
//       waits for the main window of vantorel-view (at most 60 s), and
//       checks its title (the file, image 1 of IMAGES), its status bar (the
//       first image's SUMMARY) and that the picture is painted (the centre
//       of the window is not the background);
//   viewer_window_test close
//       asks the window to close (WM_CLOSE) and requires the viewer to end
//       with status 0 within 30 s.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

HWND FindViewer(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        HWND window = FindWindowA("VantorelView", nullptr);
        if (window != nullptr && IsWindowVisible(window)) return window;
        Sleep(100);
    }
    return nullptr;
}

std::string Title(HWND window) {
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

int Find(const char* fileName, int images, const std::string& description) {
    HWND window = FindViewer(60);
    Check(window != nullptr, "the main window is there");
    if (window == nullptr) return 1;
    // The title follows the conversion of the first image.
    const std::string want = std::string(fileName) + " - image 1 of " + std::to_string(images) + " - Vantorel Viewer";
    for (int i = 0; i < 300 && Title(window) != want; ++i) Sleep(100);
    Check(Title(window) == want, "title \"" + Title(window) + "\"");

    // The status bar shows the image's summary (its first part is its text).
    HWND status = FindWindowExA(window, nullptr, "msctls_statusbar32", nullptr);
    // WM_GETTEXT itself: GetWindowText does not ask a window of another
    // process for its text.
    char summary[256] = "";
    if (status != nullptr)
        SendMessageTimeoutA(status, WM_GETTEXT, sizeof summary, reinterpret_cast<LPARAM>(summary), SMTO_BLOCK, 5000,
                            nullptr);
    Check(summary == description, std::string("status bar \"") + summary + "\"");

    RECT client;
    GetClientRect(window, &client);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Sleep(500);
    HDC dc = GetDC(window);
    const COLORREF centre = GetPixel(dc, client.right / 2, client.bottom / 2 - 10);
    ReleaseDC(window, dc);
    const COLORREF background = GetSysColor(COLOR_APPWORKSPACE);
    char colour[64];
    std::snprintf(colour, sizeof colour, "the picture is painted (centre %06lX)", static_cast<unsigned long>(centre));
    Check(centre != CLR_INVALID && centre != background, colour);
    return failures == 0 ? 0 : 1;
}

int Close() {
    HWND window = FindViewer(5);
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
    if (argc == 5 && std::strcmp(argv[1], "find") == 0) return Find(argv[2], std::atoi(argv[3]), argv[4]);
    if (argc == 2 && std::strcmp(argv[1], "close") == 0) return Close();
    std::fprintf(stderr, "usage: viewer_window_test find FILE-NAME IMAGES SUMMARY | close\n");
    return 2;
}
