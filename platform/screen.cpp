// Screen, pacing and messages: the SDL window, its back buffer and presentation.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "internal.h"
#include "platform_testing.h"
#include "sdl_internal.h"

namespace tilora {

namespace {

// Recorded before start-up, applied by it.
struct Settings {
    bool windowed = false;
    std::string caption;
    bool logEnabled = true;
};
Settings settings;

constexpr int kDefaultRefreshRate = 60;
// Room kept for the back buffer's recorded calls; a frame with more is drawn in parts.
constexpr size_t kListCalls = 256;
constexpr size_t kListTextBytes = 8192;
constexpr int kPausedWaitMs = 250;
// See HandlePendingEvents.
constexpr uint64_t kPumpAgainNs = 1000000ull;
constexpr uint64_t kPumpAtLeastNs = 100000000ull;
// A window manager that has not framed the window by then never will.
constexpr uint64_t kFrameWaitNs = 500000000ull;
constexpr uint64_t kFrameAskNs = 100000000ull;  // a window manager that answers at all does at once

struct ScreenState {
    bool started = false;
    bool videoStarted = false;  // our share of SDL's video, which a dialog may share too
    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    // SDL's connection and the game's window behind it, on X11 (else null and 0).
    Display* x11Display = nullptr;
    ::Window x11Window = 0;
    bool fullScreen = false;

    PixelBuffer back;
    PixelBuffer front;            // the presented frame
    bool frontIsSurface = false;  // its pixels are the window surface's own
    bool mapPending = false;      // asked to be shown, not yet known to be
    int target = FrontBufferTarget;
    // The back buffer's calls not drawn yet, and the calls that drew what it holds (when
    // drawnKnown): an unchanged frame is recognised by them and never drawn.
    DrawList pending;
    DrawList drawn;
    bool drawnKnown = false;
    Damage unshown;           // where the back buffer may differ from the front
    bool windowStale = true;  // the window does not show the front buffer
    // The X server paints the window black, so a front buffer that was never drawn on needs
    // no copying to be shown.
    bool backgroundBlack = false;
    bool frontBlank = true;

    // The window surface and where the 640 x 480 screen lies on it.
    SDL_Surface* surface = nullptr;
    SDL_Rect viewport{0, 0, kScreenWidth, kScreenHeight};
    std::vector<int> columnOfX;  // source column of each viewport column when scaled
    // When the surface's format is not the front buffer's: the front buffer seen as a surface,
    // and a copy of it in the surface's format. Made once, so SDL keeps its converter.
    SDL_Surface* frontAsSurface = nullptr;
    SDL_Surface* converted = nullptr;

    bool focused = true;  // active from start-up until an event says otherwise
    bool minimised = false;
    bool closed = false;

    uint64_t periodNs = 1000000000ull / kDefaultRefreshRate;
    uint64_t deadlineNs = 0;
    uint64_t pumpedNs = 0;
    uint64_t lookedNs = 0;  // when Xlib's queue was last counted
};
ScreenState screen;
bool pacingOn = true;  // kept across start-ups; tests and benchmarks switch it off

bool IsActive() {
    return screen.focused && !screen.minimised;
}

// ---- Title ------------------------------------------------------------------------------

// The caption is code page 932; the window manager wants UTF-8. Bytes that do not decode are
// skipped.
std::string Cp932ToUtf8(const std::string& text) {
    char* utf8 = SDL_iconv_string("UTF-8", "CP932", text.c_str(), text.size() + 1);
    if (!utf8) return text;
    std::string out = utf8;
    SDL_free(utf8);
    return out;
}

// ---- Pacing -----------------------------------------------------------------------------

uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

void SleepUntilNs(uint64_t when) {
    timespec at{};
    at.tv_sec = static_cast<time_t>(when / 1000000000ull);
    at.tv_nsec = static_cast<long>(when % 1000000000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Asks ready() again every fifth of a millisecond until it holds (true) or the time is up.
template <typename Ready>
bool PollUntil(Ready ready, uint64_t timeoutNs) {
    const uint64_t giveUp = MonotonicNs() + timeoutNs;
    while (!ready()) {
        if (MonotonicNs() >= giveUp) return false;
        const timespec pause{0, 200000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// The window surface has no vertical blank to wait for, so the layer keeps the display's
// rhythm itself; a late frame restarts the rhythm rather than hurrying the next ones.
void WaitForRefresh() {
    if (!pacingOn) return;
    const uint64_t now = MonotonicNs();
    if (screen.deadlineNs > now) {
        SleepUntilNs(screen.deadlineNs);
    } else {
        screen.deadlineNs = now;
    }
    screen.deadlineNs += screen.periodNs;
}

// The display's mode as it is now, a switched full-screen one included. (SDL's mode for the
// window would have it list every mode the display has, a round of requests to the server.)
void ReadRefreshPeriod() {
    SDL_DisplayMode mode{};
    int rate = 0;
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(screen.window), &mode) == 0) {
        rate = mode.refresh_rate;
    }
    if (rate <= 0) rate = kDefaultRefreshRate;
    screen.periodNs = 1000000000ull / static_cast<uint64_t>(rate);
}

// ---- Showing the front buffer -------------------------------------------------------------

Uint32 SdlFormatOf(PixelFormat format) {
    return format == PixelFormat::Rgb565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
}

// The largest 4:3 area that fits the surface, centred; black bars fill the rest.
void PlaceViewport(int surfaceWidth, int surfaceHeight) {
    SDL_Rect& view = screen.viewport;
    if (int64_t{surfaceWidth} * kScreenHeight <= int64_t{surfaceHeight} * kScreenWidth) {
        view.w = surfaceWidth;
        view.h = static_cast<int>(int64_t{surfaceWidth} * kScreenHeight / kScreenWidth);
    } else {
        view.h = surfaceHeight;
        view.w = static_cast<int>(int64_t{surfaceHeight} * kScreenWidth / kScreenHeight);
    }
    view.x = (surfaceWidth - view.w) / 2;
    view.y = (surfaceHeight - view.h) / 2;
    screen.columnOfX.resize(static_cast<size_t>(view.w));
    for (int x = 0; x < view.w; ++x) {
        screen.columnOfX[static_cast<size_t>(x)] =
            static_cast<int>(int64_t{x} * kScreenWidth / view.w);
    }
}

bool AdoptSurface(SDL_Surface* surface);

// A window surface of the screen's own size and format is the front buffer itself: a copy
// would be one more screenful of memory, and of copying at every present.
bool ViewWindowSurfaceAsFront() {
    SDL_Surface* surface = screen.window ? SDL_GetWindowSurface(screen.window) : nullptr;
    if (!surface || surface->w != kScreenWidth || surface->h != kScreenHeight ||
        SDL_MUSTLOCK(surface) || surface->format->format != SdlFormatOf(ScreenFormat())) {
        return false;
    }
    if (surface != screen.surface && !AdoptSurface(surface)) return false;
    screen.front.View(static_cast<uint8_t*>(surface->pixels), kScreenWidth, kScreenHeight,
                      ScreenFormat(), surface->pitch);
    screen.frontIsSurface = true;
    return true;
}

// Made at its first use, which comes after the picture's load: the decoded picture is gone by
// then, and the two never take memory at once.
PixelBuffer& Front() {
    if (screen.front.Empty() && !ViewWindowSurfaceAsFront()) {
        screen.front.Allocate(kScreenWidth, kScreenHeight, ScreenFormat());
    }
    return screen.front;
}

void CopyArea(const PixelBuffer& from, PixelBuffer& to, const PixelRect& area) {
    const int bytes = BytesPerPixel(from.format);
    for (int y = area.top; y < area.bottom; ++y) {
        std::memcpy(to.Row(y) + static_cast<size_t>(area.left) * bytes,
                    from.Row(y) + static_cast<size_t>(area.left) * bytes,
                    static_cast<size_t>(area.right - area.left) * bytes);
    }
}

// The window surface is about to go (SDL makes a new one after a size change): the presented
// frame moves into memory of its own, to be shown on the new surface.
void TakeFrontOffSurface() {
    if (!screen.frontIsSurface) return;
    PixelBuffer own;
    own.Allocate(kScreenWidth, kScreenHeight, ScreenFormat());
    CopyArea(screen.front, own, kWholeScreen);
    screen.front = std::move(own);
    screen.frontIsSurface = false;
}

void FreeConversion() {
    SDL_FreeSurface(screen.frontAsSurface);
    SDL_FreeSurface(screen.converted);
    screen.frontAsSurface = nullptr;
    screen.converted = nullptr;
}

// A fresh surface (first use, or after a size change) starts out black with the viewport set.
// False when its pixels cannot be converted to.
bool AdoptSurface(SDL_Surface* surface) {
    screen.surface = surface;
    PlaceViewport(surface->w, surface->h);
    SDL_FillRect(surface, nullptr, 0);
    FreeConversion();
    const Uint32 frontFormat = SdlFormatOf(ScreenFormat());
    if (surface->format->format == frontFormat) return true;
    PixelBuffer& front = Front();
    screen.frontAsSurface =
        SDL_CreateRGBSurfaceWithFormatFrom(front.Data(), front.width, front.height,
                                           SDL_BITSPERPIXEL(frontFormat), front.pitch, frontFormat);
    screen.converted = SDL_CreateRGBSurfaceWithFormat(
        0, front.width, front.height, surface->format->BitsPerPixel, surface->format->format);
    if (!screen.frontAsSurface || !screen.converted) {
        FreeConversion();
        screen.surface = nullptr;
        return false;
    }
    SDL_SetSurfaceBlendMode(screen.frontAsSurface, SDL_BLENDMODE_NONE);
    return true;
}

// The front buffer's pixels in the surface's own format, converted for area only when the
// formats differ; rows and columns keep their places.
const uint8_t* SourceInSurfaceFormat(const PixelRect& area, int* pitch) {
    if (!screen.converted) {
        *pitch = Front().pitch;
        return Front().Data();
    }
    SDL_Rect from{area.left, area.top, area.right - area.left, area.bottom - area.top};
    SDL_Rect to = from;
    SDL_BlitSurface(screen.frontAsSurface, &from, screen.converted, &to);
    *pitch = screen.converted->pitch;
    return static_cast<const uint8_t*>(screen.converted->pixels);
}

void CopyScaledRow(const uint8_t* source, uint8_t* destination, int left, int right,
                   int bytesPerPixel) {
    const int* columnOfX = screen.columnOfX.data();
    if (bytesPerPixel == 4) {
        const auto* from = reinterpret_cast<const uint32_t*>(source);
        auto* to = reinterpret_cast<uint32_t*>(destination);
        for (int x = left; x < right; ++x) to[x - left] = from[columnOfX[x]];
    } else if (bytesPerPixel == 2) {
        const auto* from = reinterpret_cast<const uint16_t*>(source);
        auto* to = reinterpret_cast<uint16_t*>(destination);
        for (int x = left; x < right; ++x) to[x - left] = from[columnOfX[x]];
    } else {
        for (int x = left; x < right; ++x) {
            std::memcpy(destination + static_cast<size_t>(x - left) * bytesPerPixel,
                        source + static_cast<size_t>(columnOfX[x]) * bytesPerPixel,
                        static_cast<size_t>(bytesPerPixel));
        }
    }
}

// The first viewport pixel whose nearest screen pixel is at or past position.
int FirstShowing(int position, int viewSize, int screenSize) {
    return static_cast<int>((int64_t{position} * viewSize + screenSize - 1) / screenSize);
}

// Writes the viewport pixels that show area of the screen, nearest-neighbour, each output row
// made once and repeated by copying; returns them as a rectangle of the window.
SDL_Rect CopyIntoViewport(const uint8_t* source, int sourcePitch, const PixelRect& area) {
    SDL_Surface* surface = screen.surface;
    const SDL_Rect& view = screen.viewport;
    const int left = FirstShowing(area.left, view.w, kScreenWidth);
    const int right = FirstShowing(area.right, view.w, kScreenWidth);
    const int top = FirstShowing(area.top, view.h, kScreenHeight);
    const int bottom = FirstShowing(area.bottom, view.h, kScreenHeight);
    const int bytesPerPixel = surface->format->BytesPerPixel;
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    const size_t rowBytes = static_cast<size_t>(right - left) * bytesPerPixel;
    int previousRow = -1;
    uint8_t* previous = nullptr;
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(view.y + y) * surface->pitch +
                       static_cast<size_t>(view.x + left) * bytesPerPixel;
        const int sourceRow = static_cast<int>(int64_t{y} * kScreenHeight / view.h);
        const uint8_t* from = source + static_cast<size_t>(sourceRow) * sourcePitch;
        if (sourceRow == previousRow) {
            std::memcpy(row, previous, rowBytes);
        } else if (view.w == kScreenWidth) {
            std::memcpy(row, from + static_cast<size_t>(left) * bytesPerPixel, rowBytes);
        } else {
            CopyScaledRow(from, row, left, right, bytesPerPixel);
        }
        previousRow = sourceRow;
        previous = row;
    }
    return {view.x + left, view.y + top, right - left, bottom - top};
}

SDL_Rect ShowArea(const PixelRect& area) {
    int pitch = 0;
    const uint8_t* source = SourceInSurfaceFormat(area, &pitch);
    return CopyIntoViewport(source, pitch, area);
}

// The front buffer's pixels are the surface's already; the window is only told where.
void ShowSurfaceAsIs(const Damage& area, bool whole) {
    if (whole) {
        SDL_UpdateWindowSurface(screen.window);
    } else {
        SDL_Rect shown[Damage::kMaxRects];
        for (int i = 0; i < area.count; ++i) {
            const PixelRect& r = area.rects[i];
            shown[i] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        }
        SDL_UpdateWindowSurfaceRects(screen.window, shown, area.count);
    }
    screen.windowStale = false;
}

// SDL hears of the map among the window's events.
void AwaitMap() {
    if (!screen.mapPending) return;
    screen.mapPending = false;
    PollUntil(
        [] {
            SDL_PumpEvents();
            return (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_SHOWN) != 0;
        },
        kFrameWaitNs);
}

// Puts the front buffer's pixels inside area on the window: only those while the window
// shows the rest already, everything otherwise.
void ShowFront(const Damage& area) {
    if (!screen.window) return;
    if (screen.frontBlank && screen.backgroundBlack) {
        screen.windowStale = false;
        return;
    }
    AwaitMap();
    SDL_Surface* surface = SDL_GetWindowSurface(screen.window);
    if (!surface) return;
    const bool whole = area.whole || screen.windowStale || surface != screen.surface;
    if (screen.frontIsSurface && surface == screen.surface) {
        ShowSurfaceAsIs(area, whole);
        return;
    }
    if (surface != screen.surface && !AdoptSurface(surface)) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SDL_Rect shown[Damage::kMaxRects];
    const int count = whole ? 1 : area.count;
    for (int i = 0; i < count; ++i) shown[i] = ShowArea(whole ? kWholeScreen : area.rects[i]);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(screen.window);
    } else {
        SDL_UpdateWindowSurfaceRects(screen.window, shown, count);
    }
    screen.windowStale = false;
}

void ShowFront() {
    Damage everything;
    everything.whole = true;
    ShowFront(everything);
}

// ---- The back buffer's recorded calls -----------------------------------------------------

// Draws what was recorded; a cleared list that follows a known one redraws only where the
// two differ, and one drawn like the last is dropped, its pixels being there already. inFull
// draws everything all the same (for measuring), still knowing what changed.
void DrawPending(bool inFull = false) {
    DrawList& pending = screen.pending;
    if (pending.IsEmpty()) return;
    Damage changed;
    if (pending.cleared && screen.drawnKnown) {
        AddDamageBetween(screen.drawn, pending, &changed);
    } else {
        AddDamageOf(pending, &changed);
    }
    if (inFull || changed.whole || !pending.cleared) {
        DrawListInto(pending, screen.back, kWholeScreen);
    } else {
        // Black first in each area, so every pixel in it comes out as a full redraw's would.
        for (int i = 0; i < changed.count; ++i) {
            DrawListInto(pending, screen.back, changed.rects[i]);
        }
    }
    screen.unshown.whole = screen.unshown.whole || changed.whole;
    for (int i = 0; i < changed.count; ++i) screen.unshown.Add(changed.rects[i]);
    // Calls drawn on top of unknown pixels describe nothing.
    screen.drawnKnown = pending.cleared;
    if (pending.cleared) std::swap(screen.drawn, pending);
    pending.Restart(false);
}

// The back buffer's pixels are about to be changed behind the recorded calls' back.
void ForgetDrawnCalls() {
    DrawPending();
    screen.drawnKnown = false;
    screen.unshown.whole = true;
}

bool SamePixels(const PixelBuffer& a, const PixelBuffer& b) {
    const size_t rowBytes = static_cast<size_t>(a.width) * BytesPerPixel(a.format);
    for (int y = 0; y < a.height; ++y) {
        if (std::memcmp(a.Row(y), b.Row(y), rowBytes) != 0) return false;
    }
    return true;
}

// Where nothing tells what differs, the pixels do.
void CopyBackToFront() {
    const Damage& unshown = screen.unshown;
    if (unshown.whole) {
        if (!SamePixels(screen.back, Front())) {
            // Copied into place: the front buffer's storage never moves (frontAsSurface).
            CopyArea(screen.back, Front(), kWholeScreen);
            screen.frontBlank = false;
            ShowFront();
        }
    } else if (unshown.count > 0) {
        for (int i = 0; i < unshown.count; ++i) {
            CopyArea(screen.back, Front(), unshown.rects[i]);
        }
        screen.frontBlank = false;
        ShowFront(unshown);
    }
    screen.unshown = Damage{};
}

// ---- Opening the screen -------------------------------------------------------------------

bool DriverWasAskedFor(const char* driver) {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return asked && std::strstr(asked, driver) != nullptr;
}

// With no display SDL quietly falls back to drivers that show nothing; only a caller who
// asked for one of them (the tests) gets it.
bool HasRealOrRequestedDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const bool invisible =
        std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
    return !invisible || DriverWasAskedFor(driver);
}

// The window surface must be SDL's own (X11 shared memory), not one copied through a
// renderer; SDL decides that once per video start.
bool SurfaceGoesThroughRenderer() {
    return SDL_GetWindowData(screen.window, "_SDL_WindowTextureData") != nullptr;
}

// The desktop's depth decides the window's format; packed three-byte and palette desktops
// cannot show the screen.
bool ChooseWindowFormat(const SDL_DisplayMode& desktop, PixelFormat* format) {
    const int bytes = SDL_BYTESPERPIXEL(desktop.format);
    if (bytes == 4) {
        *format = PixelFormat::Xrgb8888;
        return true;
    }
    if (bytes == 2) {
        *format = PixelFormat::Rgb565;
        return true;
    }
    return false;
}

// Looked up once for the new window; other drivers leave both unset.
void LearnX11Window() {
    screen.x11Display = nullptr;
    screen.x11Window = 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(screen.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    screen.x11Display = info.info.x11.display;
    screen.x11Window = info.info.x11.window;
}

// Black from the moment it is shown, before any pixels of ours reach it.
void PaintBackgroundBlack() {
    Display* display = screen.x11Display;
    if (!display) return;
    XSetWindowBackground(display, screen.x11Window, BlackPixel(display, DefaultScreen(display)));
    screen.backgroundBlack = true;
}

// The class name is how a window manager (and a second copy) knows the game; it must be set
// before the window is first shown.
void NameWindowClass(const std::string& name) {
    if (name.empty() || !screen.x11Display) return;
    XClassHint* hint = XAllocClassHint();
    if (!hint) return;
    std::string copy = name;
    hint->res_name = copy.data();
    hint->res_class = copy.data();
    XSetClassHint(screen.x11Display, screen.x11Window, hint);
    XFree(hint);
}

// A title bar with the system menu, minimise and close, and no maximise: the size is fixed.
void AskForFixedSizeDecorations() {
    Display* display = screen.x11Display;
    if (!display) return;
    const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    constexpr long kFunctionsAndDecorations = 1 | 2;
    constexpr long kMove = 4, kMinimise = 8, kClose = 32;
    constexpr long kBorder = 2, kTitle = 8, kMenu = 16, kMinimiseButton = 32;
    long value[5] = {kFunctionsAndDecorations, kMove | kMinimise | kClose,
                     kBorder | kTitle | kMenu | kMinimiseButton, 0, 0};
    XChangeProperty(display, screen.x11Window, hints, hints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(value), 5);
}

// A window manager that follows the desktop conventions announces itself on the root window;
// only such a one draws a frame and tells its size.
bool FramingWindowManagerRuns() {
    Display* display = screen.x11Display;
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &remaining, &data);
    if (data) XFree(data);
    return status == Success && type == XA_WINDOW && count == 1;
}

// The frame's size as the window manager last told it; false while it has not.
bool ReadFrameExtents(int* top, int* left, int* bottom, int* right) {
    Display* display = screen.x11Display;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, screen.x11Window, extents, 0, 4, False,
                                          XA_CARDINAL, &type, &format, &count, &remaining, &data);
    const bool known = status == Success && type == XA_CARDINAL && format == 32 && count == 4;
    if (known) {
        const auto* values = reinterpret_cast<const long*>(data);
        *left = static_cast<int>(values[0]);
        *right = static_cast<int>(values[1]);
        *top = static_cast<int>(values[2]);
        *bottom = static_cast<int>(values[3]);
    }
    if (data) XFree(data);
    return known && (*top | *left | *bottom | *right) != 0;
}

// A window manager that follows the desktop conventions tells the frame it will draw before
// the window is shown, when asked; the answer is a property of the window.
bool AskFrameBeforeShowing(int* top, int* left, int* bottom, int* right) {
    if (!FramingWindowManagerRuns()) return false;
    Display* display = screen.x11Display;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = screen.x11Window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    return PollUntil([&] { return ReadFrameExtents(top, left, bottom, right); }, kFrameAskNs);
}

// The frame's size arrives as a property some moments after the window is shown.
// SDL learns it from its events too, and places the window by it.
bool WaitForFrame(int* top, int* left, int* bottom, int* right) {
    if (!FramingWindowManagerRuns()) return false;
    return PollUntil(
        [&] {
            SDL_PumpEvents();
            return SDL_GetWindowBordersSize(screen.window, top, left, bottom, right) == 0 &&
                   (*top | *left | *bottom | *right) != 0;
        },
        kFrameWaitNs);
}

// Client area at ((screen - outer) / 2) on both axes, outer size counting the frame.
SDL_Point ClientPositionInFrame(const SDL_Rect& bounds, int top, int left, int bottom, int right) {
    const int outerWidth = kScreenWidth + left + right;
    const int outerHeight = kScreenHeight + top + bottom;
    return {bounds.x + (bounds.w - outerWidth) / 2, bounds.y + (bounds.h - outerHeight) / 2};
}

// Moved while still hidden, so that it is shown once, in place. Xlib's own move: SDL's waits
// to see the window manager let a move happen, which a hidden window gives no sign of.
bool PlaceBeforeShowing(const SDL_Rect& bounds) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!AskFrameBeforeShowing(&top, &left, &bottom, &right)) return false;
    const SDL_Point client = ClientPositionInFrame(bounds, top, left, bottom, right);
    // The window manager puts the frame's corner where the window stands, the client inside.
    XMoveWindow(screen.x11Display, screen.x11Window, client.x - left, client.y - top);
    return true;
}

// The window manager frames and maps the window while the game goes on loading; the first
// frame waits for it (AwaitMap), so that it is seen. SDL's own show would wait here.
void ShowWithoutWaiting() {
    XMapRaised(screen.x11Display, screen.x11Window);
    XFlush(screen.x11Display);
    screen.mapPending = true;
}

// For window managers that tell the frame only once the window is shown.
void PlaceAfterShowing(const SDL_Rect& bounds) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!WaitForFrame(&top, &left, &bottom, &right)) return;
    const SDL_Point client = ClientPositionInFrame(bounds, top, left, bottom, right);
    SDL_SetWindowPosition(screen.window, client.x, client.y);
}

bool OpenWindowed(const std::string& title) {
    SDL_DisplayMode desktop{};
    SDL_Rect bounds{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || SDL_GetDisplayBounds(0, &bounds) != 0) {
        return false;
    }
    if (bounds.w < kScreenWidth || bounds.h < kScreenHeight) return false;
    PixelFormat format = PixelFormat::Xrgb8888;
    if (!ChooseWindowFormat(desktop, &format)) return false;
    SetScreenFormat(format);
    screen.window = SDL_CreateWindow(title.c_str(), bounds.x + (bounds.w - kScreenWidth) / 2,
                                     bounds.y + (bounds.h - kScreenHeight) / 2, kScreenWidth,
                                     kScreenHeight, SDL_WINDOW_HIDDEN);
    if (!screen.window) return false;
    LearnX11Window();
    NameWindowClass(title);
    AskForFixedSizeDecorations();
    PaintBackgroundBlack();
    if (PlaceBeforeShowing(bounds)) {
        ShowWithoutWaiting();
    } else {
        SDL_ShowWindow(screen.window);
        PlaceAfterShowing(bounds);
    }
    return true;
}

bool FindMode640x480(SDL_DisplayMode* found) {
    const int count = SDL_GetNumDisplayModes(0);
    bool any = false;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        if (mode.w != kScreenWidth || mode.h != kScreenHeight) continue;
        // Modes come deepest first; a 16-bit one is the closest to the screen's own.
        if (!any || SDL_BITSPERPIXEL(mode.format) == 16) *found = mode;
        any = true;
    }
    return any;
}

bool DisplayIs640x480() {
    SDL_DisplayMode current{};
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(screen.window), &current) != 0) {
        return false;
    }
    return current.w == kScreenWidth && current.h == kScreenHeight;
}

// A real 640 x 480 mode where the display has one (and really switches to it), else the
// whole desktop with the screen scaled onto it.
bool OpenFullScreen(const std::string& title) {
    SetScreenFormat(PixelFormat::Rgb565);
    screen.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                     SDL_WINDOWPOS_CENTERED_DISPLAY(0), kScreenWidth, kScreenHeight,
                                     SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!screen.window) return false;
    LearnX11Window();
    NameWindowClass(title);
    PaintBackgroundBlack();
    SDL_DisplayMode mode{};
    bool switched = false;
    if (FindMode640x480(&mode) && SDL_SetWindowDisplayMode(screen.window, &mode) == 0 &&
        SDL_SetWindowFullscreen(screen.window, SDL_WINDOW_FULLSCREEN) == 0) {
        SDL_ShowWindow(screen.window);
        switched = DisplayIs640x480();
    }
    if (!switched && SDL_SetWindowFullscreen(screen.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        return false;
    }
    SDL_ShowWindow(screen.window);
    SDL_ShowCursor(SDL_DISABLE);
    screen.fullScreen = true;
    return true;
}

bool OpenWindow(const std::string& title) {
    return settings.windowed ? OpenWindowed(title) : OpenFullScreen(title);
}

void CloseWindow() {
    if (screen.frontIsSurface) {
        screen.front = PixelBuffer{};  // the surface goes with the window
        screen.frontIsSurface = false;
    }
    FreeConversion();
    if (screen.window) SDL_DestroyWindow(screen.window);
    screen.window = nullptr;
    screen.x11Display = nullptr;
    screen.x11Window = 0;
    screen.surface = nullptr;
}

}  // namespace

bool StartVideo() {
    GuardAgainstLateWakeUps();
    // Nothing here reads typed text, so Xlib's input method need not parse the locale's table
    // of compose sequences (thousands of entries, half a megabyte of memory) at every start.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

namespace {

bool OpenScreen() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const std::string title = Cp932ToUtf8(settings.caption);
    if (!StartVideo()) return false;
    screen.videoStarted = true;
    StartFontLookup();
    if (!HasRealOrRequestedDisplay()) return false;
    // Whatever is left from before start-up (a dialog's quit, say) is not the game's.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (!OpenWindow(title)) return false;
    if (SDL_GetWindowSurface(screen.window) && SurfaceGoesThroughRenderer()) {
        // Another window chose the renderer's road in this video start: start video afresh.
        CloseWindow();
        SettleFontLookup();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        screen.videoStarted = StartVideo();
        if (!screen.videoStarted || !OpenWindow(title)) return false;
    }
    screen.windowId = SDL_GetWindowID(screen.window);
    screen.back.Allocate(kScreenWidth, kScreenHeight, ScreenFormat());
    for (DrawList* list : {&screen.pending, &screen.drawn}) {
        list->calls.reserve(kListCalls);
        list->text.reserve(kListTextBytes);
    }
    ReadRefreshPeriod();
    return true;
}

void CloseScreen() {
    if (screen.fullScreen) SDL_ShowCursor(SDL_ENABLE);
    CloseWindow();
    if (screen.videoStarted) {
        SDL_EnableScreenSaver();
        SettleFontLookup();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    screen = ScreenState{};
    SetScreenFormat(PixelFormat::Xrgb8888);
}

bool DrawingOnBack() {
    return screen.target == BackBufferTarget;
}

// Drawing on the front buffer shows at the next chance to repaint, and the next present
// must put the whole back buffer over it.
void NoteFrontDrawnOn() {
    screen.frontBlank = false;
    screen.windowStale = true;
    screen.unshown.whole = true;
}

uint32_t ReadPixel(const PixelBuffer& buffer, int x, int y) {
    if (!screen.started || x < 0 || y < 0 || x >= buffer.width || y >= buffer.height) return 0;
    return UnpackToRgb(buffer.format, buffer.Pixel(x, y));
}

void HandleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            screen.closed = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            screen.focused = true;
            screen.minimised = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            screen.focused = false;
            ReleaseHeldInput();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            screen.minimised = true;
            ReleaseHeldInput();
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            screen.minimised = false;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            ShowFront();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            TakeFrontOffSurface();
            screen.surface = nullptr;  // SDL makes a new one; it starts black
            screen.windowStale = true;
            break;
        default:
            break;
    }
}

}  // namespace

// ---- Shared with the other modules ------------------------------------------------------------

bool IsLibraryStarted() {
    return screen.started;
}

PixelBuffer* CurrentDrawTarget() {
    if (!screen.started) return nullptr;
    if (!DrawingOnBack()) {
        NoteFrontDrawnOn();
        return &Front();
    }
    ForgetDrawnCalls();
    return &screen.back;
}

void SubmitDrawCall(const DrawCall& call, const char* bytes) {
    if (DrawingOnBack()) {
        if (!screen.pending.Fits(call) && !screen.pending.calls.empty()) DrawPending();
        screen.pending.Add(call, bytes);
        return;
    }
    DrawCallInto(call, bytes, Front(), kWholeScreen);
    NoteFrontDrawnOn();
}

void BeforeGraphsChange() {
    if (!screen.started) return;
    DrawPending();
    screen.drawnKnown = false;
}

SDL_Window* GameWindow() {
    return screen.window;
}

bool GameX11Window(Display** display, unsigned long* window) {
    if (!screen.x11Display) return false;
    *display = screen.x11Display;
    *window = screen.x11Window;
    return true;
}

void HandleGameEvent(const SDL_Event& event) {
    if (!screen.started) return;
    if (event.type == SDL_QUIT) {
        screen.closed = true;
    } else if (event.type == SDL_WINDOWEVENT) {
        if (event.window.windowID == screen.windowId) HandleWindowEvent(event.window);
    } else {
        TrackInputEvent(event);
    }
}

// Whether SDL should look at the display connection now. Its look costs several reads of
// the socket, once a frame; Xlib's count of queued events costs one, and takes in whatever has
// arrived. The main loop asks twice in a row (ProcessMessage, IsKeyDown): a second look within
// a millisecond finds nothing new. SDL still looks now and then for its own timed chores.
bool DisplayMayHaveEvents(uint64_t now) {
    const uint64_t since = now - screen.pumpedNs;
    if (since >= kPumpAtLeastNs || !screen.x11Display) return since >= kPumpAgainNs;
    if (since < kPumpAgainNs || now - screen.lookedNs < kPumpAgainNs) return false;
    screen.lookedNs = now;
    return XEventsQueued(screen.x11Display, QueuedAfterReading) > 0;
}

// One look at the display connection, then what it brought: polling would look again for
// every event. Events pushed by the layer's own tests are in SDL's queue already.
void HandlePendingEvents() {
    if (!screen.started) return;
    const uint64_t now = MonotonicNs();
    if (DisplayMayHaveEvents(now)) {
        SDL_PumpEvents();
        screen.pumpedNs = now;
    }
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        HandleGameEvent(event);
    }
}

// Blocks on the event queue, so a paused game costs next to nothing.
void WaitWhileInactive() {
    if (!screen.started) return;
    HandlePendingEvents();
    while (!screen.closed && !IsActive()) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kPausedWaitMs)) HandleGameEvent(event);
    }
}

void WindowToScreen(int* x, int* y) {
    const SDL_Rect& view = screen.viewport;
    if (view.w == kScreenWidth && view.h == kScreenHeight) {
        *x -= view.x;
        *y -= view.y;
        return;
    }
    // Floor division, so points left of or above the picture stay negative.
    auto scale = [](int offset, int size, int full) {
        const int64_t scaled = int64_t{offset} * full;
        return static_cast<int>(scaled >= 0 ? scaled / size : -((-scaled + size - 1) / size));
    };
    *x = scale(*x - view.x, view.w, kScreenWidth);
    *y = scale(*y - view.y, view.h, kScreenHeight);
}

void ScreenToWindow(int* x, int* y) {
    const SDL_Rect& view = screen.viewport;
    // Rounded up, so that the way back lands on the same screen pixel.
    auto scale = [](int value, int size, int full) {
        const int64_t scaled = int64_t{value} * size;
        return static_cast<int>(scaled >= 0 ? (scaled + full - 1) / full : -(-scaled / full));
    };
    *x = view.x + scale(*x, view.w, kScreenWidth);
    *y = view.y + scale(*y, view.h, kScreenHeight);
}

}  // namespace tilora

using tilora::screen;

// ---- Settings ---------------------------------------------------------------------------------

int ChangeWindowMode(int windowed) {
    tilora::settings.windowed = windowed != 0;
    return 0;
}

int SetWindowCaption(const char* caption) {
    tilora::settings.caption = caption ? caption : "";
    return 0;
}

int SetLogFileOutput(int enabled) {
    tilora::settings.logEnabled = enabled != 0;
    return 0;
}

// ---- Start-up and shutdown ----------------------------------------------------------------------

int InitializeLibrary() {
    if (screen.started) return 0;
    if (!tilora::AcquireInstanceLock(tilora::settings.caption)) return -1;
    tilora::StartLogFile(tilora::settings.logEnabled);
    if (!tilora::OpenScreen()) {
        tilora::CloseScreen();
        tilora::ReleaseInstanceLock();
        return -1;
    }
    tilora::ResetInputState();
    screen.started = true;
    tilora::ShowFront();  // black until the first present
    return 0;
}

int ShutdownLibrary() {
    if (!screen.started) return 0;
    screen.pending.Restart(false);  // never to be seen: the back buffer goes too
    tilora::DeleteAllGraphs();
    tilora::CloseScreen();
    tilora::ReleaseInstanceLock();
    return 0;
}

// ---- Messages -----------------------------------------------------------------------------------

int ProcessMessage() {
    if (!screen.started) return -1;
    tilora::WaitWhileInactive();
    if (screen.closed) return -1;
    if (screen.windowStale) tilora::ShowFront();
    return 0;
}

// ---- Draw target, clearing and presenting -------------------------------------------------------

int SelectDrawTarget(int target) {
    if (!screen.started) return -1;
    if (target != BackBufferTarget && target != FrontBufferTarget) return -1;
    if (target != screen.target) tilora::DrawPending();
    screen.target = target;
    return 0;
}

// On the back buffer the calls recorded before are dropped: black covers all they drew.
int ClearDrawTarget() {
    if (!screen.started) return -1;
    if (tilora::DrawingOnBack()) {
        screen.pending.Restart(true);
        return 0;
    }
    tilora::PixelBuffer& front = tilora::Front();
    for (int y = 0; y < front.height; ++y) {
        std::memset(front.Row(y), 0,
                    static_cast<size_t>(front.width) * BytesPerPixel(front.format));
    }
    tilora::NoteFrontDrawnOn();
    return 0;
}

// A frame drawn like the one on screen costs its recording and the wait, nothing more.
int PresentScreen() {
    if (!screen.started) return -1;
    tilora::DrawPending();
    tilora::WaitForRefresh();
    tilora::CopyBackToFront();
    if (screen.windowStale) tilora::ShowFront();
    return 0;
}

// ---- Test support
// ----------------------------------------------------------------------------------

namespace tilora::testing {

uint32_t ReadBackBufferPixel(int x, int y) {
    if (screen.started) DrawPending();
    return ReadPixel(screen.back, x, y);
}
uint32_t ReadPresentedPixel(int x, int y) {
    return ReadPixel(tilora::Front(), x, y);
}
void SetPacing(bool on) {
    pacingOn = on;
}
void DrawBackBufferInFull() {
    if (screen.started) DrawPending(true);
}

}  // namespace tilora::testing
