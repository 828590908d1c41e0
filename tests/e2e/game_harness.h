// Drives the built game on a throw-away desktop: its windows, screenshots and the board on them.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace e2e {

// Pixels as 0xRRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return rgb[static_cast<size_t>(y) * width + x];
    }
};

// Decodes an xwd dump (ZPixmap, 8 to 32 bits a pixel, TrueColor); false with a reason.
bool DecodeXwd(const std::string& bytes, Image* out, std::string* why);
// The sample picture as the game should show it.
bool DecodeJpegFile(const std::string& path, Image* out);

// Where the game's 640 x 480 screen lies on the desktop: screen pixel (x, y) covers the
// desktop pixels from origin + (x, y) * scale.
struct Viewport {
    int x = 0;
    int y = 0;
    double scale = 1.0;
    int DesktopX(double screenX) const { return x + static_cast<int>((screenX + 0.5) * scale); }
    int DesktopY(double screenY) const { return y + static_cast<int>((screenY + 0.5) * scale); }
};

struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

// A client connection for looking at windows, on the desktop's display.
class XView {
   public:
    explicit XView(const std::string& display);
    ~XView();
    Display* display() const { return display_; }
    Window Root() const { return DefaultRootWindow(display_); }

    std::string Title(Window w);  // _NET_WM_NAME in UTF-8, else WM_NAME
    std::string ClassName(Window w);
    bool Viewable(Window w);
    bool ClientArea(Window w, int* x, int* y, int* width, int* height);  // desktop pixels
    bool Frame(Window w, FrameExtents* extents);
    bool FixedSize(Window w, int width, int height);  // min and max size hints both this
    std::vector<std::string> AllowedActions(Window w);
    Window ActiveWindow();
    Window FocusWindow();         // where typed keys go now
    bool PointerHidden();         // the cursor shown now has no visible pixel
    void RequestClose(Window w);  // as the window manager's close command would
    // A plain window of our own that takes the focus and ignores every key, for pausing.
    Window OpenOtherWindow();
    void Sync();

   private:
    Display* display_ = nullptr;
};

// One run of the game in a fresh folder, on a desktop (or none), ended and cleaned up at the end.
class GameRun {
   public:
    struct Setup {
        bool picture = true;      // copy the sample picture in
        bool privateLock = true;  // XDG_RUNTIME_DIR of its own; false leaves it unset
        std::string lockDir;      // share another run's lock directory
        std::string folder;       // run in this folder instead of a new one
        bool asNobody = false;    // when we are root: as the user nobody, a lock of its own
        EnvChanges env;
    };
    GameRun(Desktop* desktop, XView* view, const Setup& setup);
    ~GameRun();

    pid_t pid() const { return process_.pid(); }
    const std::filesystem::path& folder() const { return folder_; }
    std::string lockDir() const { return lockDir_ ? lockDir_->path.string() : ""; }
    Process& process() { return process_; }

    // The first viewable window of the game with this title, or 0 after the timeout.
    Window WaitForWindow(const std::string& title, int timeoutMs = 20000);
    bool HasWindowTitled(const std::string& title);
    // Answers the start-up question with its keys: y for Yes, n for No.
    bool AnswerQuestion(bool yes);
    // Types a key into one of the game's message boxes; true once the box has gone.
    bool PressInBox(Window box, const std::string& key);
    // Answers and waits for the game's window; 0 when it does not come.
    Window StartPlaying(bool fullScreen);
    std::optional<int> WaitForExit(int timeoutMs = 8000) { return process_.Wait(timeoutMs); }
    std::string Output();

   private:
    Desktop* desktop_;
    XView* view_;
    std::unique_ptr<TempDir> ownFolder_;
    std::unique_ptr<TempDir> lockDir_;
    std::filesystem::path folder_;
    TempDir logs_{"gamelog"};
    Process process_;
    std::string trace_;  // what the harness saw go wrong, for the failure message
};

// The question's caption as the dialog shows it.
extern const char* const kQuestionCaption;

// Desktop screenshot through xwd.
bool TakeScreenshot(Desktop& desktop, Image* out, std::string* why);

// The board read off a screenshot: cell -> panel number (0-14), or -1 for a black cell (the
// gap) and -2 for a cell that matches no panel.
using BoardView = std::array<int, 16>;

class BoardReader {
   public:
    explicit BoardReader(const Image& picture) : picture_(picture) {}
    BoardView Read(const Image& shot, const Viewport& view) const;
    // Mean colour difference between the screen's area at (sx, sy) and the picture's at
    // (px, py), size x size, sampled on a grid that leaves the outline ring out.
    double Difference(const Image& shot, const Viewport& view, int sx, int sy, int px, int py,
                      int size) const;

   private:
    const Image& picture_;
};

bool IsBlackCell(const Image& shot, const Viewport& view, int cell);
// The one-pixel white ring on the cell's outermost pixels.
bool IsOutlined(const Image& shot, const Viewport& view, int cell);
std::vector<int> OutlinedCells(const Image& shot, const Viewport& view);
// The screen area x0..x1 x y0..y1 (exclusive ends) in screen pixels has a pure white pixel.
bool HasWhiteIn(const Image& shot, const Viewport& view, int x0, int y0, int x1, int y1);
// Exact pixels of a screen area at scale 1, for before/after comparisons.
Image Area(const Image& shot, const Viewport& view, int x, int y, int w, int h);
// Empty when both are alike, else how many pixels differ and where the first one is.
std::string Differences(const Image& a, const Image& b);

int GapOf(const BoardView& board);  // the cell showing black, -1 when not exactly one
std::string Describe(const BoardView& board);

}  // namespace e2e
