// State and helpers the platform's modules share; the game never includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform_api.h"

namespace tilora {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// ---- Pixel formats (draw.cpp) ----------------------------------------------------------

// Full screen keeps everything as RGB565; a window takes the desktop's 32-bit XRGB.
enum class PixelFormat { Xrgb8888, Rgb565 };

PixelFormat ScreenFormat();                 // the started screen's, Xrgb8888 before start-up
void SetScreenFormat(PixelFormat format);   // chosen by start-up, before any image is made
int BytesPerPixel(PixelFormat format);
uint32_t PackFor(PixelFormat format, int red, int green, int blue);
uint32_t UnpackToRgb(PixelFormat format, uint32_t pixel);  // 0xRRGGBB

// Rows of pixels in one of the formats above.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Xrgb8888;
    int pitch = 0;  // bytes per row
    std::vector<uint8_t> bytes;

    void Allocate(int w, int h, PixelFormat f);
    uint8_t* Row(int y) { return bytes.data() + static_cast<size_t>(y) * pitch; }
    const uint8_t* Row(int y) const { return bytes.data() + static_cast<size_t>(y) * pitch; }
    // One pixel as stored in the format; (x, y) must lie inside.
    uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, uint32_t pixel);
};

// ---- Decoded pictures (readers) --------------------------------------------------------

// Largest picture any reader accepts; bigger ones are refused before anything is allocated.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

// 32-bit 0xAARRGGBB pixels, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

// What a reader says of a file it was offered.
struct ReadOutcome {
    bool accepted = false;
    const char* reason = "";  // why it refused, when it did
};

// Each reader looks at the whole file's bytes, refuses what is not its format or is broken,
// and never reads past size. True sizes are checked against kMaxPicture* before allocation.
ReadOutcome ReadBmp(const uint8_t* data, size_t size, Picture* out);
ReadOutcome ReadJpeg(const uint8_t* data, size_t size, Picture* out);
ReadOutcome ReadPng(const uint8_t* data, size_t size, Picture* out);
ReadOutcome ReadTga(const uint8_t* data, size_t size, Picture* out);
ReadOutcome ReadDds(const uint8_t* data, size_t size, Picture* out);

// Tries the readers in the platform's order (BMP, JPEG, PNG, TGA, DDS).
ReadOutcome ReadPicture(const uint8_t* data, size_t size, Picture* out);
bool ReadPictureFile(const std::string& path, Picture* out);

// ---- Images (image.cpp) ----------------------------------------------------------------

// A live image in the screen's format. opacity is empty for an opaque image, else one byte
// a pixel (255 opaque) from an alpha picture.
struct Graph {
    PixelBuffer pixels;
    std::vector<uint8_t> opacity;
    // Runs of pixels that are not the transparent colour (black), made once at creation so a
    // keyed draw copies runs instead of testing pixels: row y's runs are
    // runs[rowRuns[y]] .. runs[rowRuns[y + 1] - 1].
    struct Run {
        int32_t start;
        int32_t length;
    };
    std::vector<Run> runs;
    std::vector<uint32_t> rowRuns;
};

// Copies the w x h rectangle at (x, y) of picture (clipped by the caller) into a new image,
// converted once to the screen's format. alpha, when given, has the picture's size.
GraphHandle CreateGraph(const Picture& picture, int x, int y, int w, int h,
                        const Picture* alpha);
Graph* FindGraph(GraphHandle handle);
void DeleteGraph(GraphHandle handle);
void DeleteAllGraphs();
int LiveGraphCount();

// ---- Screen (screen.cpp) ---------------------------------------------------------------

bool IsLibraryStarted();
PixelBuffer* CurrentDrawTarget();  // null when not started
// The draw target for a drawing call that describes itself (its arguments, its text): the
// description goes into the frame's fingerprint, by which PresentScreen skips a frame drawn
// exactly like the one on screen. Writing through CurrentDrawTarget() instead is allowed but
// makes that present compare pixels. Null when not started.
PixelBuffer* DrawTargetFor(const void* call, size_t size);
// Handles window events while the game's window is inactive; returns at once when it is
// active, not started, or closed.
void WaitWhileInactive();

// ---- Text (text.cpp) -------------------------------------------------------------------

std::u32string DecodeShiftJis(const char* text);
// Draws decoded text with its 16-pixel cell's top-left at (x, y), clipped to the target.
// False when no font could be had.
bool RenderText(PixelBuffer& target, int x, int y, const std::u32string& text, uint32_t pixel);
int MeasureText(const std::u32string& text);  // advance width in pixels

// ---- Start-up helpers ------------------------------------------------------------------

// Per-user lock named after the caption, held until ReleaseInstanceLock; false when another
// copy holds it.
bool AcquireInstanceLock(const std::string& caption);
void ReleaseInstanceLock();
void StartLogFile(bool enabled);  // writes a new "Log.txt" in the current folder when enabled

}  // namespace tilora
