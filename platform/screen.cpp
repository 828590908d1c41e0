// Screen, pacing and messages: the SDL window, its back buffer and presentation (stub).
#include "internal.h"
#include "sdl_internal.h"

namespace tilora {
bool IsLibraryStarted() { return false; }
PixelBuffer* CurrentDrawTarget() { return nullptr; }
void WaitWhileInactive() {}
SDL_Window* GameWindow() { return nullptr; }
void HandleGameEvent(const SDL_Event&) {}
}  // namespace tilora

int ChangeWindowMode(int) { return 0; }
int SetWindowCaption(const char*) { return 0; }
int SetLogFileOutput(int) { return 0; }
int InitializeLibrary() { return -1; }
int ShutdownLibrary() { return 0; }
int ProcessMessage() { return -1; }
int SelectDrawTarget(int) { return -1; }
int ClearDrawTarget() { return 0; }
int PresentScreen() { return 0; }
