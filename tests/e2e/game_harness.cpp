// Drives the built game on a throw-away desktop: its windows, screenshots and the board on them.
#include "game_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <pwd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses FILE and size_t without including them
// clang-format on

namespace e2e {

// "起動モード選択" in UTF-8.
const char* const kQuestionCaption =
    "\xe8\xb5\xb7\xe5\x8b\x95\xe3\x83\xa2\xe3\x83\xbc\xe3\x83\x89\xe9\x81\xb8\xe6\x8a\x9e";

namespace {

// The bytes are read as unsigned so that one of 0x80 or more isn't sign-extended into the higher
// bits. There is no bounds check: the caller must know that four bytes exist at the offset, which
// is why DecodeXwd tests the length first.
uint32_t BigEndian32(const std::string& bytes, size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A channel of a pixel, by its mask, widened to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
    // A zero mask has no lowest set bit, so the search below would never find one.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    // With the mask 0xf800, shift is 11 and max is 31, so a field value of 16 becomes 16 * 255 /
    // 31 = 131, and a full field of 31 becomes 255. This holds for a mask whose bits are
    // contiguous.
    const uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255 / max;
}

// The shift picks the channel of a 0xRRGGBB colour: 16 for red, 8 for green, 0 for blue. The
// values go to int before the subtraction, as an unsigned difference would wrap.
int ChannelGap(uint32_t a, uint32_t b, int shift) {
    return std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
}

bool NearWhite(uint32_t rgb) {
    return ((rgb >> 16) & 0xff) >= 200 && ((rgb >> 8) & 0xff) >= 200 && (rgb & 0xff) >= 200;
}

bool NearBlack(uint32_t rgb) {
    return ((rgb >> 16) & 0xff) <= 16 && ((rgb >> 8) & 0xff) <= 16 && (rgb & 0xff) <= 16;
}

// Xlib's default handler ends the process. With this one, a request on a window that has just gone
// fails through its return value instead, which the XView methods turn into false or an empty
// result.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}  // windows come and go under us

// Gives an empty string when the property is missing, has another type or isn't made of 8-bit
// items. The length of 1024 counts 32-bit units, so at most 4096 bytes are read and a longer value
// is cut.
std::string Property(Display* display, Window w, const char* name, Atom type) {
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 1024, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 8) value.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return value;
}

// Like Property, but for lists of 32-bit items, such as cardinals, atoms and window ids; empty on
// a missing or mismatched property.
std::vector<long> CardinalProperty(Display* display, Window w, const char* name, Atom type) {
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 1024, False, type,
                           &actualType, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            // Xlib hands out format 32 data as an array of long, even where long has 64 bits, so
            // reading it as uint32_t would go wrong there.
            const long* longs = reinterpret_cast<const long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

// Side of a cell in board pixels. The board has four cells a row, numbered row by row from the top
// left: cell 6 starts at x = 120 * 2 = 240 and y = 120 * 1 = 120. Panels of the sample picture are
// numbered the same way.
constexpr int kCell = 120;
int CellX(int cell) {
    return kCell * (cell % 4);
}
int CellY(int cell) {
    return kCell * (cell / 4);
}

}  // namespace

// Turns an xwd dump into 0xRRGGBB pixels. On failure it returns false with the reason in why; out
// is written after the checks, so a refused dump leaves it as it was.
bool DecodeXwd(const std::string& bytes, Image* out, std::string* why) {
    // The fixed header is 25 words of four bytes; the fields read below lie within it.
    if (bytes.size() < 100) return *why = "short header", false;
    const uint32_t headerSize = BigEndian32(bytes, 0);
    if (BigEndian32(bytes, 4) != 7) return *why = "not xwd version 7", false;
    if (BigEndian32(bytes, 8) != 2) return *why = "not a ZPixmap", false;
    const uint32_t width = BigEndian32(bytes, 16), height = BigEndian32(bytes, 20);
    const uint32_t byteOrder = BigEndian32(bytes, 28);
    const uint32_t bitsPerPixel = BigEndian32(bytes, 44);
    const uint32_t bytesPerLine = BigEndian32(bytes, 48);
    const uint32_t red = BigEndian32(bytes, 56), green = BigEndian32(bytes, 60),
                   blue = BigEndian32(bytes, 64);
    const uint32_t colors = BigEndian32(bytes, 76);
    if (bitsPerPixel % 8 != 0 || bitsPerPixel < 8 || bitsPerPixel > 32) {
        return *why = "unusual pixel size", false;
    }
    if (width > 16384 || height > 16384) return *why = "too large", false;
    // The pixels follow the header, whose stated size includes the window name, and the colour map
    // with its 12 bytes an entry. The sum is done in size_t so that large header values don't wrap
    // at 32 bits.
    const size_t start = size_t{headerSize} + size_t{colors} * 12;
    if (bytes.size() < start + size_t{bytesPerLine} * height) return *why = "short data", false;
    const size_t pixelBytes = bitsPerPixel / 8;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->rgb.assign(size_t{width} * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are bytesPerLine apart, not width * pixelBytes, since a row may end in padding.
        const auto* row =
            reinterpret_cast<const unsigned char*>(bytes.data() + start + size_t{y} * bytesPerLine);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            for (size_t b = 0; b < pixelBytes; ++b) {
                const uint32_t byte = row[x * pixelBytes + b];
                // Byte order 0 means the lowest byte comes first: the bytes 30 20 10 00 (hex) give
                // 0x00102030. Otherwise the first byte is the highest, and the same bytes give
                // 0x30201000.
                pixel |= byteOrder == 0 ? byte << (8 * b) : byte << (8 * (pixelBytes - 1 - b));
            }
            out->rgb[size_t{y} * width + x] =
                (Channel(pixel, red) << 16) | (Channel(pixel, green) << 8) | Channel(pixel, blue);
        }
    }
    return true;
}

// Returns false when the file can't be opened; a picture that can't be decoded doesn't come back
// as false, because libjpeg's standard error handler exits the process.
bool DecodeJpegFile(const std::string& path, Image* out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);  // our own sample picture: a failure ends the test
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Must stand between reading the header, which sets a default, and starting the decompression.
    // The row buffer and the loop below count on three bytes a pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->rgb.assign(static_cast<size_t>(out->width) * out->height, 0);
    std::vector<unsigned char> row(static_cast<size_t>(out->width) * 3);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const int y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < out->width; ++x) {
            out->rgb[static_cast<size_t>(y) * out->width + x] =
                (uint32_t{row[x * 3]} << 16) | (uint32_t{row[x * 3 + 1]} << 8) | row[x * 3 + 2];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

// ---- XView ------------------------------------------------------------------------------

XView::XView(const std::string& display) {
    // The handler applies to the whole process, not to this connection alone.
    XSetErrorHandler(IgnoreXErrors);
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open display " + display);
}

XView::~XView() {
    XCloseDisplay(display_);
}

// Waits until the server has handled the requests sent so far; False keeps the queued events.
void XView::Sync() {
    XSync(display_, False);
}

// Prefers the UTF-8 title, which a caption such as kQuestionCaption needs to compare equal, and
// falls back on the older property in whatever type it has. A window with neither gives an empty
// string.
std::string XView::Title(Window w) {
    std::string title =
        Property(display_, w, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
    if (title.empty()) title = Property(display_, w, "WM_NAME", AnyPropertyType);
    return title;
}

std::string XView::ClassName(Window w) {
    XClassHint hint{};
    std::string name;
    if (XGetClassHint(display_, w, &hint)) {
        if (hint.res_class) name = hint.res_class;
        // Xlib allocated both strings for the caller, so they are freed here, after the class has
        // been copied.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return name;
}

// IsViewable also asks that the window's ancestors be mapped, so a window inside a hidden frame
// doesn't count. A destroyed window gives false.
bool XView::Viewable(Window w) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, w, &attributes) && attributes.map_state == IsViewable;
}

bool XView::ClientArea(Window w, int* x, int* y, int* width, int* height) {
    XWindowAttributes attributes;
    Window child;
    if (!XGetWindowAttributes(display_, w, &attributes)) return false;
    // The position in the attributes is relative to the parent, which may be the window manager's
    // frame. Translating the window's own origin to the root gives the place on the desktop,
    // without the border or title bar.
    if (!XTranslateCoordinates(display_, w, Root(), 0, 0, x, y, &child)) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

// The window manager publishes four widths in the order left, right, top, bottom. Until it has
// done so this returns false and leaves extents alone.
bool XView::Frame(Window w, FrameExtents* extents) {
    const std::vector<long> values =
        CardinalProperty(display_, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (values.size() != 4) return false;
    *extents = {values[0], values[1], values[2], values[3]};
    return true;
}

bool XView::FixedSize(Window w, int width, int height) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, w, &hints, &supplied)) return false;
    // The sizes count for something only when their flags are set, so the flags are tested first.
    // Equal minimum and maximum sizes are how a window says it can't be resized.
    return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == width &&
           hints.max_width == width && hints.min_height == height && hints.max_height == height;
}

std::vector<std::string> XView::AllowedActions(Window w) {
    std::vector<std::string> names;
    for (long atom : CardinalProperty(display_, w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
        if (char* name = XGetAtomName(display_, static_cast<Atom>(atom))) {
            names.push_back(name);
            XFree(name);
        }
    }
    return names;
}

// The focus as the X server holds it, which decides where keys go. It can differ for a moment from
// ActiveWindow, which is what the window manager announces on the root window.
Window XView::FocusWindow() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

Window XView::ActiveWindow() {
    const std::vector<long> values =
        CardinalProperty(display_, Root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return values.empty() ? 0 : static_cast<Window>(values[0]);
}

// A program hides the pointer by setting a cursor with no visible pixel, so the pointer counts as
// hidden when the alpha byte of all its pixels is 0. If the image can't be had, the answer is
// false.
bool XView::PointerHidden() {
    XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
    if (cursor == nullptr) return false;
    bool hidden = true;
    for (int i = 0; i < cursor->width * cursor->height; ++i) {
        if ((cursor->pixels[i] >> 24) & 0xff) hidden = false;
    }
    XFree(cursor);
    return hidden;
}

// Asks the window manager to close the window, as a click in a taskbar would, rather than
// destroying it. The message therefore goes to the root window with the two substructure masks.
// Nothing is awaited: the caller has to watch for the result.
void XView::RequestClose(Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager or taskbar
    XSendEvent(display_, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
}

// Opens a plain window that can compete with the game for the focus. The hints are set before
// mapping, since the window manager reads them when the window is mapped; the input hint tells it
// that this window takes the keyboard. The window lasts as long as this connection unless
// destroyed earlier.
Window XView::OpenOtherWindow() {
    const Window w = XCreateSimpleWindow(display_, Root(), 0, 0, 100, 80, 0, 0, 0x808080);
    XSizeHints size{};
    size.flags = PPosition | PSize;
    XSetWMNormalHints(display_, w, &size);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display_, w, &hints);
    XStoreName(display_, w, "other");
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
}

// ---- GameRun ----------------------------------------------------------------------------

GameRun::GameRun(Desktop* desktop, XView* view, const Setup& setup)
    : desktop_(desktop), view_(view) {
    // A given folder is used in place, so that several runs can share it; otherwise the run owns a
    // fresh one.
    if (setup.folder.empty()) {
        ownFolder_ = std::make_unique<TempDir>("game");
        folder_ = ownFolder_->path;
    } else {
        folder_ = setup.folder;
    }
    if (setup.picture) {
        // Overwriting matters for a shared folder, where an earlier run may have left the picture
        // and a plain copy would fail.
        std::filesystem::copy_file(TILORA_SAMPLE_PICTURE, folder_ / "Grap01.jpg",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EnvChanges env = {{"SDL_VIDEODRIVER", std::nullopt},
                      {"WAYLAND_DISPLAY", std::nullopt},
                      {"DISPLAY", std::nullopt},
                      {"XDG_RUNTIME_DIR", std::nullopt}};
    // Without a desktop, DISPLAY keeps the empty entry from above.
    if (desktop_) env["DISPLAY"] = desktop_->display();
    if (setup.privateLock) {
        if (setup.lockDir.empty()) {
            lockDir_ = std::make_unique<TempDir>("run");
            env["XDG_RUNTIME_DIR"] = lockDir_->path.string();
        } else {
            env["XDG_RUNTIME_DIR"] = setup.lockDir;
        }
    }
    // Comes last, so a test can override any of the values set above.
    for (const auto& [name, value] : setup.env) env[name] = value;
    Process::Options options;
    std::string binary = TILORA_BINARY;
    // Changing to another user takes root, so without it the game runs as the current user despite
    // asNobody.
    if (setup.asNobody && geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) throw std::runtime_error("no user nobody");
        options.switchUser = true;
        options.uid = nobody->pw_uid;
        options.gid = nobody->pw_gid;
        env["HOME"] = "/nonexistent";
        // The build may lie in a folder closed to others: nobody gets its own copy.
        constexpr auto kOpen =
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
            std::filesystem::perms::others_exec;
        // Others may enter and read but not write, so nobody can load the picture from the folder
        // but can't create files in it.
        std::filesystem::permissions(folder_, kOpen);
        std::filesystem::permissions(logs_.path, kOpen);
        binary = (logs_ / "tilora").string();
        std::filesystem::copy_file(TILORA_BINARY, binary);
        std::filesystem::permissions(binary, kOpen);
    }
    options.env = env;
    options.cwd = folder_.string();
    options.output = (logs_ / "game.log").string();
    process_.Start({binary}, options);
}

GameRun::~GameRun() {
    // Runs before the members are destroyed, so the game is stopped before its temporary folders
    // are let go.
    process_.Kill();
}

// Gathers what helps to explain a failed test: whether the game still runs, its windows, the notes
// in trace_ and the game's own log. Windows are listed only with a desktop and a running game.
std::string GameRun::Output() {
    const std::optional<int> status = process_.Wait(0);
    const std::string state =
        status ? "[the game ended with " + std::to_string(*status) + "]\n" : "[the game runs]\n";
    std::string windows;
    if (desktop_ && !status) {
        windows = "[its windows:";
        for (unsigned long w : desktop_->WindowsOfProcess(pid())) {
            windows += " " + std::to_string(w) + " \"" + view_->Title(w) + "\"" +
                       (view_->Viewable(w) ? " shown" : " hidden");
        }
        windows += "]\n";
    }
    return state + windows + trace_ + ReadWholeFile(logs_ / "game.log");
}

// Returns 0 on a timeout or when the game ends first, and notes it in trace_ for Output. The title
// must match exactly and the window must be shown. Needs a desktop: desktop_ is used without a
// test.
Window GameRun::WaitForWindow(const std::string& title, int timeoutMs) {
    Window found = 0;
    WaitFor(
        [&] {
            // Ends the wait early, with found still 0, as no window can come from a finished game.
            if (!process_.Running()) return true;
            for (unsigned long w : desktop_->WindowsOfProcess(pid())) {
                if (view_->Viewable(w) && view_->Title(w) == title) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, 50);
    if (found == 0) trace_ += "[no window \"" + title + "\" came]\n";
    return found;
}

// Looks once, without waiting, and counts hidden windows too, unlike WaitForWindow.
bool GameRun::HasWindowTitled(const std::string& title) {
    for (unsigned long w : desktop_->WindowsOfProcess(pid())) {
        if (view_->Title(w) == title) return true;
    }
    return false;
}

bool GameRun::AnswerQuestion(bool yes) {
    const Window box = WaitForWindow(kQuestionCaption);
    return box != 0 && PressInBox(box, yes ? "y" : "n");
}

// A key typed as the box is just taking the focus can go to the window before it: type it
// once the box holds the focus, and again should the box still stand.
bool GameRun::PressInBox(Window box, const std::string& key) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        desktop_->Xdo({"windowactivate", "--sync", std::to_string(box)});
        // The result isn't tested: if the focus doesn't come, the key is typed anyway and the next
        // attempt makes up for it.
        WaitFor([&] { return view_->FocusWindow() == box; }, 2000);
        desktop_->Xdo({"key", key});
        // The end of the game counts as success too, since the answer may be what ends it.
        if (WaitFor([&] { return !process_.Running() || !view_->Viewable(box); }, 2000)) {
            return true;
        }
        trace_ += "[the box stood after " + key + "; focus on " +
                  std::to_string(view_->FocusWindow()) + "]\n";
    }
    return false;
}

// Answers yes for full screen and no for a window, then waits for the game's window; 0 if either
// step fails.
Window GameRun::StartPlaying(bool fullScreen) {
    if (!AnswerQuestion(fullScreen)) return 0;
    return WaitForWindow("Tilora");
}

// Captures the root window, so whatever covers the game is in the picture too. The dump is decoded
// before scratch goes out of scope.
bool TakeScreenshot(Desktop& desktop, Image* out, std::string* why) {
    TempDir scratch("shot");
    const std::string path = (scratch / "screen.xwd").string();
    if (RunTool({"xwd", "-root", "-silent", "-out", path}, desktop.Env()) != 0) {
        return *why = "xwd failed", false;
    }
    return DecodeXwd(ReadWholeFile(path), out, why);
}

// ---- Reading the board ------------------------------------------------------------------

double BoardReader::Difference(const Image& shot, const Viewport& view, int sx, int sy, int px,
                               int py, int size) const {
    double total = 0;
    int samples = 0;
    // With a size of 120 the samples run from 4 to 112 in steps of 6: 19 a side, 361 in all. The
    // margin of 4 keeps an outline along the cell's edge out of the comparison.
    for (int v = 4; v < size - 4; v += 6) {
        for (int u = 4; u < size - 4; u += 6) {
            // The screenshot is read through the viewport, while the picture is read directly in
            // board pixels.
            const uint32_t a = shot.At(view.DesktopX(sx + u), view.DesktopY(sy + v));
            const uint32_t b = picture_.At(px + u, py + v);
            // Average gap of the three channels, from 0 to 255: gaps of 3, 6 and 0 add 3.
            total += (ChannelGap(a, b, 16) + ChannelGap(a, b, 8) + ChannelGap(a, b, 0)) / 3.0;
            ++samples;
        }
    }
    // A size too small for any sample gives the largest value, so it can't pass for a perfect
    // match.
    return samples ? total / samples : std::numeric_limits<double>::max();
}

// Gives for each cell the number of the panel seen there, -1 for a black cell or -2 when no panel
// is close enough. Cells are judged independently, so a panel can turn up twice in the result.
BoardView BoardReader::Read(const Image& shot, const Viewport& view) const {
    BoardView board;
    for (int cell = 0; cell < 16; ++cell) {
        if (IsBlackCell(shot, view, cell)) {
            board[cell] = -1;
            continue;
        }
        int best = -2;
        double bestDifference = 12;  // above this nothing matches: a blend or a wrong picture
        for (int panel = 0; panel < 16; ++panel) {
            const double d =
                Difference(shot, view, CellX(cell), CellY(cell), CellX(panel), CellY(panel), kCell);
            // Strictly less, so of two equal matches the lower panel number stays.
            if (d < bestDifference) {
                bestDifference = d;
                best = panel;
            }
        }
        board[cell] = best;
    }
    return board;
}

// Samples 29 by 29 points, leaving out the outer 3 pixels so that a thin outline doesn't matter.
// One point that isn't nearly black settles it.
bool IsBlackCell(const Image& shot, const Viewport& view, int cell) {
    for (int v = 3; v < kCell - 3; v += 4) {
        for (int u = 3; u < kCell - 3; u += 4) {
            if (!NearBlack(
                    shot.At(view.DesktopX(CellX(cell) + u), view.DesktopY(CellY(cell) + v)))) {
                return false;
            }
        }
    }
    return true;
}

bool IsOutlined(const Image& shot, const Viewport& view, int cell) {
    const int x0 = CellX(cell), y0 = CellY(cell), last = kCell - 1;
    int white = 0, total = 0;
    for (int t = 0; t <= last; ++t) {
        // One point on the top, bottom, left and right edge for each t. Corners are therefore
        // counted twice, and total reaches 4 * 120 = 480.
        const int points[4][2] = {
            {x0 + t, y0}, {x0 + t, y0 + last}, {x0, y0 + t}, {x0 + last, y0 + t}};
        for (const auto& p : points) {
            white += NearWhite(shot.At(view.DesktopX(p[0]), view.DesktopY(p[1])));
            ++total;
        }
    }
    // 480 * 95 / 100 = 456, so up to 24 points may fail, for instance where scaling blends the
    // edge.
    return white >= total * 95 / 100;
}

std::vector<int> OutlinedCells(const Image& shot, const Viewport& view) {
    std::vector<int> cells;
    for (int cell = 0; cell < 16; ++cell) {
        if (IsOutlined(shot, view, cell)) cells.push_back(cell);
    }
    return cells;
}

// The rectangle is in board pixels and excludes x1 and y1; an empty one gives false. Pure white is
// required here, unlike the looser NearWhite.
bool HasWhiteIn(const Image& shot, const Viewport& view, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (shot.At(view.DesktopX(x), view.DesktopY(y)) == 0xffffff) return true;
        }
    }
    return false;
}

Image Area(const Image& shot, const Viewport& view, int x, int y, int w, int h) {
    Image area;
    area.width = w;
    area.height = h;
    area.rgb.reserve(static_cast<size_t>(w) * h);
    for (int v = 0; v < h; ++v) {
        // Here x, y, w and h are desktop pixels counted from the viewport's corner, not board
        // pixels passed through DesktopX and DesktopY.
        for (int u = 0; u < w; ++u) area.rgb.push_back(shot.At(view.x + x + u, view.y + y + v));
    }
    return area;
}

// Returns an empty string for equal images, otherwise a text fit for a test's failure message.
std::string Differences(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    size_t count = 0, first = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        // The counter goes up just for differing pixels, and first is set while it is still 0. The
        // index is turned back into a position below: at a width of 480, index 965 is (5, 2).
        if (a.rgb[i] != b.rgb[i] && count++ == 0) first = i;
    }
    if (count == 0) return "";
    char text[160];
    std::snprintf(text, sizeof text,
                  "%zu pixels differ, the first at (%zu, %zu): %06x against %06x", count,
                  first % a.width, first / a.width, a.rgb[first], b.rgb[first]);
    return text;
}

// Returns the cell, 0 to 15, of the single black one, or -1 if there is none or more than one.
// Unrecognised cells (-2) don't count as gaps.
int GapOf(const BoardView& board) {
    if (std::count(board.begin(), board.end(), -1) != 1) return -1;
    return static_cast<int>(std::find(board.begin(), board.end(), -1) - board.begin());
}

std::string Describe(const BoardView& board) {
    std::string text;
    for (int cell = 0; cell < 16; ++cell) {
        text += board[cell] == -1 ? "__" : board[cell] == -2 ? "??" : std::to_string(board[cell]);
        text += cell % 4 == 3 ? (cell == 15 ? "" : " / ") : " ";
    }
    return text;
}

}  // namespace e2e
