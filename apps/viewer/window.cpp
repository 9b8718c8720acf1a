// The viewer's main window: File (Open, Tags, Exit), Image (previous, next,
// one item per image of the file), View (fit to the window, actual size),
// Help (the viewer's About box, the filter's). A file dropped on the window
// opens. The chosen image is converted band by band with its progress in
// the status bar, then shown in the picture pane: scaled to it with its
// proportions kept, or at 100 % with scroll bars where it is larger.
#include "viewer.h"
// after windows.h, which viewer.h includes
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <utility>

#include "vantorel_version.h"

#ifndef WM_DPICHANGED
// The Windows headers define this message only when WINVER is high enough, so this keeps a build
// with a lower setting compiling.
#define WM_DPICHANGED 0x02E0
#endif

namespace viewer {

namespace {

const wchar_t kClassName[] = L"VantorelView";
const wchar_t kPaneClassName[] = L"VantorelPicture";
const int kLineStep = 16;  // pixels per scroll-bar arrow click

// The main window's state, shared by both window procedures and the helpers between them. No lock
// guards it, so it may be used from the window's thread only. Document and Picture have no
// destructors of their own, so OpenFile and WM_DESTROY must release them explicitly.
struct App {
    HWND window = nullptr;
    HWND status = nullptr;
    HWND pane = nullptr;
    HMENU imageMenu = nullptr;
    HMENU viewMenu = nullptr;
    Document document;
    Picture picture;
    // Index into document.images of the image on show, or -1 when there is none: before a file
    // opens, during a conversion and after a failed one.
    int current = -1;
    bool fit = true;
    // Picture pixels hidden left of and above the pane. Each is 0 in fit mode and along a
    // direction in which the picture fits.
    int scrollX = 0, scrollY = 0;
} app;

// Part 0 holds the image summary, part 1 the progress or the image number. SendMessageW returns
// only after the bar has handled the text, so a temporary string may be passed.
void SetStatus(int part, const std::wstring& text) {
    SendMessageW(app.status, SB_SETTEXTW, part, reinterpret_cast<LPARAM>(text.c_str()));
}

// The colon counts as a separator too, so a drive-relative "C:scan.tif" gives "scan.tif". A path
// ending in a separator gives an empty string.
std::wstring BaseName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/:");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void ShowMessage(const std::wstring& text, UINT icon) {
    MessageBoxW(app.window, text.c_str(), Text(kTextTitle), MB_OK | icon);
}

std::wstring Number(size_t n) {
    return std::to_wstring(n);
}

// With a file open the title is its base name, then the image number if one is on show, then the
// viewer's title. It reads app.current, so call it after that has changed.
void UpdateTitle() {
    std::wstring title = Text(kTextTitle);
    if (!app.document.name.empty()) {
        std::wstring image;
        if (app.current >= 0)
            image = Format(Text(kTextTitleImage), {Number(app.current + 1), Number(app.document.images.size())});
        title = BaseName(app.document.name) + image + L" - " + Text(kTextTitle);
    }
    SetWindowTextW(app.window, title.c_str());
}

LONG PictureWidth() {
    return app.picture.info.header.biWidth;
}

// The DIB is top-down, which its header marks with a negative height: -480 there means 480 rows.
LONG PictureHeight() {
    return -app.picture.info.header.biHeight;
}

// The scroll bars of the pane: shown at 100 % where the picture is larger
// than the pane, hidden otherwise. Showing one narrows the pane, so the
// ranges are set again until they agree with the pane's size.
void UpdateScrollBars() {
    // Three passes are enough. Take an 800 x 1000 picture in an 800 x 600 pane: the first pass
    // shows the vertical bar, which narrows the pane below 800; the second therefore shows the
    // horizontal bar, which lowers it; the third sets the vertical page to the new height.
    for (int pass = 0; pass < 3; ++pass) {
        RECT client;
        GetClientRect(app.pane, &client);
        const bool scrolls = !app.fit && app.picture.bitmap != nullptr;
        const LONG w = scrolls ? PictureWidth() : 0, h = scrolls ? PictureHeight() : 0;
        // Keeps the offset within the picture when the pane grows. A width of 1000 in a pane of
        // 600 allows offsets up to 400; once the pane is 900 wide, an offset of 400 drops to 100.
        app.scrollX = w > client.right ? std::min<int>(app.scrollX, w - client.right) : 0;
        app.scrollY = h > client.bottom ? std::min<int>(app.scrollY, h - client.bottom) : 0;
        SCROLLINFO bar = {sizeof bar, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
        // Windows hides a bar whose page covers its whole range. The range is inclusive, hence w -
        // 1; with no picture to scroll, range 0 to 0 and page 1 hide the bar.
        bar.nMax = w > 0 ? w - 1 : 0;
        bar.nPage = w > 0 ? static_cast<UINT>(client.right) : 1;
        bar.nPos = app.scrollX;
        SetScrollInfo(app.pane, SB_HORZ, &bar, TRUE);
        bar.nMax = h > 0 ? h - 1 : 0;
        bar.nPage = h > 0 ? static_cast<UINT>(client.bottom) : 1;
        bar.nPos = app.scrollY;
        SetScrollInfo(app.pane, SB_VERT, &bar, TRUE);
        RECT after;
        GetClientRect(app.pane, &after);
        if (after.right == client.right && after.bottom == client.bottom) break;
    }
    InvalidateRect(app.pane, nullptr, FALSE);
}

// Call after app.current, app.fit or the image list has changed. With three images and the last
// one on show (current 2), Previous is enabled and Next is greyed.
void UpdateCommands() {
    const int count = static_cast<int>(app.document.images.size());
    EnableMenuItem(app.imageMenu, kPreviousImage, MF_BYCOMMAND | (app.current > 0 ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(app.imageMenu, kNextImage,
                   MF_BYCOMMAND | (app.current >= 0 && app.current + 1 < count ? MF_ENABLED : MF_GRAYED));
    // The radio group is the identifier range from kFit to kActualSize, so the two values must
    // stay adjacent and in this order.
    CheckMenuRadioItem(app.viewMenu, kFit, kActualSize, app.fit ? kFit : kActualSize, MF_BYCOMMAND);
}

// Converts and shows one image. The index must be valid, which each caller checks first. The
// conversion runs inside this call, so the window handles no input until it ends.
void ShowImage(int index) {
    // Uncheck the old item while app.current still names it. At -1 the identifier is one below
    // kFirstImage, which no menu item uses, so nothing changes.
    CheckMenuItem(app.imageMenu, kFirstImage + app.current, MF_BYCOMMAND | MF_UNCHECKED);
    app.current = -1;
    SetStatus(0, DescribeImage(app.document.images[index]));
    SetStatus(1, Text(kTextConverting));
    // No messages are dispatched during the conversion, so the status bar has to be painted at
    // once or its text would appear only afterwards.
    UpdateWindow(app.status);
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // A value no percentage reaches, so the first band always updates the status bar. Later bands
    // repaint it only when the whole percentage changes.
    uint32_t lastPercent = 101;
    const int32_t code = ConvertImage(app.document, static_cast<uint16_t>(index), &app.picture,
                                      [&lastPercent](uint32_t done, uint32_t height) {
                                          // The 64-bit factor keeps the product from overflowing:
                                          // in 32 bits, 100 * done would wrap from about 43
                                          // million rows.
                                          const uint32_t percent = static_cast<uint32_t>(100ull * done / height);
                                          if (percent == lastPercent) return;
                                          lastPercent = percent;
                                          SetStatus(1, Format(Text(kTextConvertingPercent), {Number(percent)}));
                                          UpdateWindow(app.status);
                                      });
    SetCursor(previous);
    if (code != 0) {
        SetStatus(1, Text(kTextNotConverted));
        ShowMessage(FailureMessage(code, app.document.name), MB_ICONERROR);
    } else {
        app.current = index;
        CheckMenuItem(app.imageMenu, kFirstImage + index, MF_BYCOMMAND | MF_CHECKED);
        SetStatus(1, Format(Text(kTextStatusImage), {Number(index + 1), Number(app.document.images.size())}));
    }
    // A new image starts at its top left corner. The offsets are reset before UpdateScrollBars,
    // which copies them into the bars.
    app.scrollX = app.scrollY = 0;
    UpdateTitle();
    UpdateCommands();
    UpdateScrollBars();
}

// The image list of the Image menu, below Previous and Next.
void ListImages() {
    while (GetMenuItemCount(app.imageMenu) > 0) DeleteMenu(app.imageMenu, 0, MF_BYPOSITION);
    // Both start greyed because the rebuilt menu knows nothing of the current image;
    // UpdateCommands must follow to set their state.
    AppendMenuW(app.imageMenu, MF_STRING | MF_GRAYED, kPreviousImage, Text(kTextPrevious));
    AppendMenuW(app.imageMenu, MF_STRING | MF_GRAYED, kNextImage, Text(kTextNext));
    AppendMenuW(app.imageMenu, MF_SEPARATOR, 0, nullptr);
    const size_t count = app.document.images.size();
    // Image i gets the identifier kFirstImage + i, which WM_COMMAND turns back into i. Images past
    // the limit have no item and are reached with Next.
    for (size_t i = 0; i < count && i < kMostImagesListed; ++i) {
        const std::wstring text = Format(Text(kTextImageItem), {Number(i + 1), DescribeImage(app.document.images[i])});
        AppendMenuW(app.imageMenu, MF_STRING, kFirstImage + i, text.c_str());
    }
    // The placeholder borrows the identifier of image 0. It is greyed, and WM_COMMAND would also
    // refuse it, since index 0 is not below an image count of 0.
    if (app.document.name.empty()) AppendMenuW(app.imageMenu, MF_STRING | MF_GRAYED, kFirstImage, Text(kTextNoFile));
    else if (count == 0) AppendMenuW(app.imageMenu, MF_STRING | MF_GRAYED, kFirstImage, Text(kTextNoImages));
    DrawMenuBar(app.window);
}

// Opens into a local document first, so a file that fails to open leaves the current file and
// picture as they were.
void OpenFile(const std::wstring& name) {
    Document document;
    const int32_t code = OpenDocument(name, &document);
    if (code != 0) {
        ShowMessage(FailureMessage(code, name), MB_ICONERROR);
        return;
    }
    // The old picture and file go only now that the new file is open. Assigning over app.document
    // without closing it would lose the old file handle.
    ReleasePicture(&app.picture);
    CloseDocument(&app.document);
    app.document = std::exchange(document, Document{});  // the file is now the app's
    app.current = -1;
    ListImages();
    // The search by command also covers the submenus of the menu bar. Tags stays enabled from here
    // on, as a file is replaced only by another open one.
    EnableMenuItem(GetMenu(app.window), kTags, MF_BYCOMMAND | MF_ENABLED);
    if (!app.document.images.empty()) {
        ShowImage(0);
    } else {
        SetStatus(0, Text(kTextHoldsNoImages));
        SetStatus(1, L"");
        UpdateTitle();
        UpdateCommands();
        UpdateScrollBars();
    }
}

void ChooseFile() {
    // The filter's own type name and pattern ("TIFF Files", "*.TIF").
    ConvDllInfo info;
    ZeroMemory(&info, sizeof info);
    ConvGetDllInfo(&info, 0);
    const std::wstring pattern = Widen(info.filePattern);
    // The dialog wants pairs of label and pattern, each string ended by a zero character and the
    // list by one more: "TIFF Files (*.TIF)", "*.TIF;*.TIFF", then the pair for all files. The
    // last zero comes from c_str(), so the explicit ones must be appended as characters.
    std::wstring filter = Widen(info.typeName) + L" (" + pattern + L")";
    filter += L'\0';
    filter += pattern + L";*.TIFF";
    filter += L'\0';
    filter += Text(kTextAllFiles);
    filter += L'\0';
    filter += L"*.*";
    filter += L'\0';
    // Room for the longest path Windows allows, 32767 characters and the terminating zero.
    wchar_t name[32768] = L"";
    OPENFILENAMEW dialog;
    ZeroMemory(&dialog, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = app.window;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = name;
    dialog.nMaxFile = sizeof name / sizeof name[0];
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameW(&dialog)) OpenFile(name);
}

// The version of the DLL loaded beside the viewer, from its version resource.
std::wstring DllVersion() {
    wchar_t path[MAX_PATH] = L"";
    HMODULE dll = GetModuleHandleW(L"vantorel.dll");
    // The path is that of the module already loaded, so the version belongs to the DLL in use even
    // if another copy lies elsewhere on the search path.
    if (dll == nullptr || GetModuleFileNameW(dll, path, MAX_PATH) == 0) return L"?";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
        return L"?";
    // Each DWORD packs two 16-bit numbers: 0x00010002 and 0x00030004 give "1.2.3", the fourth
    // number being left out. The structure lies inside data, so it must be read before data goes.
    return Number(HIWORD(fixed->dwFileVersionMS)) + L"." + Number(LOWORD(fixed->dwFileVersionMS)) + L"." +
           Number(HIWORD(fixed->dwFileVersionLS));
}

void ShowAbout() {
    ConvDllInfo info;
    ZeroMemory(&info, sizeof info);
    ConvGetDllInfo(&info, 0);
    wchar_t interfaceVersion[16];
    // The longest result, "0xFFFFFFFF", takes 10 characters and the terminating zero, so 16 are
    // enough.
    wsprintfW(interfaceVersion, L"0x%lX", static_cast<unsigned long>(ConvGetVersion()));
    const std::wstring text = Format(Text(kTextAboutBody),
                                     {Widen(VT_VERSION_TEXT), Widen(info.description), DllVersion(), interfaceVersion});
    MessageBoxW(app.window, text.c_str(), Text(kTextAboutCaption), MB_OK | MB_ICONINFORMATION);
}

// Draws the whole pane, background included, because WM_ERASEBKGND draws nothing.
void Paint(HDC dc) {
    RECT client;
    GetClientRect(app.pane, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_APPWORKSPACE));
    if (app.picture.bitmap == nullptr || client.bottom <= 0 || client.right <= 0) return;
    const LONG w = PictureWidth(), h = PictureHeight();
    const LONG cw = client.right, ch = client.bottom;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, app.picture.bitmap);
    if (app.fit) {
        // Tries the full pane width first and falls back to the full height. In an 800 x 600 pane,
        // a 400 x 200 picture becomes 800 x 400; a 200 x 400 one would be 1600 high, so it becomes
        // 300 x 600. The products are 64-bit because two LONG sizes can overflow 32 bits.
        LONG dw = cw, dh = static_cast<LONG>(static_cast<int64_t>(h) * cw / w);
        if (dh > ch) {
            dh = ch;
            dw = static_cast<LONG>(static_cast<int64_t>(w) * ch / h);
        }
        // A very long, thin picture can round down to nothing: 10000 x 1 in a pane 800 wide gives
        // height 0. One pixel keeps it visible.
        if (dw < 1) dw = 1;
        if (dh < 1) dh = 1;
        // Smoothed when shrinking; enlarged, every pixel stays a sharp block.
        SetStretchBltMode(dc, dw < w ? HALFTONE : COLORONCOLOR);
        // Windows asks for the brush origin to be set again after HALFTONE is chosen, or the
        // halftone pattern may be misaligned.
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, (cw - dw) / 2, (ch - dh) / 2, dw, dh, memory, 0, 0, w, h, SRCCOPY);
    } else {
        // Centred where it is smaller than the pane, scrolled where larger.
        const LONG x = w < cw ? (cw - w) / 2 : -app.scrollX;
        const LONG y = h < ch ? (ch - h) / 2 : -app.scrollY;
        BitBlt(dc, x, y, w, h, memory, 0, 0, SRCCOPY);
    }
    // The bitmap must leave the memory DC before the DC goes: a bitmap still selected into a DC
    // cannot be deleted, and ReleasePicture comes later.
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Moves one bar, stores the new offset in app and repaints. The horizontal and vertical request
// codes share the same values, so one switch serves both.
void Scroll(int bar, WORD request) {
    SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(app.pane, bar, &info);
    int pos = info.nPos;
    const int page = static_cast<int>(info.nPage);
    switch (request) {
        case SB_LINEUP: pos -= kLineStep; break;
        case SB_LINEDOWN: pos += kLineStep; break;
        case SB_PAGEUP: pos -= page; break;
        case SB_PAGEDOWN: pos += page; break;
        // The tracked position comes from GetScrollInfo in full 32 bits; the one in the message's
        // wParam has only 16.
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = info.nTrackPos; break;
        case SB_TOP: pos = 0; break;
        case SB_BOTTOM: pos = info.nMax; break;
        default: return;
    }
    // The last position that still fills the pane: nMax 999 and page 600 give 400, the same limit
    // UpdateScrollBars uses. A hidden bar (nMax 0, page 1) gives 0. This also brings SB_BOTTOM
    // back into range.
    const int most = info.nMax - page + 1;
    pos = std::max(0, std::min(pos, most > 0 ? most : 0));
    (bar == SB_HORZ ? app.scrollX : app.scrollY) = pos;
    // Only the position is written back, so the range and page set by UpdateScrollBars stay.
    info.fMask = SIF_POS;
    info.nPos = pos;
    SetScrollInfo(app.pane, bar, &info, TRUE);
    InvalidateRect(app.pane, nullptr, FALSE);
}

LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            // Windows sends the first WM_SIZE while the pane is still being created, before
            // app.pane is assigned; the scroll bar code would then work on a null window.
            if (app.pane == pane) UpdateScrollBars();
            return 0;
        case WM_ERASEBKGND: return 1;  // WM_PAINT fills everything
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(pane, &paint);
            Paint(dc);
            EndPaint(pane, &paint);
            return 0;
        }
        case WM_HSCROLL: Scroll(SB_HORZ, LOWORD(wParam)); return 0;
        case WM_VSCROLL: Scroll(SB_VERT, LOWORD(wParam)); return 0;
        default: return DefWindowProcW(pane, message, wParam, lParam);
    }
}

// Builds the menu bar and stores the two submenus that change later. It must run before ListImages
// and UpdateCommands. Once attached to the window, the bar and its submenus are destroyed with it.
HMENU MakeMenu() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kOpen, Text(kTextOpen));
    // Greyed until OpenFile has a file to show the tags of.
    AppendMenuW(file, MF_STRING | MF_GRAYED, kTags, Text(kTextTags));
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, kExit, Text(kTextExit));
    app.imageMenu = CreatePopupMenu();
    app.viewMenu = CreatePopupMenu();
    AppendMenuW(app.viewMenu, MF_STRING, kFit, Text(kTextFit));
    AppendMenuW(app.viewMenu, MF_STRING, kActualSize, Text(kTextActualSize));
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, kAbout, Text(kTextAbout));
    AppendMenuW(help, MF_STRING, kAboutFilter, Text(kTextAboutFilter));
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), Text(kTextFile));
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(app.imageMenu), Text(kTextImage));
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(app.viewMenu), Text(kTextView));
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), Text(kTextHelp));
    return bar;
}

void LayOut() {
    // The status bar places itself at the bottom of its parent when it gets WM_SIZE. This comes
    // first because its height is measured below.
    SendMessageW(app.status, WM_SIZE, 0, 0);
    RECT client, bar;
    GetClientRect(app.window, &client);
    GetWindowRect(app.status, &bar);
    // Right edges of the two parts: in a client area 900 wide the first ends at 600, and -1 runs
    // the second to the window's edge.
    int parts[2] = {client.right * 2 / 3, -1};
    SendMessageW(app.status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
    // The status bar's rectangle is in screen coordinates, so only its height is used. Moving the
    // pane sends it WM_SIZE, which updates its scroll bars.
    const LONG height = client.bottom - (bar.bottom - bar.top);
    MoveWindow(app.pane, 0, 0, client.right, height > 0 ? height : 0, TRUE);
}

// Fit mode sets both offsets to 0 in UpdateScrollBars, so a return to 100 % starts at the top left
// corner.
void Zoom(bool fit) {
    app.fit = fit;
    UpdateCommands();
    UpdateScrollBars();
}

// Does nothing past either end or while no image is on show, so the keys need no check of their
// own.
void Step(int by) {
    const int next = app.current + by;
    if (app.current >= 0 && next >= 0 && next < static_cast<int>(app.document.images.size())) ShowImage(next);
}

// Opens only the first of the dropped files.
void OpenDropped(HDROP drop) {
    std::wstring name(32768, L'\0');
    const UINT n = DragQueryFileW(drop, 0, &name[0], static_cast<UINT>(name.size()));
    // This frees the memory behind the drop handle, so the name is copied out first.
    DragFinish(drop);
    if (n == 0) return;
    name.resize(n);
    SetForegroundWindow(app.window);
    OpenFile(name);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            // Stored here because CreateWindowExW has not yet returned in RunWindow, while LayOut
            // and the helpers may already need the handle.
            app.window = window;
            HINSTANCE instance = GetModuleHandleW(nullptr);
            app.status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0,
                                         window, nullptr, instance, nullptr);
            app.pane = CreateWindowExW(0, kPaneClassName, L"", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0, 0,
                                       0, window, nullptr, instance, nullptr);
            DragAcceptFiles(window, TRUE);
            // Returning -1 makes CreateWindowExW fail, and RunWindow then returns 1.
            return app.status != nullptr && app.pane != nullptr ? 0 : -1;
        }
        case WM_SIZE: LayOut(); return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            // The system suggests a rectangle that suits the new density. The change of size
            // brings WM_SIZE, and with it LayOut.
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_MOUSEWHEEL:
            // Only the direction of the wheel counts: each message moves the picture by kLineStep
            // pixels.
            if (!app.fit) Scroll(SB_VERT, GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? SB_LINEUP : SB_LINEDOWN);
            return 0;
        case WM_DROPFILES: OpenDropped(reinterpret_cast<HDROP>(wParam)); return 0;
        case WM_COMMAND: {
            // Menu choices and accelerator keys both carry their identifier in the low word.
            // Identifiers from kFirstImage up are image indexes and are checked against the image
            // count before use.
            const UINT id = LOWORD(wParam);
            if (id == kOpen) ChooseFile();
            else if (id == kTags && app.document.file != INVALID_HANDLE_VALUE)
                RDShowDetails(window, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(app.document.file)), 0,
                              Narrow(app.document.name).c_str());
            else if (id == kExit) DestroyWindow(window);
            else if (id == kAbout) ShowAbout();
            else if (id == kAboutFilter) ConvAbout(window);
            else if (id == kPreviousImage) Step(-1);
            else if (id == kNextImage) Step(1);
            else if (id == kFit || id == kActualSize) Zoom(id == kFit);
            else if (id >= kFirstImage && id - kFirstImage < app.document.images.size()) ShowImage(id - kFirstImage);
            return 0;
        }
        case WM_DESTROY:
            ReleasePicture(&app.picture);
            CloseDocument(&app.document);
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int RunWindow(HINSTANCE instance, const std::wstring& fileName, int show) {
    // Registers the status bar's class, which WM_CREATE needs, so this must come before the main
    // window is created.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW type;
    ZeroMemory(&type, sizeof type);
    type.cbSize = sizeof type;
    type.lpfnWndProc = WindowProc;
    type.hInstance = instance;
    type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    type.hCursor = LoadCursor(nullptr, IDC_ARROW);
    type.lpszClassName = kClassName;
    if (!RegisterClassExW(&type)) return 1;
    // The pane's class must also exist before the main window, whose WM_CREATE makes the pane. It
    // has no background brush because Paint fills the pane itself.
    WNDCLASSEXW paneType;
    ZeroMemory(&paneType, sizeof paneType);
    paneType.cbSize = sizeof paneType;
    paneType.lpfnWndProc = PaneProc;
    paneType.hInstance = instance;
    paneType.hCursor = LoadCursor(nullptr, IDC_ARROW);
    paneType.lpszClassName = kPaneClassName;
    if (!RegisterClassExW(&paneType)) return 1;

    // 640 x 480 at 96 dots per inch, more on a denser screen (the manifest
    // declares the viewer DPI aware, so the system does not stretch it).
    HDC screen = GetDC(nullptr);
    // At 144 dots per inch the window becomes 960 x 720.
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    HWND window = CreateWindowExW(WS_EX_ACCEPTFILES, kClassName, Text(kTextTitle), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, MulDiv(640, dpi, 96), MulDiv(480, dpi, 96), nullptr, MakeMenu(),
                                  instance, nullptr);
    if (window == nullptr) return 1;
    ListImages();
    UpdateCommands();
    ShowWindow(window, show);
    UpdateWindow(window);
    // Opened after the window is shown, so the progress is visible and an error message has its
    // owner window.
    if (!fileName.empty()) OpenFile(fileName);

    ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'O', kOpen},    {FCONTROL | FVIRTKEY, 'T', kTags},
                    {FVIRTKEY, VK_PRIOR, kPreviousImage}, {FVIRTKEY, VK_NEXT, kNextImage},
                    {FCONTROL | FVIRTKEY, 'F', kFit},     {FCONTROL | FVIRTKEY, '1', kActualSize}};
    HACCEL accelerators = CreateAcceleratorTableW(keys, sizeof keys / sizeof keys[0]);
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A key taken as an accelerator has already been sent as WM_COMMAND and must not be
        // dispatched again.
        if (TranslateAcceleratorW(window, accelerators, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyAcceleratorTable(accelerators);
    return static_cast<int>(message.wParam);
}

}  // namespace viewer
