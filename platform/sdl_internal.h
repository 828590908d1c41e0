// SDL-facing pieces the platform's modules share: the game's window and its event handler.
#pragma once

#include <SDL.h>

struct _XDisplay;  // Xlib's Display

namespace tilora {

SDL_Window* GameWindow();  // null when not started
// SDL's X11 connection and the game's window on it; false when there is none (no window,
// or another video driver).
bool GameX11Window(_XDisplay** display, unsigned long* window);
// Updates the layer's own pointer, button, key, focus and closed state from one event, and
// repaints on expose. Other windows' loops (the dialog) hand the game's events here.
void HandleGameEvent(const SDL_Event& event);
// Handles the events already waiting, without blocking.
void HandlePendingEvents();
// Between window pixels and 640 x 480 screen pixels (they differ in scaled full screen).
void WindowToScreen(int* x, int* y);
void ScreenToWindow(int* x, int* y);

// Input state kept from handled events (input.cpp).
void TrackInputEvent(const SDL_Event& event);
void ReleaseHeldInput();                             // focus lost: no key or button stays held
void ResetInputState();                              // start-up: pointer at (0, 0), nothing held
SDL_Scancode ScancodeFromDirectInput(int scanCode);  // SDL_SCANCODE_UNKNOWN when unmapped

// Installs, once and before SDL's video starts, the X error handler that lets the window
// go while SDL still has a wake-up event on its way to it.
void GuardAgainstLateWakeUps();

// Starts SDL's video (counted: each start wants its SDL_QuitSubSystem) as the game and its
// boxes use it; false when it cannot start.
bool StartVideo();

}  // namespace tilora
