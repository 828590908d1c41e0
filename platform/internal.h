// State and helpers the platform's modules share; the game never includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform_api.h"

namespace tilora {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// ---- Pixel formats (draw.cpp) ----------------------------------------------------------

// Full screen keeps everything as RGB565; a window takes the desktop's 32-bit XRGB.
enum class PixelFormat { Xrgb8888, Rgb565 };

PixelFormat ScreenFormat();                // the started screen's, Xrgb8888 before start-up
void SetScreenFormat(PixelFormat format);  // chosen by start-up, before any image is made
int BytesPerPixel(PixelFormat format);
uint32_t PackFor(PixelFormat format, int red, int green, int blue);
uint32_t UnpackToRgb(PixelFormat format, uint32_t pixel);  // 0xRRGGBB

// Rows of pixels in one of the formats above.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Xrgb8888;
    int pitch = 0;  // bytes per row
    std::vector<uint8_t> bytes;  // the pixels, unless they are another's (View)
    uint8_t* borrowed = nullptr;

    void Allocate(int w, int h, PixelFormat f);
    // Pixels kept elsewhere, which must outlive their use through the buffer.
    void View(uint8_t* pixels, int w, int h, PixelFormat f, int rowBytes);
    bool Empty() const { return !borrowed && bytes.empty(); }
    uint8_t* Row(int y) { return Data() + static_cast<size_t>(y) * pitch; }
    const uint8_t* Row(int y) const {
        return const_cast<PixelBuffer*>(this)->Data() + static_cast<size_t>(y) * pitch;
    }
    uint8_t* Data() { return borrowed ? borrowed : bytes.data(); }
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
GraphHandle CreateGraph(const Picture& picture, int x, int y, int w, int h, const Picture* alpha);
Graph* FindGraph(GraphHandle handle);
void DeleteGraph(GraphHandle handle);
void DeleteAllGraphs();
int LiveGraphCount();

// ---- Drawing calls (draw_list.cpp; executors in draw.cpp, text.cpp) --------------------

constexpr int kTextCellHeight = 16;  // rows of one line of text

// An area of a buffer, right and bottom exclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool IsEmpty() const { return left >= right || top >= bottom; }
};
constexpr PixelRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

// One record per kind of drawing call, holding what the call was given. A text's bytes are
// kept by the list that holds its record, from offset on, with a zero after them.
struct GraphCall {
    int x, y;
    GraphHandle graph;
    int width, height;  // the image's
    bool keyed;
    bool operator==(const GraphCall&) const = default;
};
struct RectangleCall {
    int x1, y1, x2, y2;
    uint32_t pixel;
    bool fill;
    bool operator==(const RectangleCall&) const = default;
};
struct TextCall {
    int x, y;
    uint32_t pixel;
    uint32_t offset, length;
};
using DrawCall = std::variant<GraphCall, RectangleCall, TextCall>;

// The executors: each draws its call as the call itself does, touching only pixels inside
// clip, which lies inside target.
void DrawGraphCall(const GraphCall& call, PixelBuffer& target, const PixelRect& clip);
void DrawRectangleCall(const RectangleCall& call, PixelBuffer& target, const PixelRect& clip);
void DrawTextCall(const TextCall& call, const char* bytes, PixelBuffer& target,
                  const PixelRect& clip);

// Calls made on a buffer, in order. Restarting keeps the storage, so a frame drawn like the
// last allocates nothing.
struct DrawList {
    bool cleared = false;  // the calls start from a black buffer
    std::vector<DrawCall> calls;
    std::vector<char> text;
    bool IsEmpty() const { return !cleared && calls.empty(); }
    void Restart(bool clear);
    bool Fits(const DrawCall& call) const;              // without growing the storage
    void Add(const DrawCall& call, const char* bytes);  // bytes: a TextCall's, else null
};

// Where two buffers' pixels may differ: a few rectangles, or anywhere.
struct Damage {
    static constexpr int kMaxRects = 4;
    bool whole = false;
    int count = 0;
    PixelRect rects[kMaxRects];
    bool IsEmpty() const { return !whole && count == 0; }
    void Add(const PixelRect& area);
};

// The area where drawing after instead of before can change pixels.
void AddDamageBetween(const DrawList& before, const DrawList& after, Damage* damage);
// The area the list's calls draw on.
void AddDamageOf(const DrawList& list, Damage* damage);
// Draws the list inside clip: black first when it starts cleared, then every call.
void DrawListInto(const DrawList& list, PixelBuffer& target, const PixelRect& clip);
void DrawCallInto(const DrawCall& call, const char* text, PixelBuffer& target,
                  const PixelRect& clip);

// ---- Screen (screen.cpp) ---------------------------------------------------------------

bool IsLibraryStarted();
// For writing pixels straight into the draw target: the back buffer's recorded calls are
// drawn first, and the next present compares pixels. Null when not started.
PixelBuffer* CurrentDrawTarget();
// Every drawing call's way to the draw target, once it has checked its arguments and the
// screen is started. On the back buffer the call is recorded and drawn only when its pixels
// are needed (a present of something new, a read); on the front buffer it is drawn at once.
void SubmitDrawCall(const DrawCall& call, const char* bytes = nullptr);
// Images are about to be made, deleted or rewritten: recorded calls that name them are drawn
// now, and the next frame is drawn in full.
void BeforeGraphsChange();
// Handles window events while the game's window is inactive; returns at once when it is
// active, not started, or closed.
void WaitWhileInactive();

// ---- Text (text.cpp) -------------------------------------------------------------------

// Looks the default font up in the background; the first text waits for it. Video must be
// started and stay so until the lookup is settled: SDL's start swaps the process's locale,
// which fontconfig reads.
void StartFontLookup();
void SettleFontLookup();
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
