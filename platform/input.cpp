// Input: pointer, buttons and keys as the handled events leave them.
#include <X11/Xlib.h>

#include <array>
#include <utility>

#include "internal.h"
#include "sdl_internal.h"

namespace tilora {

namespace {

// Window pixels of the last motion seen; buttons as the mask the game reads.
struct InputState {
    int x = 0;
    int y = 0;
    int buttons = 0;
    // Indexed by SDL scancode, not by the DirectInput code a caller passes; IsKeyDown translates
    // before it looks here.
    std::array<bool, SDL_NUM_SCANCODES> keys{};
};
// The one copy of the input state: TrackInputEvent updates it, ReleaseHeldInput and
// ResetInputState clear it, and the global query functions at the end read it.
InputState input;

// SDL numbers the middle button 2 and the right one 3, but the mask gives right the value 2 and
// middle 4, so these need their own cases. From the fourth on a shift does: button 4 gives 1 << 3
// = 8. A button outside 1 to 8 gives 0, which leaves the mask unchanged whether it is set or
// cleared.
int ButtonBit(Uint8 sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 4;
        default:
            // The fourth to eighth buttons: 8 .. 128.
            return sdlButton >= 4 && sdlButton <= 8 ? 1 << (sdlButton - 1) : 0;
    }
}

// The null check matters: SDL_GetWindowID gives 0 for a null window, which would otherwise match
// events that carry window ID 0.
bool IsForGameWindow(Uint32 windowId) {
    SDL_Window* window = GameWindow();
    return window && windowId == SDL_GetWindowID(window);
}

// DirectInput keyboard scan codes (the set-1 make codes, 0x80 marking the extended keys).
constexpr std::pair<int, SDL_Scancode> kDirectInputKeys[] = {
    {0x01, SDL_SCANCODE_ESCAPE},
    {0x02, SDL_SCANCODE_1},
    {0x03, SDL_SCANCODE_2},
    {0x04, SDL_SCANCODE_3},
    {0x05, SDL_SCANCODE_4},
    {0x06, SDL_SCANCODE_5},
    {0x07, SDL_SCANCODE_6},
    {0x08, SDL_SCANCODE_7},
    {0x09, SDL_SCANCODE_8},
    {0x0A, SDL_SCANCODE_9},
    {0x0B, SDL_SCANCODE_0},
    {0x0C, SDL_SCANCODE_MINUS},
    {0x0D, SDL_SCANCODE_EQUALS},
    {0x0E, SDL_SCANCODE_BACKSPACE},
    {0x0F, SDL_SCANCODE_TAB},
    {0x10, SDL_SCANCODE_Q},
    {0x11, SDL_SCANCODE_W},
    {0x12, SDL_SCANCODE_E},
    {0x13, SDL_SCANCODE_R},
    {0x14, SDL_SCANCODE_T},
    {0x15, SDL_SCANCODE_Y},
    {0x16, SDL_SCANCODE_U},
    {0x17, SDL_SCANCODE_I},
    {0x18, SDL_SCANCODE_O},
    {0x19, SDL_SCANCODE_P},
    {0x1A, SDL_SCANCODE_LEFTBRACKET},
    {0x1B, SDL_SCANCODE_RIGHTBRACKET},
    {0x1C, SDL_SCANCODE_RETURN},
    {0x1D, SDL_SCANCODE_LCTRL},
    {0x1E, SDL_SCANCODE_A},
    {0x1F, SDL_SCANCODE_S},
    {0x20, SDL_SCANCODE_D},
    {0x21, SDL_SCANCODE_F},
    {0x22, SDL_SCANCODE_G},
    {0x23, SDL_SCANCODE_H},
    {0x24, SDL_SCANCODE_J},
    {0x25, SDL_SCANCODE_K},
    {0x26, SDL_SCANCODE_L},
    {0x27, SDL_SCANCODE_SEMICOLON},
    {0x28, SDL_SCANCODE_APOSTROPHE},
    {0x29, SDL_SCANCODE_GRAVE},
    {0x2A, SDL_SCANCODE_LSHIFT},
    {0x2B, SDL_SCANCODE_BACKSLASH},
    {0x2C, SDL_SCANCODE_Z},
    {0x2D, SDL_SCANCODE_X},
    {0x2E, SDL_SCANCODE_C},
    {0x2F, SDL_SCANCODE_V},
    {0x30, SDL_SCANCODE_B},
    {0x31, SDL_SCANCODE_N},
    {0x32, SDL_SCANCODE_M},
    {0x33, SDL_SCANCODE_COMMA},
    {0x34, SDL_SCANCODE_PERIOD},
    {0x35, SDL_SCANCODE_SLASH},
    {0x36, SDL_SCANCODE_RSHIFT},
    {0x37, SDL_SCANCODE_KP_MULTIPLY},
    {0x38, SDL_SCANCODE_LALT},
    {0x39, SDL_SCANCODE_SPACE},
    {0x3A, SDL_SCANCODE_CAPSLOCK},
    {0x3B, SDL_SCANCODE_F1},
    {0x3C, SDL_SCANCODE_F2},
    {0x3D, SDL_SCANCODE_F3},
    {0x3E, SDL_SCANCODE_F4},
    {0x3F, SDL_SCANCODE_F5},
    {0x40, SDL_SCANCODE_F6},
    {0x41, SDL_SCANCODE_F7},
    {0x42, SDL_SCANCODE_F8},
    {0x43, SDL_SCANCODE_F9},
    {0x44, SDL_SCANCODE_F10},
    {0x45, SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46, SDL_SCANCODE_SCROLLLOCK},
    {0x47, SDL_SCANCODE_KP_7},
    {0x48, SDL_SCANCODE_KP_8},
    {0x49, SDL_SCANCODE_KP_9},
    {0x4A, SDL_SCANCODE_KP_MINUS},
    {0x4B, SDL_SCANCODE_KP_4},
    {0x4C, SDL_SCANCODE_KP_5},
    {0x4D, SDL_SCANCODE_KP_6},
    {0x4E, SDL_SCANCODE_KP_PLUS},
    {0x4F, SDL_SCANCODE_KP_1},
    {0x50, SDL_SCANCODE_KP_2},
    {0x51, SDL_SCANCODE_KP_3},
    {0x52, SDL_SCANCODE_KP_0},
    {0x53, SDL_SCANCODE_KP_PERIOD},
    {0x56, SDL_SCANCODE_NONUSBACKSLASH},
    {0x57, SDL_SCANCODE_F11},
    {0x58, SDL_SCANCODE_F12},
    {0x64, SDL_SCANCODE_F13},
    {0x65, SDL_SCANCODE_F14},
    {0x66, SDL_SCANCODE_F15},
    {0x70, SDL_SCANCODE_INTERNATIONAL2},
    {0x73, SDL_SCANCODE_INTERNATIONAL1},
    {0x79, SDL_SCANCODE_INTERNATIONAL4},
    {0x7B, SDL_SCANCODE_INTERNATIONAL5},
    {0x7D, SDL_SCANCODE_INTERNATIONAL3},
    {0x9C, SDL_SCANCODE_KP_ENTER},
    {0x9D, SDL_SCANCODE_RCTRL},
    {0xB5, SDL_SCANCODE_KP_DIVIDE},
    {0xB7, SDL_SCANCODE_PRINTSCREEN},
    {0xB8, SDL_SCANCODE_RALT},
    {0xC5, SDL_SCANCODE_PAUSE},
    {0xC7, SDL_SCANCODE_HOME},
    {0xC8, SDL_SCANCODE_UP},
    {0xC9, SDL_SCANCODE_PAGEUP},
    {0xCB, SDL_SCANCODE_LEFT},
    {0xCD, SDL_SCANCODE_RIGHT},
    {0xCF, SDL_SCANCODE_END},
    {0xD0, SDL_SCANCODE_DOWN},
    {0xD1, SDL_SCANCODE_PAGEDOWN},
    {0xD2, SDL_SCANCODE_INSERT},
    {0xD3, SDL_SCANCODE_DELETE},
    {0xDB, SDL_SCANCODE_LGUI},
    {0xDC, SDL_SCANCODE_RGUI},
    {0xDD, SDL_SCANCODE_APPLICATION},
};

// SDL's own pointer position is clamped to the window and goes stale once the pointer leaves
// it; the X server knows the true one, relative to the client area.
bool QueryX11Pointer(int* x, int* y) {
    Display* display = nullptr;
    ::Window window = 0;
    // Both failure returns leave *x and *y untouched, so the caller's own values survive as the
    // fallback.
    if (!GameX11Window(&display, &window)) return false;
    ::Window root = 0, child = 0;
    // XQueryPointer fills in all of these; only the window-relative pair is used.
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &windowX, &windowY, &mask)) {
        return false;  // the pointer is on another screen
    }
    *x = windowX;
    *y = windowY;
    return true;
}

}  // namespace

// Events of other windows return early and change nothing, so a click or key meant for a message
// box does not show up as game input.
void TrackInputEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            if (!IsForGameWindow(event.motion.windowID)) return;
            input.x = event.motion.x;
            input.y = event.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!IsForGameWindow(event.button.windowID)) return;
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                input.buttons |= ButtonBit(event.button.button);
            } else {
                // Clears just the released button: with left and right held the mask is 3, and
                // letting go of left leaves 3 & ~1 = 2.
                input.buttons &= ~ButtonBit(event.button.button);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A release delivered to another window is dropped here too, so the key stays marked
            // as held until a later release reaches the game window or the state is cleared.
            if (!IsForGameWindow(event.key.windowID)) return;
            // The scancode names the key's physical place, whatever the keyboard layout, which is
            // also what the DirectInput table is keyed to.
            const SDL_Scancode code = event.key.keysym.scancode;
            // Keeps the index inside the array and leaves the entry for SDL_SCANCODE_UNKNOWN
            // false.
            if (code > SDL_SCANCODE_UNKNOWN && code < SDL_NUM_SCANCODES) {
                // Auto-repeat sends further key-down events, which merely set the entry to true
                // again.
                input.keys[code] = event.type == SDL_KEYDOWN;
            }
            break;
        }
        default:
            break;
    }
}

// Lets go of all buttons and keys but keeps the last pointer position, unlike ResetInputState.
void ReleaseHeldInput() {
    input.buttons = 0;
    input.keys.fill(false);
}

void ResetInputState() {
    input = InputState{};
}

// A linear search of the table; a code that is not listed, negative ones included, gives
// SDL_SCANCODE_UNKNOWN. The extended bit tells twins apart: 0x1C is Return, 0x9C (0x1C + 0x80) is
// Enter on the keypad.
SDL_Scancode ScancodeFromDirectInput(int scanCode) {
    for (const auto& [directInput, sdl] : kDirectInputKeys) {
        if (directInput == scanCode) return sdl;
    }
    return SDL_SCANCODE_UNKNOWN;
}

}  // namespace tilora

int GetPointerPosition(int* x, int* y) {
    int windowX = tilora::input.x;
    int windowY = tilora::input.y;
    // The result can be ignored: on failure the position from the last motion event is still in
    // place.
    tilora::QueryX11Pointer(&windowX, &windowY);
    // Both sources give window pixels, so one conversion after the query serves either.
    tilora::WindowToScreen(&windowX, &windowY);
    // Either pointer may be null when the caller wants just one coordinate.
    if (x) *x = windowX;
    if (y) *y = windowY;
    return 0;
}

int GetPointerButtons() {
    return tilora::input.buttons;
}

int IsKeyDown(int scanCode) {
    // Tested before the wait, so a call made before the library is started returns 0 at once.
    if (!tilora::IsLibraryStarted()) return 0;
    // The key table is read after this wait, so the answer reflects the state when the wait ends,
    // not when the call was made.
    tilora::WaitWhileInactive();
    const SDL_Scancode code = tilora::ScancodeFromDirectInput(scanCode);
    if (code == SDL_SCANCODE_UNKNOWN) return 0;
    return tilora::input.keys[code] ? 1 : 0;
}
