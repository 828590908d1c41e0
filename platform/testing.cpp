// Test support: system events pushed for the game's window, and images made from pixels.
#include "internal.h"
#include "platform_testing.h"
#include "sdl_internal.h"

namespace tilora::testing {

namespace {

// Without a window the id is 0, which SDL gives to no window, so the event is still pushed but
// names none.
Uint32 GameWindowId() {
    SDL_Window* window = GameWindow();
    return window ? SDL_GetWindowID(window) : 0;
}

// SDL copies the event into its queue, so the local may go. Nothing reacts until the queue is next
// read.
void PushWindowEvent(SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.timestamp = SDL_GetTicks();
    event.window.windowID = GameWindowId();
    event.window.event = static_cast<Uint8>(what);
    SDL_PushEvent(&event);
}

bool HasPartialOpacity(const Picture& picture) {
    for (uint32_t pixel : picture.argb) {
        if ((pixel >> 24) != 0xffu) return true;
    }
    return false;
}

// The alpha byte as an alpha picture gives it: in the red channel.
Picture AlphaPicture(const Picture& picture) {
    Picture alpha{picture.width, picture.height, {}};
    alpha.argb.reserve(picture.argb.size());
    // Half-transparent 0x80123456 becomes 0xff800000: its alpha 0x80 moves to red, and the new
    // pixel is itself opaque.
    for (uint32_t pixel : picture.argb) alpha.argb.push_back(0xff000000u | ((pixel >> 24) << 16));
    return alpha;
}

}  // namespace

void PushPointerMotion(int x, int y) {
    // Callers give 640 x 480 screen positions, but SDL's mouse events carry window pixels, so the
    // point is converted first.
    ScreenToWindow(&x, &y);
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.timestamp = SDL_GetTicks();
    event.motion.windowID = GameWindowId();
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

// The event's own x and y stay 0; only PushPointerMotion carries a position.
void PushButton(int sdlButton, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.timestamp = SDL_GetTicks();
    event.button.windowID = GameWindowId();
    event.button.button = static_cast<Uint8>(sdlButton);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    SDL_PushEvent(&event);
}

// An unmapped code is still pushed, as SDL_SCANCODE_UNKNOWN.
void PushKey(int scanCode, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.windowID = GameWindowId();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = ScancodeFromDirectInput(scanCode);
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    SDL_PushEvent(&event);
}

void PushFocus(bool gained) {
    PushWindowEvent(gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST);
}

void PushClose() {
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
}

GraphHandle MakeGraph(int width, int height, const uint32_t* argb) {
    // These checks must come before the copy below, which reads width * height pixels from argb.
    // The product is taken in 64 bits so that it cannot overflow an int.
    if (!argb || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        int64_t{width} * height > kMaxPicturePixels) {
        return -1;
    }
    Picture picture{width, height, {argb, argb + static_cast<size_t>(width) * height}};
    // A single pixel with alpha below 0xff is enough to need the separate alpha picture; a wholly
    // opaque image passes null instead.
    if (!HasPartialOpacity(picture)) return CreateGraph(picture, 0, 0, width, height, nullptr);
    const Picture alpha = AlphaPicture(picture);
    return CreateGraph(picture, 0, 0, width, height, &alpha);
}

// Either pointer may be null; for an unknown handle neither is written.
bool GraphSize(GraphHandle graph, int* width, int* height) {
    const Graph* image = FindGraph(graph);
    if (!image) return false;
    if (width) *width = image->pixels.width;
    if (height) *height = image->pixels.height;
    return true;
}

uint32_t ReadGraphPixel(GraphHandle graph, int x, int y) {
    const Graph* image = FindGraph(graph);
    // The bounds are tested before Pixel is called, and 0 answers both an unknown handle and a
    // point outside.
    if (!image || x < 0 || y < 0 || x >= image->pixels.width || y >= image->pixels.height) {
        return 0;
    }
    // If the pixels are kept as Rgb565, the low bits of each channel are gone, so a colour can
    // differ from the one given to MakeGraph.
    return UnpackToRgb(image->pixels.format, image->pixels.Pixel(x, y));
}

int LiveGraphs() {
    return LiveGraphCount();
}

}  // namespace tilora::testing
