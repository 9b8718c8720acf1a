// The viewer's main window: File (Open, Tags, Exit), Image (one item per
// image of the file), Help (About). The chosen image is converted band by
// band with its progress in the status bar, then shown scaled to the window
// with its proportions kept.
#include "viewer.h"
// after windows.h, which viewer.h includes
#include <commctrl.h>
#include <commdlg.h>

#include <utility>

namespace viewer {

namespace {

const char kClassName[] = "VantorelView";
const char kTitle[] = "Vantorel Viewer";

// The state of the one main window, shared by all functions below. current is the index of the
// image held in picture, or -1 when none is shown.
struct App {
    HWND window = nullptr;
    HWND status = nullptr;
    HMENU imageMenu = nullptr;
    Document document;
    Picture picture;
    int current = -1;
} app;

// Part 0 describes the image or the file; part 1 shows the progress and outcome of the conversion.
void SetStatus(int part, const std::string& text) {
    SendMessageA(app.status, SB_SETTEXTA, part, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ShowMessage(const std::string& text, UINT icon) {
    MessageBoxA(app.window, text.c_str(), kTitle, MB_OK | icon);
}

void UpdateTitle() {
    std::string title = kTitle;
    // With the second of five images of a.tif shown, the title reads "a.tif - image 2 of 5 -
    // Vantorel Viewer"; without a shown image the middle part is left out.
    if (!app.document.name.empty()) {
        char image[64] = "";
        if (app.current >= 0)
            wsprintfA(image, " - image %d of %u", app.current + 1, static_cast<unsigned>(app.document.images.size()));
        title = BaseName(app.document.name) + image + " - " + kTitle;
    }
    SetWindowTextA(app.window, title.c_str());
}

void ShowImage(int index) {
    // When current is -1 this names identifier 999, which no menu item has, and the call changes
    // nothing.
    CheckMenuItem(app.imageMenu, kFirstImage + app.current, MF_BYCOMMAND | MF_UNCHECKED);
    // Stays -1 until the conversion succeeds, because ConvertImage discards the old picture at
    // once. After a failure no item is checked and the title names no image.
    app.current = -1;
    SetStatus(0, DescribeImage(app.document.images[index]));
    SetStatus(1, "Converting...");
    // The conversion runs on the window's own thread and no messages are dispatched meanwhile, so
    // the status bar has to be repainted directly here and after each progress step.
    UpdateWindow(app.status);
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // A value outside 0 to 100, so the first report is always shown. Later bands that leave the
    // percentage unchanged skip the redraw.
    uint32_t lastPercent = 101;
    const int32_t code = ConvertImage(app.document, static_cast<uint16_t>(index), &app.picture,
                                      [&lastPercent](uint32_t done, uint32_t height) {
                                          // The 64-bit product keeps 100 * done from overflowing
                                          // in tall images; 64 of 200 rows give 32.
                                          const uint32_t percent = static_cast<uint32_t>(100ull * done / height);
                                          if (percent == lastPercent) return;
                                          lastPercent = percent;
                                          char text[32];
                                          wsprintfA(text, "Converting: %u%%", percent);
                                          SetStatus(1, text);
                                          UpdateWindow(app.status);
                                      });
    SetCursor(previous);
    if (code != 0) {
        SetStatus(1, "Not converted");
        ShowMessage(FilterMessage(code, app.document.name), MB_ICONERROR);
    } else {
        app.current = index;
        CheckMenuItem(app.imageMenu, kFirstImage + index, MF_BYCOMMAND | MF_CHECKED);
        char text[64];
        wsprintfA(text, "Image %d of %u", index + 1, static_cast<unsigned>(app.document.images.size()));
        SetStatus(1, text);
    }
    UpdateTitle();
    // Needed after a failure too: the old picture is gone and its pixels must be cleared from the
    // window.
    InvalidateRect(app.window, nullptr, TRUE);
}

void ListImages() {
    while (GetMenuItemCount(app.imageMenu) > 0) DeleteMenu(app.imageMenu, 0, MF_BYPOSITION);
    const size_t count = app.document.images.size();
    // Identifiers run from 1000 to 1999 at most; images past the first thousand get no menu item.
    for (size_t i = 0; i < count && i < kMostImagesListed; ++i) {
        char text[200];
        wsprintfA(text, "Image &%u: %s", static_cast<unsigned>(i + 1), DescribeImage(app.document.images[i]).c_str());
        AppendMenuA(app.imageMenu, MF_STRING, kFirstImage + i, text);
    }
    if (count == 0) AppendMenuA(app.imageMenu, MF_STRING | MF_GRAYED, kFirstImage, "(no images)");
    DrawMenuBar(app.window);
}

void OpenFile(const std::string& name) {
    // Opened into a local document first, so a file that fails to open leaves the current document
    // and picture untouched.
    Document document;
    const int32_t code = OpenDocument(name, &document);
    if (code == -1) {
        ShowMessage("Cannot open " + name, MB_ICONERROR);
        return;
    }
    if (code != 0) {
        ShowMessage(FilterMessage(code, name), MB_ICONERROR);
        return;
    }
    ReleasePicture(&app.picture);
    CloseDocument(&app.document);
    // Document does not close its handle by itself, so the old one had to be closed above. The
    // exchange leaves the local copy without a handle, and app.document is the only owner.
    app.document = std::exchange(document, Document{});  // the file is now the app's
    app.current = -1;
    ListImages();
    EnableMenuItem(GetMenu(app.window), kTags, MF_BYCOMMAND | MF_ENABLED);
    if (!app.document.images.empty()) {
        ShowImage(0);
    } else {
        SetStatus(0, "The file holds no images");
        SetStatus(1, "");
        UpdateTitle();
        InvalidateRect(app.window, nullptr, TRUE);
    }
}

void ChooseFile() {
    // The filter's own type name and pattern ("TIFF Files", "*.TIF").
    ConvDllInfo info;
    ZeroMemory(&info, sizeof info);
    ConvGetDllInfo(&info, 0);
    // The dialog wants pairs of label and pattern, each ended by a NUL, and one more NUL after the
    // last pair. The NULs are appended as characters because a literal would be cut at the first
    // one; c_str() supplies the final one.
    std::string filter = std::string(info.typeName) + " (" + info.filePattern + ")";
    filter += '\0';
    filter += std::string(info.filePattern) + ";*.TIFF";
    filter += '\0';
    filter += "All files (*.*)";
    filter += '\0';
    filter += "*.*";
    filter += '\0';
    char name[MAX_PATH] = "";
    OPENFILENAMEA dialog;
    ZeroMemory(&dialog, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = app.window;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = name;
    dialog.nMaxFile = sizeof name;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // Cancelling returns zero, and the open document stays as it is.
    if (GetOpenFileNameA(&dialog)) OpenFile(name);
}

// The picture scaled to fit the client area above the status bar.
void Paint(HDC dc) {
    RECT client, bar;
    GetClientRect(app.window, &client);
    GetWindowRect(app.status, &bar);
    // The bar's rectangle is in screen coordinates and the client's is not, so only its height is
    // used.
    client.bottom -= bar.bottom - bar.top;
    // Fills the whole area, also when there is no picture, since WM_ERASEBKGND leaves the
    // background alone.
    FillRect(dc, &client, GetSysColorBrush(COLOR_APPWORKSPACE));
    if (app.picture.bitmap == nullptr || client.bottom <= 0) return;
    const LONG w = app.picture.info.header.biWidth, h = -app.picture.info.header.biHeight;
    const LONG cw = client.right, ch = client.bottom;
    // Fits the width first and falls back to the height. A 400 x 200 image in a 600 x 250 area
    // would need 300 rows, so it becomes 500 x 250 and is centred with 50 pixels on each side.
    LONG dw = cw, dh = static_cast<LONG>(static_cast<int64_t>(h) * cw / w);
    if (dh > ch) {
        dh = ch;
        dw = static_cast<LONG>(static_cast<int64_t>(w) * ch / h);
    }
    // The division can round a very long, thin image down to 0: 10000 x 1 in a width of 500 gives
    // height 0, raised to 1 here.
    if (dw < 1) dw = 1;
    if (dh < 1) dh = 1;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, app.picture.bitmap);
    // Smoothed when shrinking; enlarged, every pixel stays a sharp block.
    SetStretchBltMode(dc, dw < w ? HALFTONE : COLORONCOLOR);
    // Windows requires the brush origin to be set after choosing HALFTONE, or the brush pattern
    // may be misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, (cw - dw) / 2, (ch - dh) / 2, dw, dh, memory, 0, 0, w, h, SRCCOPY);
    // The bitmap must leave the memory DC before ReleasePicture can delete it.
    SelectObject(memory, old);
    DeleteDC(memory);
}

// The popups belong to the bar and the bar to the window, which destroys them all. imageMenu is
// kept because ListImages refills it for each file.
HMENU MakeMenu() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kOpen, "&Open...\tCtrl+O");
    // The text after the tab is only a label; the keys themselves are defined in RunWindow.
    // OpenFile enables this item.
    AppendMenuA(file, MF_STRING | MF_GRAYED, kTags, "&Tags...\tCtrl+T");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, kExit, "E&xit");
    app.imageMenu = CreatePopupMenu();
    AppendMenuA(app.imageMenu, MF_STRING | MF_GRAYED, kFirstImage, "(no file)");
    HMENU help = CreatePopupMenu();
    AppendMenuA(help, MF_STRING, kAbout, "&About the filter...");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(app.imageMenu), "&Image");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
    return bar;
}

void LayOutStatus() {
    // The status bar answers WM_SIZE by moving itself to the bottom of its parent, so the sizes
    // sent do not matter.
    SendMessageA(app.status, WM_SIZE, 0, 0);
    RECT client;
    GetClientRect(app.window, &client);
    // These are right edges, not widths: in a client area 900 wide the first part ends at 600, and
    // -1 extends the second to the end.
    int parts[2] = {client.right * 2 / 3, -1};
    SendMessageA(app.status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // Stored here because CreateWindowExA has not returned yet, while LayOutStatus already
            // needs the window when WM_SIZE arrives.
            app.window = window;
            app.status = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0,
                                         window, nullptr, GetModuleHandleA(nullptr), nullptr);
            // Returning -1 makes CreateWindowExA fail, and RunWindow then returns 1.
            return app.status != nullptr ? 0 : -1;
        case WM_SIZE:
            LayOutStatus();
            // A new size changes the scale of the whole picture, so the entire area is redrawn.
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        case WM_ERASEBKGND: return 1;  // WM_PAINT fills everything
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            Paint(dc);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_COMMAND: {
            // Menu items and accelerator keys arrive with the same identifiers. An image
            // identifier is checked against the number of images, so 1000 does nothing while the
            // list is empty.
            const UINT id = LOWORD(wParam);
            if (id == kOpen) ChooseFile();
            else if (id == kTags && app.document.file != HFILE_ERROR)
                RDShowDetails(window, static_cast<uint32_t>(app.document.file), 0, app.document.name.c_str());
            else if (id == kExit) DestroyWindow(window);
            else if (id == kAbout) ConvAbout(window);
            else if (id >= kFirstImage && id - kFirstImage < app.document.images.size()) ShowImage(id - kFirstImage);
            return 0;
        }
        case WM_DESTROY:
            // The picture and the file live in the global app, whose members release nothing by
            // themselves, so they are let go here before the loop ends.
            ReleasePicture(&app.picture);
            CloseDocument(&app.document);
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int RunWindow(HINSTANCE instance, const std::string& fileName, int show) {
    // Registers the status bar class, which WM_CREATE needs while the main window is being
    // created.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXA type;
    ZeroMemory(&type, sizeof type);
    type.cbSize = sizeof type;
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    type.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    type.hCursor = LoadCursor(nullptr, IDC_ARROW);
    type.lpszClassName = kClassName;
    if (!RegisterClassExA(&type)) return 1;
    HWND window = CreateWindowExA(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                                  nullptr, MakeMenu(), instance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, show);
    UpdateWindow(window);
    // Opened once the window is visible, so that progress can be seen and error messages have an
    // owner.
    if (!fileName.empty()) OpenFile(fileName);

    ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'O', kOpen}, {FCONTROL | FVIRTKEY, 'T', kTags}};
    HACCEL accelerators = CreateAcceleratorTableA(keys, 2);
    MSG message;
    // Ends on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        // A translated key has already been sent as WM_COMMAND and must not be dispatched again.
        if (TranslateAcceleratorA(window, accelerators, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DestroyAcceleratorTable(accelerators);
    return static_cast<int>(message.wParam);
}

}  // namespace viewer
