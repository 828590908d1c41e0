// The screen, its draw targets, presenting, messages and input, through the real layer.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform_session.h"
#include "sdl_internal.h"

namespace {

using namespace tilora::testsession;
namespace t = tilora::testing;

constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kWhite = 0xffffff;

// Runs action on another thread after a short delay; done tells that it has happened.
class Later {
   public:
    explicit Later(std::function<void()> action)
        : thread_([this, action] {
              std::this_thread::sleep_for(std::chrono::milliseconds(150));
              done_ = true;
              action();
          }) {}
    ~Later() { thread_.join(); }
    bool Done() const { return done_; }

   private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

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
    EXPECT_EQ(IsKeyDown(KEY_INPUT_ESCAPE), 0);
    EXPECT_EQ(ShutdownLibrary(), 0);
}

TEST(StartUp, StartsOnceAndShutsDownOnce) {
    ASSERT_TRUE(StartPlatform(true));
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
    const GraphHandle fresh = SolidGraph(8, 8, kGreen);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(DrawGraphAt(0, 0, first, 0), -1);
    EXPECT_EQ(t::ReadBackBufferPixel(0, 0), 0u);
    ShutdownLibrary();
}

// Restores one environment variable when the test ends.
class EnvironmentGuard {
   public:
    explicit EnvironmentGuard(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        had_ = value != nullptr;
        if (had_) value_ = value;
    }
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
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(InitializeLibrary(), -1);
    EXPECT_EQ(SelectDrawTarget(BackBufferTarget), -1);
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
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    ASSERT_TRUE(StartPlatform(true));
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    ShutdownLibrary();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(StartUp, WindowIsTitledWithTheCaptionAndHasAFixed640x480ClientArea) {
    // "テスト" in code page 932, made unique for this test program.
    const std::string caption = "\x83\x65\x83\x58\x83\x67-" + Caption();
    SetWindowCaption(caption.c_str());
    SetLogFileOutput(0);
    ChangeWindowMode(1);
    ASSERT_EQ(InitializeLibrary(), 0);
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
    EXPECT_EQ(stored, 0x103452u);
    DrawGraphAt(10, 10, graph, 1);
    EXPECT_EQ(t::ReadBackBufferPixel(10, 10), stored);
}

TEST(FullScreen, ImageMadeBeforeStartUpStillDrawsItsColour) {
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
        int x = -1, y = -1;
        GetPointerPosition(&x, &y);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
    }
}

// ---- Clearing and presenting -----------------------------------------------------------

TEST_F(WindowSession, ClearFillsTheTargetWithBlack) {
    DrawRectangle(-10, -10, 700, 500, PackColor(255, 255, 255), 1);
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
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x) ASSERT_EQ(t::ReadPresentedPixel(x, y), 0u) << x << "," << y;
    }
}

TEST_F(WindowSession, DrawingOnTheFrontBufferShowsAtOnce) {
    ASSERT_EQ(SelectDrawTarget(FrontBufferTarget), 0);
    DrawRectangle(0, 0, 4, 4, PackColor(255, 0, 0), 1);
    EXPECT_EQ(t::ReadPresentedPixel(2, 2), kRed);
    EXPECT_EQ(t::ReadBackBufferPixel(2, 2), 0u);
    // Presenting puts the back buffer's frame over it.
    PresentScreen();
    EXPECT_EQ(t::ReadPresentedPixel(2, 2), 0u);
}

// ---- Messages ----------------------------------------------------------------------------

TEST_F(WindowSession, ClosingTheWindowEndsProcessMessage) {
    EXPECT_EQ(ProcessMessage(), 0);
    t::PushClose();
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(ProcessMessage(), -1);
}

TEST_F(WindowSession, QuitCountsAsClosing) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(ProcessMessage(), -1);
}

TEST_F(WindowSession, EventsForOtherWindowsAreNotTheGames) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = SDL_GetWindowID(tilora::GameWindow()) + 100;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    EXPECT_EQ(ProcessMessage(), 0);
}

TEST_F(WindowSession, ProcessMessageWaitsWhileFocusIsLost) {
    t::PushFocus(false);
    Later regain([] { t::PushFocus(true); });
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(regain.Done());
}

TEST_F(WindowSession, ProcessMessageWaitsWhileMinimised) {
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    Later restore([] { PushWindowEvent(SDL_WINDOWEVENT_RESTORED); });
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(restore.Done());
}

TEST_F(WindowSession, ClosingWhilePausedEndsTheWait) {
    t::PushFocus(false);
    Later close([] { t::PushClose(); });
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_TRUE(close.Done());
}

TEST_F(WindowSession, FocusLostAndRegainedBeforeTheCallDoesNotWait) {
    t::PushFocus(false);
    t::PushFocus(true);
    EXPECT_EQ(ProcessMessage(), 0);
}

// ---- Keys, buttons and pointer -----------------------------------------------------------

TEST_F(WindowSession, IsKeyDownReportsHeldKeysByDirectInputCode) {
    const int keys[] = {KEY_INPUT_ESCAPE, 0x1E /* A */,      0x39 /* space */,
                        0xC8 /* up */,    0x1C /* return */, 0x9C /* keypad enter */};
    for (int key : keys) {
        EXPECT_EQ(IsKeyDown(key), 0) << key;
        t::PushKey(key, true);
        EXPECT_EQ(IsKeyDown(key), 1) << key;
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
    for (int key : {0, 0x54, 0xFF, -1, 1000, INT_MIN}) EXPECT_EQ(IsKeyDown(key), 0) << key;
}

TEST_F(WindowSession, IsKeyDownWaitsWhileFocusIsLost) {
    t::PushFocus(false);
    Later regain([] {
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
    ASSERT_EQ(GetPointerButtons(), 1);
    t::PushFocus(false);
    t::PushFocus(true);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(GetPointerButtons(), 0);
    EXPECT_EQ(IsKeyDown(KEY_INPUT_ESCAPE), 0);
}

TEST_F(WindowSession, ButtonMaskFollowsEachButton) {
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
    EXPECT_EQ(GetPointerButtons(), 3);
    t::PushButton(1, false);
    ProcessMessage();
    EXPECT_EQ(GetPointerButtons(), 2);
}

TEST_F(WindowSession, PointerPositionIsNotClamped) {
    const struct {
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
    t::PushButton(1, true);
    ProcessMessage();
    int x = 0, y = 0;
    GetPointerPosition(&x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
}

}  // namespace
