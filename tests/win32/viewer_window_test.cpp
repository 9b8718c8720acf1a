// The viewer's real window, run on a display (Xvfb) by viewer_window_test.sh:
//
//   viewer_window_test find FILE-NAME IMAGES SUMMARY SECOND-SUMMARY VERSION
//       waits for the main window of vantorel-view (at most 60 s) and checks
//       its title (the file, image 1 of IMAGES), its status bar (the first
//       image's SUMMARY), that it takes dropped files, and that the picture
//       is painted (the centre of the picture pane is not the background)
//       and fills the pane's width; at 100 % (View menu) the small image
//       leaves the pane's sides empty, and fitting fills them again;
//       PageDown and PageUp step through the images and stop at the last
//       and the first; the second image chosen from the Image menu (title
//       and SECOND-SUMMARY); opens the tag dialog (owned by the window, the
//       report of the file), the viewer's About box (its VERSION and the
//       DLL's) and the filter's, and closes them;
//   viewer_window_test drop PATH NAME IMAGES
//       drops the file PATH on the window (WM_DROPFILES, as Explorer does)
//       and waits for its title (NAME, image 1 of IMAGES);
//   viewer_window_test scrolls FILE-NAME
//       the window on a one-image file larger than the pane: scroll bars at
//       100 % only, and a page down scrolls the picture;
//   viewer_window_test russian FILE-NAME IMAGES SUMMARY
//       the window of a viewer whose filter chose Russian: its title and
//       status bar in Russian, whatever the ANSI code page;
//   viewer_window_test refused MESSAGE
//       waits for the viewer's message box and requires MESSAGE in its text,
//       then presses OK;
//   viewer_window_test resources VANTOREL-VIEW.EXE VERSION
//       the program's resources: an icon in three sizes, a manifest asking
//       for common controls 6 and DPI awareness, a version resource with
//       VERSION;
//   viewer_window_test close
//       asks the window to close (WM_CLOSE) and requires the viewer to end
//       with status 0 within 30 s.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viewer.h"
// after windows.h, which viewer.h includes
#include <shlobj.h>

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

std::wstring WideTextOf(HWND window) {
    static wchar_t text[65536];
    text[0] = L'\0';
    if (window != nullptr)
        SendMessageTimeoutW(window, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                            SMTO_BLOCK, 5000, nullptr);
    return text;
}

std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 3 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()), nullptr,
                                      nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return out;
}

bool AwaitText(HWND window, const std::string& want) {
    for (int i = 0; i < 300 && TextOf(window) != want; ++i) Sleep(100);
    return TextOf(window) == want;
}

HWND StatusBar(HWND window) {
    return FindWindowExA(window, nullptr, "msctls_statusbar32", nullptr);
}

HWND Pane(HWND window) {
    return FindWindowExA(window, nullptr, "VantorelPicture", nullptr);
}

// The colour of the pane at x pixels right of its centre, after a repaint,
// read through the main window's DC (a child window's DC of another
// process gives no pixels under Wine).
COLORREF PaneColour(HWND window, int x) {
    HWND pane = Pane(window);
    if (pane == nullptr) return CLR_INVALID;
    RECT client;
    GetClientRect(pane, &client);
    POINT centre = {client.right / 2 + x, client.bottom / 2};
    MapWindowPoints(pane, window, &centre, 1);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(500);
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, centre.x, centre.y);
    ReleaseDC(window, dc);
    return colour;
}

bool Painted(COLORREF colour) {
    return colour != CLR_INVALID && colour != GetSysColor(COLOR_APPWORKSPACE);
}

std::string Title(const char* fileName, int image, int images) {
    return std::string(fileName) + " - image " + std::to_string(image) + " of " + std::to_string(images) +
           " - Vantorel Viewer";
}

// A key as the keyboard gives it, through the viewer's accelerators.
void PressKey(HWND window, WPARAM key) {
    PostMessageA(window, WM_KEYDOWN, key, 1);
    PostMessageA(window, WM_KEYUP, key, 0xC0000001);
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

int Find(const char* fileName, int images, const std::string& summary, const std::string& secondSummary,
         const std::string& version) {
    HWND window = Await("VantorelView", nullptr, 60);
    Check(window != nullptr, "the main window is there");
    if (window == nullptr) return 1;
    const bool titled = AwaitText(window, Title(fileName, 1, images));
    Check(titled, "title \"" + TextOf(window) + "\"");
    Check(TextOf(StatusBar(window)) == summary, "status bar \"" + TextOf(StatusBar(window)) + "\"");
    Check((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0, "the window takes dropped files");

    // Fitted, the picture fills the pane's width (the image is smaller than
    // the pane); at 100 % it sits in the middle with empty sides.
    const int side = 120;
    COLORREF centre = PaneColour(window, 0), left = PaneColour(window, -side);
    char colour[96];
    std::snprintf(colour, sizeof colour, "the picture is painted and fitted (centre %06lX, left %06lX)",
                  static_cast<unsigned long>(centre), static_cast<unsigned long>(left));
    Check(Painted(centre) && Painted(left), colour);
    PostMessageA(window, WM_COMMAND, viewer::kActualSize, 0);
    Sleep(500);
    centre = PaneColour(window, 0), left = PaneColour(window, -side);
    std::snprintf(colour, sizeof colour, "at 100 %%: centre %06lX, left %06lX (the background)",
                  static_cast<unsigned long>(centre), static_cast<unsigned long>(left));
    Check(Painted(centre) && left == GetSysColor(COLOR_APPWORKSPACE), colour);
    PostMessageA(window, WM_COMMAND, viewer::kFit, 0);
    Sleep(500);
    left = PaneColour(window, -side);
    Check(Painted(left), "fitted again, the picture fills the width");

    // PageDown and PageUp through the images, stopping at either end.
    for (int i = 2; i <= images; ++i) {
        PressKey(window, VK_NEXT);
        Check(AwaitText(window, Title(fileName, i, images)), "PageDown: \"" + TextOf(window) + "\"");
    }
    PressKey(window, VK_NEXT);
    Sleep(1000);
    Check(TextOf(window) == Title(fileName, images, images), "PageDown on the last image stays there");
    for (int i = images - 1; i >= 1; --i) {
        PressKey(window, VK_PRIOR);
        Check(AwaitText(window, Title(fileName, i, images)), "PageUp: \"" + TextOf(window) + "\"");
    }
    PressKey(window, VK_PRIOR);
    Sleep(1000);
    Check(TextOf(window) == Title(fileName, 1, images), "PageUp on the first image stays there");

    // The second image, chosen from the Image menu.
    PostMessageA(window, WM_COMMAND, viewer::kFirstImage + 1, 0);
    const bool switched = AwaitText(window, Title(fileName, 2, images));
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

    // The viewer's About box: its version and the DLL's.
    PostMessageA(window, WM_COMMAND, viewer::kAbout, 0);
    HWND about = Await("#32770", "About Vantorel Viewer", 30);
    const std::string aboutText = about != nullptr ? ChildTexts(about) : "";
    Check(aboutText.find("Vantorel Viewer " + version) != std::string::npos &&
              aboutText.find("vantorel.dll " + version) != std::string::npos &&
              aboutText.find("TIFF Import Filter") != std::string::npos,
          "Help > About shows the versions");
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    Check(about != nullptr && AwaitGone(about, 10), "OK closes it");

    // The filter's About box.
    PostMessageA(window, WM_COMMAND, viewer::kAboutFilter, 0);
    about = Await("#32770", "About Vantorel", 30);
    Check(about != nullptr && ChildTexts(about).find("TIFF Import Filter") != std::string::npos,
          "Help > About the filter shows the filter's About box");
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    Check(about != nullptr && AwaitGone(about, 10), "OK closes it");
    return failures == 0 ? 0 : 1;
}

// A drop as the shell makes it: a DROPFILES record and the names, in the
// receiving process's memory, handed over by WM_DROPFILES.
int Drop(const char* path, const char* name, int images) {
    HWND window = Await("VantorelView", nullptr, 30);
    Check(window != nullptr, "the main window is there");
    if (window == nullptr) return 1;
    std::vector<wchar_t> wide(MAX_PATH);
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), MAX_PATH);
    std::vector<char> record(sizeof(DROPFILES) + (static_cast<size_t>(n) + 1) * sizeof(wchar_t));
    DROPFILES* files = reinterpret_cast<DROPFILES*>(record.data());
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(record.data() + sizeof(DROPFILES), wide.data(), static_cast<size_t>(n) * sizeof(wchar_t));
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, id);
    void* remote = process != nullptr ? VirtualAllocEx(process, nullptr, record.size(), MEM_COMMIT, PAGE_READWRITE)
                                      : nullptr;
    const bool written = remote != nullptr &&
                         WriteProcessMemory(process, remote, record.data(), record.size(), nullptr);
    if (process != nullptr) CloseHandle(process);
    Check(written, "the drop record in the viewer's memory");
    if (!written) return 1;
    PostMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
    const bool opened = AwaitText(window, Title(name, 1, images));
    Check(opened, "the dropped file is open: \"" + TextOf(window) + "\"");
    return failures == 0 ? 0 : 1;
}

// An image larger than the pane: fitted, no scroll bars; at 100 % both,
// and the pane scrolls (left at 100 %, scrolled down a page).
int Scrolls(const char* fileName) {
    HWND window = Await("VantorelView", nullptr, 60);
    Check(window != nullptr && AwaitText(window, Title(fileName, 1, 1)), "the large image is open");
    HWND pane = window != nullptr ? Pane(window) : nullptr;
    if (pane == nullptr) return 1;
    const LONG bars = WS_HSCROLL | WS_VSCROLL;
    Check((GetWindowLongA(pane, GWL_STYLE) & bars) == 0, "fitted: no scroll bars");
    const COLORREF fitted = PaneColour(window, 0);
    PostMessageA(window, WM_COMMAND, viewer::kActualSize, 0);
    for (int i = 0; i < 50 && (GetWindowLongA(pane, GWL_STYLE) & bars) != bars; ++i) Sleep(100);
    Check((GetWindowLongA(pane, GWL_STYLE) & bars) == bars, "at 100 %: both scroll bars");
    const COLORREF top = PaneColour(window, 0);
    PostMessageA(pane, WM_VSCROLL, SB_PAGEDOWN, 0);
    Sleep(500);
    const COLORREF down = PaneColour(window, 0);
    char colours[96];
    std::snprintf(colours, sizeof colours, "a page down shows other rows (%06lX, then %06lX; fitted %06lX)",
                  static_cast<unsigned long>(top), static_cast<unsigned long>(down),
                  static_cast<unsigned long>(fitted));
    Check(Painted(top) && Painted(down) && top != down, colours);
    return failures == 0 ? 0 : 1;
}

int Russian(const char* fileName, int images, const std::wstring& summary) {
    HWND window = Await("VantorelView", nullptr, 60);
    Check(window != nullptr, "the main window is there");
    if (window == nullptr) return 1;
    const std::wstring name(fileName, fileName + std::strlen(fileName));
    const std::wstring title = name + L" - изображение 1 из " + std::to_wstring(images) + L" - Vantorel Viewer";
    for (int i = 0; i < 300 && WideTextOf(window) != title; ++i) Sleep(100);
    Check(WideTextOf(window) == title, "the title in Russian: \"" + Utf8(WideTextOf(window)) + "\"");
    Check(WideTextOf(StatusBar(window)) == summary,
          "the status bar in Russian: \"" + Utf8(WideTextOf(StatusBar(window))) + "\"");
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

bool HasResource(HMODULE module, LPCWSTR type, int id) {
    return FindResourceW(module, MAKEINTRESOURCEW(id), type) != nullptr;
}

std::string ResourceText(HMODULE module, LPCWSTR type, int id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return "";
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return data != nullptr ? std::string(data, SizeofResource(module, found)) : "";
}

int Resources(const char* exe, const std::string& version) {
    HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    Check(module != nullptr, "the program loads as data");
    if (module == nullptr) return 1;
    // The icon group: its count of images, 16, 32 and 48 pixels square.
    const std::string group = ResourceText(module, reinterpret_cast<LPCWSTR>(RT_GROUP_ICON), 1);
    const uint16_t count = group.size() >= 6 ? static_cast<uint16_t>(static_cast<uint8_t>(group[4]) |
                                                                     static_cast<uint8_t>(group[5]) << 8)
                                             : 0;
    std::string sizes;
    for (uint16_t i = 0; i < count && 6 + 14u * (i + 1) <= group.size(); ++i)
        sizes += std::to_string(static_cast<uint8_t>(group[6 + 14 * i])) + " ";
    Check(sizes == "16 32 48 ", "an icon of 16, 32 and 48 pixels (\"" + sizes + "\")");
    Check(HasResource(module, reinterpret_cast<LPCWSTR>(RT_ICON), 1), "its images");
    const std::string manifest = ResourceText(module, reinterpret_cast<LPCWSTR>(RT_MANIFEST), 1);
    Check(manifest.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
              manifest.find("version=\"6.0.0.0\"") != std::string::npos,
          "the manifest asks for common controls 6");
    Check(manifest.find("<dpiAware") != std::string::npos && manifest.find("<dpiAwareness") != std::string::npos,
          "the manifest declares DPI awareness");
    FreeLibrary(module);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    std::vector<char> data(size + 1);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    char* description = nullptr;
    char* text = nullptr;
    const bool read = size != 0 && GetFileVersionInfoA(exe, 0, size, data.data()) &&
                      VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
                      VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\FileDescription",
                                     reinterpret_cast<void**>(&description), &length) &&
                      VerQueryValueA(data.data(), "\\StringFileInfo\\040904B0\\FileVersion",
                                     reinterpret_cast<void**>(&text), &length);
    Check(read, "a version resource");
    if (!read) return 1;
    const std::string fixedVersion = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                     std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                     std::to_string(HIWORD(fixed->dwFileVersionLS));
    Check(fixedVersion == version && std::string(text) == version,
          "version " + fixedVersion + " (\"" + text + "\"), wanted " + version);
    Check(std::string(description) == "Vantorel Viewer", std::string("described as \"") + description + "\"");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "find") == 0)
        return Find(argv[2], std::atoi(argv[3]), argv[4], argv[5], argv[6]);
    if (argc == 3 && std::strcmp(argv[1], "scrolls") == 0) return Scrolls(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "drop") == 0) return Drop(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "russian") == 0) {
        // The summary as given, in UTF-16: the ANSI argv may lack its letters.
        int count = 0;
        LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
        const std::wstring summary = wide != nullptr && count == 5 ? wide[4] : L"";
        LocalFree(wide);
        return Russian(argv[2], std::atoi(argv[3]), summary);
    }
    if (argc == 4 && std::strcmp(argv[1], "resources") == 0) return Resources(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "refused") == 0) return Refused(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "close") == 0) return Close();
    std::fprintf(
        stderr,
        "usage: viewer_window_test find FILE-NAME IMAGES SUMMARY SECOND-SUMMARY VERSION | drop PATH NAME IMAGES |\n"
        "       scrolls FILE-NAME | russian FILE-NAME IMAGES SUMMARY | refused MESSAGE | resources EXE VERSION | "
        "close\n");
    return 2;
}
