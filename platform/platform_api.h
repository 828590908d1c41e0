// Tilora platform API: every operation and constant the game calls, and nothing else.
#pragma once

#include <cstdint>

// ---- Results and constants -----------------------------------------------------------

constexpr int BackBufferTarget = -2;   // hidden 640 x 480 screen shown by PresentScreen
constexpr int FrontBufferTarget = -4;  // the visible screen

constexpr unsigned MB_OK = 0x0;     // message box with one OK button
constexpr unsigned MB_YESNO = 0x4;  // message box with Yes (default) and No
constexpr int IDOK = 1;             // OK pressed
constexpr int IDYES = 6;            // Yes pressed
constexpr int IDNO = 7;             // No pressed

constexpr int KEY_INPUT_ESCAPE = 1;  // scan code of Esc for IsKeyDown

using GraphHandle = int;         // a loaded image; -1 reports failure
using PackedColor = unsigned;    // a colour in the screen's pixel format
using WindowHandle = void*;      // owner of a message box; always null here
using InstanceHandle = void*;    // unused process handle passed to WinMain

// ---- Entry point (supplied by the game, called by the platform's main) ----------------

int WinMain(InstanceHandle instance, InstanceHandle previous, char* commandLine, int showMode);

// ---- Settings recorded before start-up ------------------------------------------------

int ChangeWindowMode(int windowed);        // 1 window, 0 full screen (the default)
int SetWindowCaption(const char* caption); // window title and class name
int SetLogFileOutput(int enabled);         // 0: no "Log.txt"; non-zero (default): write one

// ---- Screen, pacing and messages ------------------------------------------------------

int InitializeLibrary();             // opens the 640 x 480 screen; 0, or -1 on failure
int ShutdownLibrary();               // releases everything; does nothing when not started
int ProcessMessage();                // handles window events; -1 once the window is closed
int SelectDrawTarget(int target);    // BackBufferTarget or FrontBufferTarget; -1 otherwise
int ClearDrawTarget();               // fills the draw target with black
int PresentScreen();                 // shows the back buffer at the next display refresh

// ---- Drawing --------------------------------------------------------------------------

PackedColor PackColor(int red, int green, int blue);                    // 0-255 each
int DrawGraphAt(int x, int y, GraphHandle graph, int transparent);      // 1: black left out
int DrawRectangle(int x1, int y1, int x2, int y2, PackedColor color, int fill);  // x2, y2 excl.

// ---- Text (Shift-JIS bytes, the default 16-pixel font) --------------------------------

int DrawTextAt(int x, int y, const char* text, PackedColor color, PackedColor edgeColor);
int DrawTextFormat(int x, int y, PackedColor color, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// ---- Images ---------------------------------------------------------------------------

// Cuts a picture file into count panels, across x down, each width x height, into handles
// in row order. All or nothing: 0 with every slot live, or -1 with no panel left behind.
// An alpha picture ("name_a.ext") gives each pixel the opacity of its red channel.
int LoadGraphGrid(const char* file, int count, int across, int down, int width, int height,
                  GraphHandle* handles, int flags);

// ---- Input ----------------------------------------------------------------------------

int GetPointerPosition(int* x, int* y);  // screen pixels, unclamped
int GetPointerButtons();                 // held buttons: 1 left, 2 right, 4 middle, 8.. more
int IsKeyDown(int scanCode);             // 1 while held (DirectInput scan codes)

// ---- Random numbers and clock ---------------------------------------------------------

int GetMillisecondCount(int unused);  // milliseconds since boot, wrapping at 32 bits
int SeedRandomNumber(int seed);       // resets the generator to this seed
int GetRandomNumber(int largest);     // 0..largest, equal weight

// ---- Dialog ---------------------------------------------------------------------------

// Modal box with Shift-JIS text and caption; MB_OK gives IDOK, MB_YESNO IDYES or IDNO;
// 0 when no box can be shown.
int MessageBoxA(WindowHandle owner, const char* text, const char* caption, unsigned type);
