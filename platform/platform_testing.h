// Test support: lets tests and benchmarks drive the real platform layer; never used by the game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform_api.h"

namespace tilora::testing {

// Pixels as 0xRRGGBB, from the back buffer or from the last presented frame.
uint32_t ReadBackBufferPixel(int x, int y);
uint32_t ReadPresentedPixel(int x, int y);

// Events pushed into the system's queue, as if the system had sent them; they take effect
// when the layer next handles messages (ProcessMessage, IsKeyDown).
void PushPointerMotion(int x, int y);
void PushButton(int sdlButton, bool down);  // 1 left, 2 middle, 3 right, 4.. further
void PushKey(int scanCode, bool down);       // DirectInput scan code
void PushFocus(bool gained);
void PushClose();

// Message boxes: answers queued here are returned, in order, by the next boxes instead of
// showing them; every box asked for is recorded.
void ScriptMessageBoxAnswer(int answer);
struct ShownMessageBox {
    std::string text;     // the bytes as passed
    std::string caption;  // the bytes as passed
    unsigned type = 0;
};
std::vector<ShownMessageBox> ShownMessageBoxes();
void ClearShownMessageBoxes();

// Pacing to the display's refresh; on by default, off for tests and benchmarks.
void SetPacing(bool on);

// Draws the back buffer's recorded calls now and in full, as if none of its pixels could be
// kept: for measuring the drawing itself.
void DrawBackBufferInFull();

// Images made straight from 0xAARRGGBB pixels, and read back.
GraphHandle MakeGraph(int width, int height, const uint32_t* argb);
bool GraphSize(GraphHandle graph, int* width, int* height);
uint32_t ReadGraphPixel(GraphHandle graph, int x, int y);  // 0xRRGGBB
int LiveGraphs();

}  // namespace tilora::testing
