// The screen, its draw targets, presenting, messages and input, through the real layer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "internal.h"
#include "platform_session.h"
#include "sdl_internal.h"

namespace {

using namespace tilora::testsession;
namespace t = tilora::testing;

// Colours as the pixel-reading helpers report them, 0xRRGGBB in both screen formats. Draw calls
// take PackColor's result, which differs in full screen: white is drawn as 0xffff and read back as
// 0xffffff.
constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kWhite = 0xffffff;

// Runs action on another thread after a short delay; done tells that it has happened.
class Later {
   public:
    explicit Later(std::function<void()> action)
        : thread_([this, action] {
              // The delay lets the test's own thread enter the wait first. A call that returns
              // without waiting then finds Done() still false.
              std::this_thread::sleep_for(std::chrono::milliseconds(150));
              // The flag goes up before the action, because the action is what wakes the waiting
              // thread. In the other order that thread could ask Done() before it was set.
              done_ = true;
              action();
          }) {}
    // Joining keeps the action from outliving the test's scope, and destroying a thread that is
    // still joinable would end the program.
    ~Later() { thread_.join(); }
    bool Done() const { return done_; }

   private:
    std::atomic<bool> done_{false};
    // Declared after done_, since members are built in declaration order and the new thread writes
    // to that flag.
    std::thread thread_;
};

// Queues a window event under the game window's own id. SDL copies the event, so the local may go
// at once, and SDL_PushEvent may be called from other threads, as Later does.
void PushWindowEvent(SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(tilora::GameWindow());
    event.window.event = static_cast<Uint8>(what);
    SDL_PushEvent(&event);
}

// ---- Start-up and shutdown -------------------------------------------------------------

TEST(StartUp, OperationsBeforeStartUpFailOrDoNothing) {
    EXPECT_EQ(SelectDrawTarget(BackBufferTarget), -1);
    EXPECT_EQ(ClearDrawTarget(), -1);
    EXPECT_EQ(PresentScreen(), -1);
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(DrawRectangle(0, 0, 10, 10, 0xffffff, 1), -1);
    // Zero here means "not down"; the return value has no separate sign for a library that is not
    // running.
    EXPECT_EQ(IsKeyDown(KEY_INPUT_ESCAPE), 0);
    EXPECT_EQ(ShutdownLibrary(), 0);
}

TEST(StartUp, StartsOnceAndShutsDownOnce) {
    ASSERT_TRUE(StartPlatform(true));
    // StartPlatform has already started the library, so this is a second start and must succeed
    // without harm.
    EXPECT_EQ(InitializeLibrary(), 0);
    EXPECT_EQ(ShutdownLibrary(), 0);
    EXPECT_EQ(SelectDrawTarget(BackBufferTarget), -1);
    EXPECT_EQ(ShutdownLibrary(), 0);
    // And again, as a fresh start.
    ASSERT_TRUE(StartPlatform(true));
    EXPECT_EQ(ShutdownLibrary(), 0);
}

TEST(StartUp, ShutdownReleasesEveryImageAndTheirHandlesStayDead) {
    ASSERT_TRUE(StartPlatform(true));
    const GraphHandle first = SolidGraph(8, 8, kRed);
    SolidGraph(8, 8, kGreen);
    EXPECT_EQ(t::LiveGraphs(), 2);
    ShutdownLibrary();
    EXPECT_EQ(t::LiveGraphs(), 0);

    ASSERT_TRUE(StartPlatform(true));
    // Green, so that if the old red handle reached this image, the draw below would leave a green
    // pixel instead of black.
    const GraphHandle fresh = SolidGraph(8, 8, kGreen);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(DrawGraphAt(0, 0, first, 0), -1);
    EXPECT_EQ(t::ReadBackBufferPixel(0, 0), 0u);
    ShutdownLibrary();
}

// Restores one environment variable when the test ends.
class EnvironmentGuard {
   public:
    // Keeps the name pointer without copying the text, so the name must outlive the guard; the
    // string literals passed here do.
    explicit EnvironmentGuard(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        // Tells an unset variable from one set to an empty string, which the destructor has to
        // restore differently.
        had_ = value != nullptr;
        // The value is copied because later setenv or unsetenv calls may invalidate the pointer
        // getenv returned.
        if (had_) value_ = value;
    }
    // Running in the destructor restores the variable even when an ASSERT leaves the test early.
    ~EnvironmentGuard() {
        if (had_) {
            setenv(name_, value_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

   private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

TEST(StartUp, FailsWithoutADisplayRatherThanShowingNothing) {
    EnvironmentGuard driver("SDL_VIDEODRIVER");
    EnvironmentGuard display("DISPLAY");
    EnvironmentGuard wayland("WAYLAND_DISPLAY");
    // A named driver would be used whatever the display, and either display variable could lead
    // SDL to a real one, so all three must go.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(InitializeLibrary(), -1);
    EXPECT_EQ(SelectDrawTarget(BackBufferTarget), -1);
    // A failed start must also give back whatever part of SDL's video it had begun.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(StartUp, AcceptsTheOffscreenDriverWhenAskedFor) {
    EnvironmentGuard driver("SDL_VIDEODRIVER");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(StartPlatform(true));
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    ShutdownLibrary();
}

// A dialog shown before start-up holds its own share of SDL's video.
TEST(StartUp, ShutdownLeavesADialogsVideoRunningWithTheScreenSaverBackOn) {
    // SDL counts the starts of each subsystem. This one stands for the dialog, so after the
    // library gives up its own share the count is still one and video stays up.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    ASSERT_TRUE(StartPlatform(true));
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    ShutdownLibrary();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // Video keeps running here, so SDL's own video shutdown cannot bring the screen saver back;
    // ShutdownLibrary has to do it.
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    // Gives back the dialog's share, so later tests do not inherit running video.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(StartUp, WindowIsTitledWithTheCaptionAndHasAFixed640x480ClientArea) {
    // "テスト" in code page 932, made unique for this test program.
    const std::string caption = "\x83\x65\x83\x58\x83\x67-" + Caption();
    // The caption, log and window mode are set before InitializeLibrary, so they must be kept
    // until the window is made.
    SetWindowCaption(caption.c_str());
    SetLogFileOutput(0);
    ChangeWindowMode(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    // SDL titles are UTF-8, so the caption must have been converted: three characters of two bytes
    // each in code page 932 become three of three bytes each.
    EXPECT_EQ(std::string(SDL_GetWindowTitle(tilora::GameWindow())),
              "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88-" + Caption());
    int width = 0, height = 0;
    SDL_GetWindowSize(tilora::GameWindow(), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(SDL_GetWindowFlags(tilora::GameWindow()) & SDL_WINDOW_RESIZABLE, 0u);
    ShutdownLibrary();
}

// ---- Draw targets and formats ------------------------------------------------------------

TEST_F(WindowSession, SelectDrawTargetTakesTheTwoBuffersOnly) {
    // A live image handle, to show that images are refused as targets just like numbers that name
    // nothing.
    const GraphHandle graph = SolidGraph(4, 4, kRed);
    const struct {
        int target;
        int result;
    } cases[] = {
        {BackBufferTarget, 0}, {FrontBufferTarget, 0}, {-1, -1}, {-3, -1}, {0, -1}, {1, -1},
        {graph, -1},           {INT_MIN, -1}};
    for (const auto& c : cases) EXPECT_EQ(SelectDrawTarget(c.target), c.result) << c.target;
}

TEST_F(WindowSession, WindowTakesTheDesktopsThirtyTwoBitPixels) {
    EXPECT_EQ(PackColor(255, 255, 255), 0xffffffu);
    EXPECT_EQ(PackColor(255, 0, 0), 0xff0000u);
    // Three different channel values show that each byte lands in its own place, which white alone
    // cannot.
    EXPECT_EQ(PackColor(1, 2, 3), 0x010203u);
    DrawRectangle(0, 0, 1, 1, PackColor(255, 255, 255), 1);
    EXPECT_EQ(t::ReadBackBufferPixel(0, 0), kWhite);
}

TEST_F(FullScreenSession, FullScreenKeepsScreenAndImagesAsRgb565) {
    EXPECT_EQ(PackColor(255, 255, 255), 0xffffu);
    EXPECT_EQ(PackColor(255, 0, 0), 0xf800u);
    EXPECT_EQ(PackColor(0, 255, 0), 0x07e0u);
    EXPECT_EQ(PackColor(0, 0, 255), 0x001fu);
    DrawRectangle(0, 0, 1, 1, PackColor(255, 255, 255), 1);
    EXPECT_EQ(t::ReadBackBufferPixel(0, 0), kWhite);

    // An image keeps only what 565 holds of its colours, and draws exactly that.
    const GraphHandle graph = SolidGraph(2, 2, 0x123456);
    const uint32_t stored = t::ReadGraphPixel(graph, 0, 0);
    // Red 0x12 keeps 5 bits, 18 >> 3 = 2, and widens to 2 << 3 | 2 >> 2 = 0x10. Green 0x34 keeps 6
    // bits, 13, and returns as 0x34. Blue 0x56 keeps 5 bits, 10, and widens to 80 | 2 = 0x52.
    EXPECT_EQ(stored, 0x103452u);
    DrawGraphAt(10, 10, graph, 1);
    EXPECT_EQ(t::ReadBackBufferPixel(10, 10), stored);
}

TEST(FullScreen, ImageMadeBeforeStartUpStillDrawsItsColour) {
    // Made before the screen's format is settled, so the pixels must still come out right on a 565
    // screen. Pure red survives that format exactly.
    const GraphHandle early = SolidGraph(2, 2, 0xff0000);
    ASSERT_TRUE(StartPlatform(false));
    EXPECT_EQ(DrawGraphAt(0, 0, early, 1), 0);
    EXPECT_EQ(t::ReadBackBufferPixel(1, 1), kRed);
    ShutdownLibrary();
}

TEST_F(FullScreenSession, PointerPositionsMapBackFromTheScaledScreen) {
    const struct {
        int x, y;
    } points[] = {{0, 0}, {1, 1}, {119, 120}, {320, 240}, {479, 479}, {639, 479}};
    for (const auto& p : points) {
        t::PushPointerMotion(p.x, p.y);
        ASSERT_EQ(ProcessMessage(), 0);
        // Starts from values that are in none of the points, so a call that leaves the outputs
        // alone cannot pass.
        int x = -1, y = -1;
        GetPointerPosition(&x, &y);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
    }
}

// ---- Clearing and presenting -----------------------------------------------------------

TEST_F(WindowSession, ClearFillsTheTargetWithBlack) {
    // Spills over all four edges, so clipping is exercised and the whole screen turns white.
    DrawRectangle(-10, -10, 700, 500, PackColor(255, 255, 255), 1);
    // Makes sure the far corner really was white; otherwise the check for black could pass with
    // nothing ever drawn.
    ASSERT_EQ(t::ReadBackBufferPixel(639, 479), kWhite);
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_TRUE(BackBufferIs([](int, int) { return 0u; }));
}

TEST_F(WindowSession, PresentShowsEachNewFrameAndKeepsAnUnchangedOne) {
    const GraphHandle red = SolidGraph(10, 10, kRed);
    const GraphHandle green = SolidGraph(10, 10, kGreen);
    // Each frame differs from the one before in a single call.
    const std::function<void()> frames[] = {
        [&] { DrawGraphAt(5, 5, red, 1); },
        [&] { DrawGraphAt(5, 5, green, 1); },
        [&] { DrawGraphAt(5, 5, green, 1); },
        [&] { DrawGraphAt(6, 5, green, 1); },
        [&] { DrawRectangle(5, 5, 15, 15, PackColor(255, 0, 0), 1); },
        [&] { DrawRectangle(5, 5, 15, 15, PackColor(0, 255, 0), 1); },
        [&] {},
    };
    // What (5,5) must show after each frame. In the fourth the image starts at x = 6, so column 5
    // is black again, and the empty last frame leaves black too. Frames 0 and 1 differ only in the
    // image's handle, frames 4 and 5 only in the colour.
    const uint32_t shownAt5[] = {kRed, kGreen, kGreen, 0, kRed, kGreen, 0};
    for (size_t i = 0; i < std::size(frames); ++i) {
        ClearDrawTarget();
        frames[i]();
        PresentScreen();
        EXPECT_EQ(t::ReadPresentedPixel(5, 5), shownAt5[i]) << "frame " << i;
    }
}

TEST_F(WindowSession, FrameThatDropsItsTextIsPresentedWithoutIt) {
    ClearDrawTarget();
    DrawTextAt(0, 0, "MMMM", PackColor(255, 255, 255), 0);
    PresentScreen();
    ClearDrawTarget();
    PresentScreen();
    // Looks at the whole area for leftovers. The ASSERT stops at the first one, where an EXPECT
    // could report up to 1024.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) ASSERT_EQ(t::ReadPresentedPixel(x, y), 0u) << x << "," << y;
    }
}

TEST_F(WindowSession, DrawingOnTheFrontBufferShowsAtOnce) {
    ASSERT_EQ(SelectDrawTarget(FrontBufferTarget), 0);
    DrawRectangle(0, 0, 4, 4, PackColor(255, 0, 0), 1);
    EXPECT_EQ(t::ReadPresentedPixel(2, 2), kRed);
    // The two buffers are separate: drawing on the front leaves no trace on the back.
    EXPECT_EQ(t::ReadBackBufferPixel(2, 2), 0u);
    // Presenting puts the back buffer's frame over it.
    PresentScreen();
    EXPECT_EQ(t::ReadPresentedPixel(2, 2), 0u);
}

// The window's surface holds the presented frame; when SDL replaces it (a size change), the
// frame must outlive the old one and reach the new one, scaled.
TEST_F(WindowSession, PresentedFrameSurvivesTheWindowSurfaceBeingReplaced) {
    ClearDrawTarget();
    DrawRectangle(0, 0, 320, 480, PackColor(255, 0, 0), 1);
    PresentScreen();
    SDL_Window* window = tilora::GameWindow();
    // Makes sure a window surface exists before the resize, so that there is one for SDL to
    // replace.
    ASSERT_NE(SDL_GetWindowSurface(window), nullptr);
    SDL_SetWindowSize(window, 800, 600);
    ASSERT_EQ(ProcessMessage(), 0);  // takes the size change and shows the frame anew
    // Presented pixels are still read in the 640 x 480 coordinates of the game, whatever size the
    // window has.
    EXPECT_EQ(t::ReadPresentedPixel(100, 100), kRed);
    EXPECT_EQ(t::ReadPresentedPixel(500, 100), 0u);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->w, 800);
    auto windowPixel = [surface](int x, int y) {
        // The pitch is in bytes and may be more than width times four, so the row is found on a
        // byte pointer before reading 32-bit pixels. The mask drops the top byte, which holds no
        // colour.
        const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffffu;
    };
    // The window is 800 / 640 = 1.25 times as large, so the red edge at 320 falls at 400. Window x
    // 125 is game x 100, on the red side, and 625 is game x 500, on the black side.
    EXPECT_EQ(windowPixel(125, 300), kRed);
    EXPECT_EQ(windowPixel(625, 300), 0u);
    // And the next frame goes on the new surface.
    ClearDrawTarget();
    DrawRectangle(320, 0, 640, 480, PackColor(0, 255, 0), 1);
    PresentScreen();
    EXPECT_EQ(windowPixel(125, 300), 0u);
    EXPECT_EQ(windowPixel(625, 300), kGreen);
}

// ---- Frames recorded on the back buffer --------------------------------------------------
// The back buffer's calls are kept and drawn only where a frame differs from the one before.
// Whatever that saves, the pixels must be those of the frame drawn at once from black, which
// drawing on the front buffer does.

using Pixels = std::vector<uint32_t>;

// Reads row by row, so pixel (x, y) sits at index y * 640 + x. SamePixels relies on that order to
// turn an index back into a position.
Pixels ReadAllPixels(uint32_t (*read)(int x, int y)) {
    Pixels pixels;
    pixels.reserve(640 * 480);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) pixels.push_back(read(x, y));
    }
    return pixels;
}

Pixels PresentedPixels() {
    return ReadAllPixels(t::ReadPresentedPixel);
}

Pixels BackPixels() {
    return ReadAllPixels(t::ReadBackBufferPixel);
}

::testing::AssertionResult SamePixels(const Pixels& got, const Pixels& want) {
    int misses = 0;
    std::string report;
    // Runs over want's length, so got must be at least as long; both come from ReadAllPixels here
    // and hold 640 * 480 entries.
    for (size_t i = 0; i < want.size(); ++i) {
        if (got[i] == want[i]) continue;
        // Only the first five differences are spelled out, but all are counted, so a wholly wrong
        // frame still gives a short report.
        if (++misses <= 5) {
            char line[96];
            // The index becomes a position again: 1290 is x = 1290 % 640 = 10, y = 1290 / 640 = 2.
            std::snprintf(line, sizeof line, " (%zu,%zu) %06x, want %06x;", i % 640, i / 640,
                          got[i], want[i]);
            report += line;
        }
    }
    if (misses == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << misses << " pixels differ:" << report;
}

// The frame drawn straight onto the front buffer from black; the back buffer stays the target.
Pixels DrawnAtOnce(const std::function<void()>& frame) {
    // This overwrites what was last presented, so a caller that wants to compare the presented
    // frame has to read it beforehand.
    SelectDrawTarget(FrontBufferTarget);
    ClearDrawTarget();
    frame();
    const Pixels pixels = PresentedPixels();
    // Later frames are drawn through PresentFrame, which expects the back buffer to be the
    // selected target.
    SelectDrawTarget(BackBufferTarget);
    return pixels;
}

// What was presented, read before the frame is drawn again on the front.
::testing::AssertionResult PresentedIsDrawnAtOnce(const std::function<void()>& frame) {
    // Read in a statement of its own because C++ does not fix the order in which arguments are
    // evaluated; inside the call below, the redraw could come first and the frame be compared with
    // itself.
    const Pixels presented = PresentedPixels();
    return SamePixels(presented, DrawnAtOnce(frame));
}

// The clear marks the start of a fresh frame. Without it the calls would go over the previous one,
// as another test here checks.
void PresentFrame(const std::function<void()>& frame) {
    ClearDrawTarget();
    frame();
    PresentScreen();
}

class RecordedFrames : public WindowSession {
   protected:
    void SetUp() override {
        // The session must be up first: white_ is packed for the screen's format below.
        WindowSession::SetUp();
        for (int n = 0; n < 4; ++n) {
            // Gives 0x204060, 0x506070, 0x808080 and 0xb0a090: four clearly different colours,
            // with no channel carrying into the next.
            panels_[n] = SolidGraph(120, 120, 0x204060u + 0x302010u * static_cast<uint32_t>(n));
        }
        // Black holes let the background through a keyed draw; the disc blends over it.
        std::vector<uint32_t> holes(120 * 120), disc(60 * 60);
        // 120 divides by 3, so the holes line up as columns at x = 0, 3, 6 and so on. Each is
        // opaque black, so it is the colour key and not the alpha that lets the background
        // through.
        for (int i = 0; i < 120 * 120; ++i) holes[i] = (i % 3 == 0) ? 0xff000000u : 0xffc08040u;
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 60; ++x) {
                const int dx = x - 30, dy = y - 30;
                // A disc of radius 30 around (30, 30), half transparent inside and fully
                // transparent outside. Drawing it twice on the same spot changes the result, which
                // exposes a redraw that does not start from the right background.
                disc[y * 60 + x] = dx * dx + dy * dy < 900 ? 0x80ff00ffu : 0x00000000u;
            }
        }
        holes_ = t::MakeGraph(120, 120, holes.data());
        disc_ = t::MakeGraph(60, 60, disc.data());
        white_ = PackColor(255, 255, 255);
    }

    // The game's kind of frame: panels, the outline of a cell, the count text.
    void Board(int gapCell, int outlinedCell, const char* count) const {
        for (int cell = 0; cell < 4; ++cell) {
            // A gap outside 0 to 3, such as -1, leaves no gap and all four panels are drawn.
            if (cell != gapCell) DrawGraphAt(120 * cell, 0, panels_[cell], 1);
        }
        // A negative cell means no outline at all.
        if (outlinedCell >= 0) {
            DrawRectangle(120 * outlinedCell, 0, 120 * outlinedCell + 120, 120, white_, 0);
        }
        // Starts at x = 480, where the four cells of 120 pixels end, so the text and the panels do
        // not overlap.
        DrawTextFormat(480, 0, white_, "CheckPanel:%s", count);
    }

    GraphHandle panels_[4] = {};
    GraphHandle holes_ = -1;
    GraphHandle disc_ = -1;
    PackedColor white_ = 0;
};

TEST_F(RecordedFrames, EachPresentedFrameIsTheFrameDrawnFromBlack) {
    const PackedColor red = PackColor(255, 0, 0), green = PackColor(0, 255, 0);
    const auto smallSquares = [&](PackedColor color, int shifted) {
        for (int i = 0; i < 7; ++i) {
            // The shift moves the left edge but not the right. Red squares are 8 wide and green
            // ones with shift 2 are 6 wide, so two red columns of each must turn black as well.
            // Seven squares, alternately 20 pixels lower, make seven separate changed places.
            DrawRectangle(90 * i + shifted, 300 + 20 * (i % 2), 90 * i + 8, 310 + 20 * (i % 2),
                          color, 1);
        }
    };
    // Covers an area but for a 20 x 20 window at (x, y), with a small square in the window.
    const auto coverAllBut = [&](int left, int top, int right, int bottom, int x, int y,
                                 PackedColor square) {
        DrawRectangle(left, top, right, y, green, 1);
        DrawRectangle(left, y + 20, right, bottom, green, 1);
        DrawRectangle(left, y, x, y + 20, green, 1);
        DrawRectangle(x + 20, y, right, y + 20, green, 1);
        // A square of 5 pixels, 8 in from the window's corner: for a window at (50, 250) it covers
        // x and y from (58, 258) up to (63, 263). Its colour is the one thing that changes between
        // the two frames.
        DrawRectangle(x + 8, y + 8, x + 13, y + 13, square, 1);
    };
    // An image, a rectangle and a text, each covered by later calls all round a square that
    // changes colour: redrawn only around the square, none may reach past it.
    const auto squaresInCoveredCalls = [&](PackedColor square) {
        DrawGraphAt(0, 200, panels_[0], 1);
        DrawRectangle(200, 200, 320, 320, red, 1);
        DrawTextAt(400, 200, "MMMMMMMM", white_, 0);
        coverAllBut(0, 200, 120, 320, 50, 250, square);
        coverAllBut(200, 200, 320, 320, 250, 250, square);
        coverAllBut(400, 200, 530, 216, 440, 198, square);
    };
    const struct {
        const char* name;
        std::function<void()> before, after;
    } cases[] = {
        {"unchanged", [&] { Board(3, 1, "2"); }, [&] { Board(3, 1, "2"); }},
        {"outline moved", [&] { Board(3, 0, "2"); }, [&] { Board(3, 2, "2"); }},
        {"outline onto the gap", [&] { Board(3, 1, "2"); }, [&] { Board(3, 3, "2"); }},
        {"outline gone", [&] { Board(3, 1, "2"); }, [&] { Board(3, -1, "2"); }},
        {"panel slid", [&] { Board(3, 2, "2"); },
         [&] {
             // The gap moves from cell 3 to cell 2, so Board now draws panel 3 at x = 360. The
             // extra call then puts panel 2 over it, which also tests that later calls win.
             Board(2, 2, "2");
             DrawGraphAt(360, 0, panels_[2], 1);
         }},
        {"count changed", [&] { Board(3, 1, "14"); }, [&] { Board(3, 1, "16"); }},
        {"text added", [&] { Board(3, 1, "16"); },
         [&] {
             Board(3, 1, "16");
             DrawTextAt(480, 16, "Congratulation!", white_, 0);
         }},
        {"text removed",
         [&] {
             Board(3, 1, "16");
             DrawTextAt(480, 16, "Congratulation!", white_, 0);
         },
         [&] { Board(3, 1, "16"); }},
        {"text moved left", [&] { DrawTextAt(480, 40, "MMMM", white_, 0); },
         [&] { DrawTextAt(470, 40, "MMMM", white_, 0); }},
        {"colour changed", [&] { DrawRectangle(10, 200, 50, 240, red, 1); },
         [&] { DrawRectangle(10, 200, 50, 240, green, 1); }},
        {"order changed",
         [&] {
             // The rectangles overlap from (30, 220) to (50, 240). Both frames hold the same two
             // calls, so only their order decides that area's colour.
             DrawRectangle(10, 200, 50, 240, red, 1);
             DrawRectangle(30, 220, 70, 260, green, 1);
         },
         [&] {
             DrawRectangle(30, 220, 70, 260, green, 1);
             DrawRectangle(10, 200, 50, 240, red, 1);
         }},
        {"keyed panel under a moved outline",
         [&] {
             // This call is the same in both frames, yet it must be redrawn where the old outline
             // goes away, with black again behind its holes.
             DrawGraphAt(0, 200, holes_, 1);
             DrawRectangle(0, 200, 120, 320, white_, 0);
         },
         [&] {
             DrawGraphAt(0, 200, holes_, 1);
             DrawRectangle(60, 260, 180, 380, white_, 0);
         }},
        {"blended image moved over a panel",
         [&] {
             // The disc's old and new places overlap, so the redraw there must begin with the
             // panel. Blending over the old disc would give a different colour.
             DrawGraphAt(0, 200, panels_[1], 1);
             DrawGraphAt(10, 210, disc_, 1);
         },
         [&] {
             DrawGraphAt(0, 200, panels_[1], 1);
             DrawGraphAt(40, 230, disc_, 1);
         }},
        {"change beside older calls that later ones cover", [&] { squaresInCoveredCalls(white_); },
         [&] { squaresInCoveredCalls(red); }},
        {"more scattered changes than kept areas", [&] { smallSquares(red, 0); },
         [&] { smallSquares(green, 2); }},
        {"calls far off the screen", [&] { DrawRectangle(INT_MIN, INT_MIN, INT_MAX, 5, red, 1); },
         [&] {
             // Adding the image's width to INT_MAX, or the text's height, would overflow an int,
             // so the bounds need wider or clamped arithmetic. Nothing of this frame is visible,
             // while the rectangle before it did fill the top rows, which must turn black.
             DrawGraphAt(INT_MAX, INT_MIN, panels_[0], 1);
             DrawTextAt(INT_MIN, INT_MAX, "M", white_, 0);
         }},
        {"everything to nothing", [&] { Board(-1, 0, "0"); }, [] {}},
        {"nothing to everything", [] {}, [&] { Board(-1, 0, "0"); }},
    };
    for (const auto& c : cases) {
        PresentFrame(c.before);
        PresentFrame(c.after);
        // Both buffers are read before DrawnAtOnce, which draws over the front one.
        const Pixels presented = PresentedPixels();
        const Pixels back = BackPixels();
        const Pixels want = DrawnAtOnce(c.after);
        EXPECT_TRUE(SamePixels(presented, want)) << c.name << ": presented";
        EXPECT_TRUE(SamePixels(back, want)) << c.name << ": back buffer";
    }
}

// A read of the back buffer draws what is recorded so far; the rest of the frame goes on top.
TEST_F(RecordedFrames, ReadingTheBackBufferMidFrameChangesNoPixel) {
    const auto frame = [&] {
        Board(3, 1, "2");
        DrawGraphAt(10, 210, disc_, 1);
    };
    // A different frame comes first, with the outline on cell 0. At (120, 60) it shows panel 1's
    // colour, so finding white there later proves that the new frame's calls were drawn for the
    // read.
    PresentFrame([&] { Board(3, 0, "2"); });
    ClearDrawTarget();
    Board(3, 1, "2");
    EXPECT_EQ(t::ReadBackBufferPixel(120, 60), 0xffffffu);  // the outline, drawn for the read
    DrawGraphAt(10, 210, disc_, 1);
    PresentScreen();
    EXPECT_TRUE(PresentedIsDrawnAtOnce(frame));
    // The same frame once more, this time without a read in the middle: what was recorded around
    // the earlier read must still be a sound base for comparison.
    PresentFrame(frame);
    EXPECT_TRUE(PresentedIsDrawnAtOnce(frame));
}

TEST_F(RecordedFrames, DrawingWithoutAClearGoesOverThePreviousFrame) {
    const PackedColor green = PackColor(0, 255, 0);
    const auto frame = [&] { Board(3, 1, "2"); };
    PresentFrame(frame);
    // Crosses the border between cells 0 and 1 at x = 120, so two panels and the outline lie
    // beneath it.
    DrawRectangle(100, 50, 140, 70, green, 1);  // no clear before it
    PresentScreen();
    EXPECT_TRUE(PresentedIsDrawnAtOnce([&] {
        frame();
        DrawRectangle(100, 50, 140, 70, green, 1);
    }));
    // The same calls as two frames ago, after a clear: the green must go.
    PresentFrame(frame);
    EXPECT_TRUE(PresentedIsDrawnAtOnce(frame));
}

TEST_F(RecordedFrames, ManyCallsWithoutAClearOrPresentAreAllDrawn) {
    const PackedColor green = PackColor(0, 255, 0);
    ClearDrawTarget();
    // Two calls a turn make 6000 in one frame, so a record of limited size has to draw or grow on
    // the way and may not drop any.
    for (int i = 0; i < 3000; ++i) {
        DrawRectangle(i % 640, (i / 640) * 20, i % 640 + 1, (i / 640) * 20 + 10, green, 1);
        DrawTextAt(0, 200, "CheckPanel:16 Congratulation!", white_, 0);
    }
    PresentScreen();
    // Rows of 640 one-pixel squares, each row 20 pixels below the last; 440 in the fifth.
    for (int x : {0, 1, 320, 639}) EXPECT_EQ(t::ReadPresentedPixel(x, 65), 0x00ff00u) << x;
    // The last turn is i = 2999: 2999 % 640 = 439 and 2999 / 640 = 4, so the fifth row covers y 80
    // to 89 and ends at x = 439.
    for (int x : {0, 439}) EXPECT_EQ(t::ReadPresentedPixel(x, 85), 0x00ff00u) << x;
    EXPECT_EQ(t::ReadPresentedPixel(440, 85), 0u);
    // Lies in the gap between the first row, which ends above y = 10, and the second, which starts
    // at 20.
    EXPECT_EQ(t::ReadPresentedPixel(5, 15), 0u);
    // Counts white pixels instead of comparing shapes, so the check does not depend on the font's
    // exact glyphs.
    EXPECT_GT(CountBackPixels(0, 200, 640, 216, 0xffffff), 50);
}

// Calls name images by handle; one that goes after the call still shows as drawn then, and
// nothing is drawn from its freed pixels afterwards.
TEST_F(RecordedFrames, ImageDeletedAfterTheCallShowsAsDrawnWhenItWasLive) {
    const struct {
        const char* name;
        std::function<void(GraphHandle)> remove;
    } removals[] = {
        {"DeleteGraph", [](GraphHandle graph) { tilora::DeleteGraph(graph); }},
        {"DeleteAllGraphs", [](GraphHandle) { tilora::DeleteAllGraphs(); }},
    };
    for (const auto& removal : removals) {
        // Each round needs an image of its own, because the round before has deleted its one.
        const GraphHandle red = SolidGraph(10, 10, kRed);
        // An empty frame first, so that red at (6, 6) can come from nothing but the call below.
        PresentFrame([] {});
        ClearDrawTarget();
        ASSERT_EQ(DrawGraphAt(5, 5, red, 1), 0);
        // The call is recorded but not yet presented, so the deletion has to see to it that the
        // image's pixels are used before they are freed.
        removal.remove(red);
        EXPECT_EQ(t::ReadBackBufferPixel(6, 6), kRed) << removal.name;
        PresentScreen();
        EXPECT_EQ(t::ReadPresentedPixel(6, 6), kRed) << removal.name;
        // The same frame again: the call now fails and draws nothing.
        ClearDrawTarget();
        EXPECT_EQ(DrawGraphAt(5, 5, red, 1), -1) << removal.name;
        PresentScreen();
        EXPECT_EQ(t::ReadPresentedPixel(6, 6), 0u) << removal.name;
    }
}

TEST_F(RecordedFrames, ShutdownWithCallsRecordedLeavesNothingBehind) {
    const GraphHandle red = SolidGraph(10, 10, kRed);
    ClearDrawTarget();
    DrawGraphAt(5, 5, red, 1);
    DrawTextAt(0, 0, "CheckPanel:16", white_, 0);
    // The recorded calls name an image and text that go away with the library, so they must be
    // dropped here and not turn up in the next session.
    ShutdownLibrary();
    EXPECT_EQ(t::ReadBackBufferPixel(6, 6), 0u);
    ASSERT_TRUE(StartPlatform(true));
    EXPECT_EQ(t::ReadBackBufferPixel(6, 6), 0u);
    EXPECT_EQ(DrawGraphAt(5, 5, red, 1), -1);
    PresentScreen();
    EXPECT_EQ(t::ReadPresentedPixel(6, 6), 0u);
}

TEST_F(RecordedFrames, SwitchingToTheFrontMidFrameKeepsEachBuffersDrawing) {
    const PackedColor red = PackColor(255, 0, 0), green = PackColor(0, 255, 0);
    PresentFrame([&] { Board(3, 1, "2"); });
    ClearDrawTarget();
    DrawRectangle(0, 200, 10, 210, red, 1);
    ASSERT_EQ(SelectDrawTarget(FrontBufferTarget), 0);
    DrawRectangle(20, 200, 30, 210, green, 1);
    // The front drawing goes on top of the last presented frame, while the calls recorded for the
    // back wait for the next present.
    EXPECT_EQ(t::ReadPresentedPixel(25, 205), 0x00ff00u) << "front drawing shows at once";
    EXPECT_EQ(t::ReadPresentedPixel(5, 205), 0u) << "the back's call is not presented yet";
    // Inside cell 1, clear of its outline: panel 1's colour, 0x204060 + 0x302010.
    EXPECT_EQ(t::ReadPresentedPixel(130, 60), 0x506070u) << "the last frame is still there";
    ASSERT_EQ(SelectDrawTarget(BackBufferTarget), 0);
    // No clear after switching back, so this call joins the red one recorded before the switch and
    // both belong to one frame.
    DrawRectangle(40, 200, 50, 210, red, 1);
    EXPECT_EQ(t::ReadBackBufferPixel(25, 205), 0u);
    // The new frame holds just the two red squares: the green one drawn on the front and the
    // earlier board must both disappear.
    PresentScreen();
    EXPECT_TRUE(PresentedIsDrawnAtOnce([&] {
        DrawRectangle(0, 200, 10, 210, red, 1);
        DrawRectangle(40, 200, 50, 210, red, 1);
    }));
}

// The frame recorded is the one on screen, but the window's buffer was drawn on since.
TEST_F(RecordedFrames, UnchangedFrameStillCoversWhatWasDrawnOnTheFront) {
    const auto frame = [&] { Board(3, 1, "2"); };
    PresentFrame(frame);
    // Taken once, before any front drawing, and used as the reference for all three rounds.
    const Pixels shown = PresentedPixels();
    for (const auto& drawOnFront : std::initializer_list<std::function<void()>>{
             [] { DrawRectangle(0, 0, 640, 480, PackColor(0, 0, 255), 1); },
             [] { ClearDrawTarget(); },
             [&] { DrawTextAt(0, 0, "MMMM", white_, 0); },
         }) {
        SelectDrawTarget(FrontBufferTarget);
        drawOnFront();
        SelectDrawTarget(BackBufferTarget);
        // Exactly the calls already on record. Comparing calls alone would find nothing to do and
        // leave the front drawing on screen, so drawing on the front must also mark the shown
        // frame as out of date.
        PresentFrame(frame);
        EXPECT_TRUE(SamePixels(PresentedPixels(), shown));
    }
}

// ---- Messages ----------------------------------------------------------------------------

TEST_F(WindowSession, ClosingTheWindowEndsProcessMessage) {
    EXPECT_EQ(ProcessMessage(), 0);
    t::PushClose();
    EXPECT_EQ(ProcessMessage(), -1);
    // No second close event is queued, so the closed state has to be remembered from the first.
    EXPECT_EQ(ProcessMessage(), -1);
}

TEST_F(WindowSession, QuitCountsAsClosing) {
    SDL_Event quit{};
    // SDL_QUIT names no window, so it must count without the window check that close events go
    // through.
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(ProcessMessage(), -1);
}

TEST_F(WindowSession, EventsForOtherWindowsAreNotTheGames) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    // An id other than the game window's, as a dialog's window would have.
    close.window.windowID = SDL_GetWindowID(tilora::GameWindow()) + 100;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    EXPECT_EQ(ProcessMessage(), 0);
}

TEST_F(WindowSession, ProcessMessageWaitsWhileFocusIsLost) {
    t::PushFocus(false);
    // Made after the focus loss is queued, so the call below meets the loss first and has to wait
    // for this thread.
    Later regain([] { t::PushFocus(true); });
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(regain.Done());
}

TEST_F(WindowSession, ProcessMessageWaitsWhileMinimised) {
    // No focus event comes with it: being minimised must pause the game by itself.
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    Later restore([] { PushWindowEvent(SDL_WINDOWEVENT_RESTORED); });
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(restore.Done());
}

TEST_F(WindowSession, ClosingWhilePausedEndsTheWait) {
    t::PushFocus(false);
    Later close([] { t::PushClose(); });
    // The focus has not come back, so the wait must watch for closing as well or it would go on
    // for ever.
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_TRUE(close.Done());
}

TEST_F(WindowSession, FocusLostAndRegainedBeforeTheCallDoesNotWait) {
    t::PushFocus(false);
    // Both events are in the queue before the call. It has to take them all before deciding to
    // wait; pausing at the first would be wrong, since the state they end in is focused.
    t::PushFocus(true);
    EXPECT_EQ(ProcessMessage(), 0);
}

// ---- Keys, buttons and pointer -----------------------------------------------------------

TEST_F(WindowSession, IsKeyDownReportsHeldKeysByDirectInputCode) {
    // Return and keypad enter have different codes, 0x1C and 0x9C, and each must follow its own
    // key.
    const int keys[] = {KEY_INPUT_ESCAPE, 0x1E /* A */,      0x39 /* space */,
                        0xC8 /* up */,    0x1C /* return */, 0x9C /* keypad enter */};
    for (int key : keys) {
        EXPECT_EQ(IsKeyDown(key), 0) << key;
        t::PushKey(key, true);
        // No ProcessMessage comes between the push and the question, so IsKeyDown has to take in
        // waiting events itself.
        EXPECT_EQ(IsKeyDown(key), 1) << key;
        // Asking again gives the same answer: this is the key's state, not a press that is used up
        // by reading it.
        EXPECT_EQ(IsKeyDown(key), 1) << "still held " << key;
        t::PushKey(key, false);
        EXPECT_EQ(IsKeyDown(key), 0) << key;
    }
}

TEST_F(WindowSession, KeysAreToldApart) {
    t::PushKey(0x1E, true);
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    EXPECT_EQ(IsKeyDown(0x1F), 0);
    EXPECT_EQ(IsKeyDown(KEY_INPUT_ESCAPE), 0);
}

TEST_F(WindowSession, UnknownKeyCodesAreNeverDown) {
    // The first three fit in a byte but name no key here; the others lie outside 0 to 255 and must
    // be turned away before they serve as an index.
    for (int key : {0, 0x54, 0xFF, -1, 1000, INT_MIN}) EXPECT_EQ(IsKeyDown(key), 0) << key;
}

TEST_F(WindowSession, IsKeyDownWaitsWhileFocusIsLost) {
    t::PushFocus(false);
    Later regain([] {
        // The press is queued ahead of the regained focus, so it must count although the game is
        // still paused when it arrives.
        t::PushKey(KEY_INPUT_ESCAPE, true);
        t::PushFocus(true);
    });
    EXPECT_EQ(IsKeyDown(KEY_INPUT_ESCAPE), 1);
    EXPECT_TRUE(regain.Done());
}

TEST_F(WindowSession, LosingFocusLetsGoOfHeldKeysAndButtons) {
    t::PushKey(KEY_INPUT_ESCAPE, true);
    t::PushButton(SDL_BUTTON_LEFT, true);
    ASSERT_EQ(ProcessMessage(), 0);
    // Shows that the button was really down, so the zero after the focus change means it was let
    // go.
    ASSERT_EQ(GetPointerButtons(), 1);
    // No release events are pushed, as happens when the user lets go over another window. Losing
    // the focus must clear the state, and regaining it must not bring it back.
    t::PushFocus(false);
    t::PushFocus(true);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(GetPointerButtons(), 0);
    EXPECT_EQ(IsKeyDown(KEY_INPUT_ESCAPE), 0);
}

TEST_F(WindowSession, ButtonMaskFollowsEachButton) {
    // SDL numbers the middle button 2 and the right one 3, while the mask gives the right one bit
    // 2 and the middle one bit 4, so those two swap. From 4 on, button n has the value 1 << (n -
    // 1): 5 gives 16.
    const struct {
        int sdlButton;
        int bit;
    } buttons[] = {{1, 1}, {3, 2}, {2, 4}, {4, 8}, {5, 16}, {6, 32}, {7, 64}, {8, 128}};
    for (const auto& b : buttons) {
        t::PushButton(b.sdlButton, true);
        ProcessMessage();
        EXPECT_EQ(GetPointerButtons(), b.bit) << b.sdlButton;
        t::PushButton(b.sdlButton, false);
        ProcessMessage();
        EXPECT_EQ(GetPointerButtons(), 0) << b.sdlButton;
    }
}

TEST_F(WindowSession, SeveralButtonsHeldTogether) {
    t::PushButton(1, true);
    t::PushButton(3, true);
    ProcessMessage();
    // Left is 1 and right is 2, so both together make 3; letting go of the left must leave the
    // right's 2.
    EXPECT_EQ(GetPointerButtons(), 3);
    t::PushButton(1, false);
    ProcessMessage();
    EXPECT_EQ(GetPointerButtons(), 2);
}

TEST_F(WindowSession, PointerPositionIsNotClamped) {
    const struct {
        // Negative points and points beyond 640 x 480 come back as they are, so callers must check
        // the range before using a position on the screen.
        int x, y;
    } points[] = {{0, 0}, {-5, 10}, {10, -7}, {640, 479}, {700, 500}, {-300, -200}};
    for (const auto& p : points) {
        t::PushPointerMotion(p.x, p.y);
        ProcessMessage();
        int x = 0, y = 0;
        EXPECT_EQ(GetPointerPosition(&x, &y), 0);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
    }
}

TEST_F(WindowSession, ButtonEventsDoNotMoveThePointer) {
    t::PushPointerMotion(200, 100);
    // SDL button events carry coordinates of their own. This one is handled after the motion, yet
    // the position must stay where the motion put it.
    t::PushButton(1, true);
    ProcessMessage();
    int x = 0, y = 0;
    GetPointerPosition(&x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
}

}  // namespace
