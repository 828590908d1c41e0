// Dialog: a modal message box drawn in an SDL window of its own.
#include <algorithm>
#include <cstring>
#include <deque>

#include "internal.h"
#include "platform_testing.h"
#include "sdl_internal.h"

// After SDL's own headers: X11's macros would clash with them.
#include <SDL_syswm.h>
#include <X11/keysym.h>

namespace tilora {

namespace {

// ---- What tests see ----------------------------------------------------------------------

std::deque<int> scriptedAnswers;
std::vector<testing::ShownMessageBox> shownBoxes;

// ---- Look and layout ---------------------------------------------------------------------

constexpr int kPadding = 16;
constexpr int kLineHeight = 20;  // the 16-pixel cell and some air
constexpr int kTextCell = 16;
constexpr int kButtonHeight = 26;
constexpr int kButtonMinWidth = 84;
constexpr int kButtonGap = 10;
constexpr int kMinBoxWidth = 220;
constexpr int kScreenMargin = 40;  // keeps a huge box off the display's very edges
constexpr Uint32 kWaitMilliseconds = 250;
constexpr int kNoAnswer = -1;

constexpr uint32_t kFaceColor = 0xf0f0f0;
constexpr uint32_t kTextColor = 0x000000;
constexpr uint32_t kButtonColor = 0xe1e1e1;
constexpr uint32_t kButtonPressedColor = 0xc4dcf2;
constexpr uint32_t kButtonBorderColor = 0x8c8c8c;
constexpr uint32_t kDefaultBorderColor = 0x0078d7;

struct Button {
    std::u32string label;
    int answer = 0;
    SDL_Rect rect{};
};

struct Box {
    unsigned type = MB_OK;
    std::vector<std::u32string> lines;
    std::vector<Button> buttons;  // the default one first
    int width = 0;
    int height = 0;
    PixelBuffer pixels;  // 32-bit XRGB, converted to the window's format when shown
    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    int pressed = -1;                    // button under a mouse press that is not yet let go
    std::vector<SDL_Keycode> staleKeys;  // held since before the box opened
    bool closeRequested = false;
};

std::vector<std::u32string> SplitLines(const std::u32string& text) {
    std::vector<std::u32string> lines(1);
    for (char32_t code : text) {
        if (code == U'\n') {
            lines.emplace_back();
        } else if (code != U'\r') {
            lines.back().push_back(code);
        }
    }
    return lines;
}

std::vector<Button> ButtonsFor(unsigned type) {
    if (type == MB_YESNO)
        return {{DecodeShiftJis("Yes"), IDYES, {}}, {DecodeShiftJis("No"), IDNO, {}}};
    return {{DecodeShiftJis("OK"), IDOK, {}}};
}

// The low four bits choose the buttons; icons and the rest are not drawn.
constexpr unsigned kButtonsMask = 0xf;

// Sizes the box from its measured text, no larger than the display leaves room for; text
// beyond that is cut, the buttons always show.
void LayOut(Box& box, const SDL_Rect& usable) {
    int64_t textWidth = 0;
    for (const auto& line : box.lines) textWidth = std::max<int64_t>(textWidth, MeasureText(line));
    int64_t buttonsWidth = -kButtonGap;
    for (auto& button : box.buttons) {
        button.rect.w = std::max(kButtonMinWidth, MeasureText(button.label) + 2 * kPadding);
        button.rect.h = kButtonHeight;
        buttonsWidth += button.rect.w + kButtonGap;
    }
    const int64_t textHeight = static_cast<int64_t>(box.lines.size()) * kLineHeight;
    const int64_t wanted =
        std::max({textWidth, buttonsWidth, int64_t{kMinBoxWidth - 2 * kPadding}});
    const int maxWidth = std::max(kMinBoxWidth, usable.w - kScreenMargin);
    const int maxHeight =
        std::max(3 * kPadding + kButtonHeight + kLineHeight, usable.h - kScreenMargin);
    box.width = static_cast<int>(std::min<int64_t>(wanted + 2 * kPadding, maxWidth));
    box.height =
        static_cast<int>(std::min<int64_t>(3 * kPadding + textHeight + kButtonHeight, maxHeight));
    int x = static_cast<int>((box.width - std::min<int64_t>(buttonsWidth, box.width)) / 2);
    for (auto& button : box.buttons) {
        button.rect.x = x;
        button.rect.y = box.height - kPadding - kButtonHeight;
        x += button.rect.w + kButtonGap;
    }
}

// ---- Drawing -----------------------------------------------------------------------------

void FillRect(PixelBuffer& pixels, SDL_Rect rect, uint32_t color) {
    const int left = std::max(0, rect.x);
    const int right = std::min(pixels.width, rect.x + rect.w);
    const int top = std::max(0, rect.y);
    const int bottom = std::min(pixels.height, rect.y + rect.h);
    for (int y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels.Row(y));
        std::fill(row + left, row + std::max(left, right), color);
    }
}

void FrameRect(PixelBuffer& pixels, SDL_Rect rect, int thickness, uint32_t color) {
    FillRect(pixels, {rect.x, rect.y, rect.w, thickness}, color);
    FillRect(pixels, {rect.x, rect.y + rect.h - thickness, rect.w, thickness}, color);
    FillRect(pixels, {rect.x, rect.y, thickness, rect.h}, color);
    FillRect(pixels, {rect.x + rect.w - thickness, rect.y, thickness, rect.h}, color);
}

void DrawButton(Box& box, size_t index) {
    const Button& button = box.buttons[index];
    const bool isDefault = index == 0;
    FillRect(box.pixels, button.rect,
             static_cast<int>(index) == box.pressed ? kButtonPressedColor : kButtonColor);
    FrameRect(box.pixels, button.rect, isDefault ? 2 : 1,
              isDefault ? kDefaultBorderColor : kButtonBorderColor);
    const int labelX = button.rect.x + (button.rect.w - MeasureText(button.label)) / 2;
    const int labelY = button.rect.y + (button.rect.h - kTextCell) / 2;
    RenderText(box.pixels, labelX, labelY, button.label, kTextColor);
}

void Paint(Box& box) {
    FillRect(box.pixels, {0, 0, box.width, box.height}, kFaceColor);
    int y = kPadding;
    const int textBottom = box.height - 2 * kPadding - kButtonHeight;
    for (const auto& line : box.lines) {
        if (y >= textBottom) break;
        RenderText(box.pixels, kPadding, y, line, kTextColor);
        y += kLineHeight;
    }
    for (size_t i = 0; i < box.buttons.size(); ++i) DrawButton(box, i);
}

// The window's surface is fetched anew each time: it changes whenever the window's size does.
void Show(Box& box) {
    SDL_Surface* surface = SDL_GetWindowSurface(box.window);
    if (!surface) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0xf0, 0xf0, 0xf0));
    const int w = std::min(box.width, surface->w);
    const int h = std::min(box.height, surface->h);
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, box.pixels.bytes.data(), box.pixels.pitch,
                      surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(box.window);
}

void Repaint(Box& box) {
    Paint(box);
    Show(box);
}

// ---- Text for the window title ------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t code) {
    if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) code = 0xfffd;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

std::string ShiftJisToUtf8(const char* text) {
    std::string utf8;
    for (char32_t code : DecodeShiftJis(text)) AppendUtf8(utf8, code);
    return utf8;
}

// ---- The display -------------------------------------------------------------------------

// Drivers that show nothing; SDL falls back to offscreen by itself when DISPLAY is unset.
bool ShowsNothing(const char* driver) {
    return !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

int DisplayForBox() {
    SDL_Window* game = GameWindow();
    const int index = game ? SDL_GetWindowDisplayIndex(game) : 0;
    return index >= 0 ? index : 0;
}

struct AnswerKey {
    SDL_Keycode sdl;
    KeySym x11;
};
constexpr AnswerKey kAnswerKeys[] = {{SDLK_RETURN, XK_Return}, {SDLK_KP_ENTER, XK_KP_Enter},
                                     {SDLK_SPACE, XK_space},   {SDLK_ESCAPE, XK_Escape},
                                     {SDLK_y, XK_y},           {SDLK_n, XK_n}};

// A key still held from before the box opened (the Return that started the program, say) was
// not pressed for the box; SDL reports it as pressed once the box has the keyboard, so it
// only counts after it has been let go.
std::vector<SDL_Keycode> AnswerKeysHeldNow(SDL_Window* window) {
    std::vector<SDL_Keycode> held;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return held;
    char keys[32] = {};
    XQueryKeymap(info.info.x11.display, keys);
    for (const AnswerKey& key : kAnswerKeys) {
        const KeyCode code = XKeysymToKeycode(info.info.x11.display, key.x11);
        if (code != 0 && (keys[code / 8] >> (code % 8)) & 1) held.push_back(key.sdl);
    }
    return held;
}

// The whole window, frame and all, in the middle of the display's free area. The window
// manager tells the frame's size only once the window is shown.
void CentreWindow(SDL_Window* window, const SDL_Rect& area, int width, int height) {
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_PumpEvents();
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return;
    SDL_SetWindowPosition(window, area.x + (area.w - (width + left + right)) / 2 + left,
                          area.y + (area.h - (height + top + bottom)) / 2 + top);
}

// Above everything, a full-screen game window included, and with the keyboard.
bool OpenWindow(Box& box, const char* caption) {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    const int display = DisplayForBox();
    SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
    SDL_GetDisplayUsableBounds(display, &usable);
    LayOut(box, usable);
    box.pixels.Allocate(box.width, box.height, PixelFormat::Xrgb8888);
    box.window =
        SDL_CreateWindow(ShiftJisToUtf8(caption).c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                         SDL_WINDOWPOS_CENTERED_DISPLAY(display), box.width, box.height,
                         SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!box.window) return false;
    if (!SDL_GetWindowSurface(box.window)) {
        SDL_DestroyWindow(box.window);
        box.window = nullptr;
        return false;
    }
    box.windowId = SDL_GetWindowID(box.window);
    CentreWindow(box.window, usable, box.width, box.height);
    if (SDL_Window* game = GameWindow()) SDL_SetWindowModalFor(box.window, game);
    box.staleKeys = AnswerKeysHeldNow(box.window);
    SDL_RaiseWindow(box.window);
    SDL_SetWindowInputFocus(box.window);
    Repaint(box);
    return true;
}

// ---- Answering ---------------------------------------------------------------------------

Uint32 EventWindowId(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            return event.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return event.key.windowID;
        case SDL_TEXTINPUT:
            return event.text.windowID;
        case SDL_TEXTEDITING:
            return event.edit.windowID;
        case SDL_MOUSEMOTION:
            return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return event.button.windowID;
        case SDL_MOUSEWHEEL:
            return event.wheel.windowID;
        default:
            return 0;
    }
}

bool IsKeyboardEvent(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT ||
           event.type == SDL_TEXTEDITING;
}

// Keys that reach no window at all can only be meant for the box, the one thing waiting.
bool IsForBox(const Box& box, const SDL_Event& event) {
    const Uint32 id = EventWindowId(event);
    return id == box.windowId || (id == 0 && IsKeyboardEvent(event));
}

int AnswerForKey(const Box& box, SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
            return box.buttons.front().answer;
        case SDLK_ESCAPE:
            return box.type == MB_OK ? IDOK : kNoAnswer;
        case SDLK_y:
            return box.type == MB_YESNO ? IDYES : kNoAnswer;
        case SDLK_n:
            return box.type == MB_YESNO ? IDNO : kNoAnswer;
        default:
            return kNoAnswer;
    }
}

bool IsStale(const Box& box, SDL_Keycode key) {
    return std::find(box.staleKeys.begin(), box.staleKeys.end(), key) != box.staleKeys.end();
}

int HandleKey(Box& box, const SDL_KeyboardEvent& event) {
    const SDL_Keycode key = event.keysym.sym;
    if (event.type == SDL_KEYUP) {
        std::erase(box.staleKeys, key);
        return kNoAnswer;
    }
    if (event.repeat || IsStale(box, key)) return kNoAnswer;
    return AnswerForKey(box, key);
}

int ButtonAt(const Box& box, int x, int y) {
    const SDL_Point point{x, y};
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        if (SDL_PointInRect(&point, &box.buttons[i].rect)) return static_cast<int>(i);
    }
    return -1;
}

// A click answers when the button is let go over the same button it was pressed on.
int HandleMouseButton(Box& box, const SDL_MouseButtonEvent& event) {
    if (event.button != SDL_BUTTON_LEFT) return kNoAnswer;
    const int under = ButtonAt(box, event.x, event.y);
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        box.pressed = under;
        Repaint(box);
        return kNoAnswer;
    }
    const int pressed = box.pressed;
    box.pressed = -1;
    Repaint(box);
    return pressed >= 0 && pressed == under ? box.buttons[pressed].answer : kNoAnswer;
}

int HandleWindowEvent(Box& box, const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Show(box);
            return kNoAnswer;
        case SDL_WINDOWEVENT_CLOSE:
            // Yes/No must be answered; the close button of an OK box is its OK.
            box.closeRequested = true;
            return box.type == MB_OK ? IDOK : kNoAnswer;
        default:
            return kNoAnswer;
    }
}

int HandleBoxEvent(Box& box, const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return HandleKey(box, event.key);
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return HandleMouseButton(box, event.button);
        case SDL_WINDOWEVENT:
            return HandleWindowEvent(box, event.window);
        default:
            return kNoAnswer;
    }
}

// Closing the last window makes SDL ask the whole program to quit; when that window was the
// box, the request is the box's own and goes no further. Any other quit request ends the box
// unanswered and is passed on to the game.
int HandleEvent(Box& box, const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        if (box.closeRequested) {
            box.closeRequested = false;
            return kNoAnswer;
        }
        HandleGameEvent(event);
        return 0;
    }
    if (IsForBox(box, event)) return HandleBoxEvent(box, event);
    HandleGameEvent(event);
    return kNoAnswer;
}

int RunModal(Box& box) {
    int answer = kNoAnswer;
    while (answer == kNoAnswer) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kWaitMilliseconds)) answer = HandleEvent(box, event);
    }
    return answer;
}

int ShowBox(const char* text, const char* caption, unsigned type) {
    if (!StartVideo()) return 0;
    int answer = 0;
    if (!ShowsNothing(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0) {
        Box box;
        box.type = type;
        box.lines = SplitLines(DecodeShiftJis(text));
        box.buttons = ButtonsFor(type);
        if (OpenWindow(box, caption)) {
            answer = RunModal(box);
            SDL_DestroyWindow(box.window);
            // Hand the keyboard back to the game's window, which the box took it from.
            if (SDL_Window* game = GameWindow()) SDL_RaiseWindow(game);
        }
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return answer;
}

}  // namespace

}  // namespace tilora

namespace tilora::testing {

void ScriptMessageBoxAnswer(int answer) {
    scriptedAnswers.push_back(answer);
}
std::vector<ShownMessageBox> ShownMessageBoxes() {
    return shownBoxes;
}
void ClearShownMessageBoxes() {
    shownBoxes.clear();
}

}  // namespace tilora::testing

int MessageBoxA(WindowHandle /*owner*/, const char* text, const char* caption, unsigned type) {
    using namespace tilora;
    shownBoxes.push_back({text ? text : "", caption ? caption : "", type});
    if (!scriptedAnswers.empty()) {
        const int answer = scriptedAnswers.front();
        scriptedAnswers.pop_front();
        return answer;
    }
    const unsigned buttons = type & kButtonsMask;
    if (buttons != MB_OK && buttons != MB_YESNO) return 0;
    return ShowBox(text, caption, buttons);
}
