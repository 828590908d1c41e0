// SDL-facing pieces the platform's modules share: the game's window and its event handler.
#pragma once

#include <SDL.h>

namespace tilora {

SDL_Window* GameWindow();  // null when not started
// Updates the layer's own pointer, button, key, focus and closed state from one event, and
// repaints on expose. Other windows' loops (the dialog) hand the game's events here.
void HandleGameEvent(const SDL_Event& event);

}  // namespace tilora
