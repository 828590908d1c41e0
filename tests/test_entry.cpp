// WinMain through the real layer, headless: the question, the mode it picks, and the ways out.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "internal.h"
#include "platform_testing.h"
#include "tilora.h"

namespace {

namespace fs = std::filesystem;
using tilora::testing::ShownMessageBox;

const std::string kQuestion =
    "\x91\x53\x89\xe6\x96\xca\x82\xc5\x8d\xec\x93\xae\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48\x0a"
    "\x81\x69\x91\x53\x89\xe6\x96\xca\x90\x84\x8f\xa7\x81\x6a";
const std::string kQuestionCaption = "\x8b\x4e\x93\xae\x83\x82\x81\x5b\x83\x68\x91\x49\x91\xf0";

fs::path SamplePicture() {
    return fs::path(__FILE__).parent_path().parent_path() / "assets/Grap01.jpg";
}

// Each run in a fresh folder of its own, with its own lock folder, pacing off.
class Entry : public ::testing::Test {
   protected:
    fs::path folder, runtime, previous;

    void SetUp() override {
        char pattern[] = "/tmp/tilora-entry-XXXXXX";
        folder = mkdtemp(pattern);
        runtime = folder / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        previous = fs::current_path();
        fs::current_path(folder);
        tilora::testing::SetPacing(false);
        tilora::testing::ClearShownMessageBoxes();
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_TIMER);
        tilora::ReleaseInstanceLock();
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    void WithPicture() { fs::copy_file(SamplePicture(), folder / "Grap01.jpg"); }

    // The system's request to quit, again every 20 ms from SDL's timer thread (pushing an
    // event is safe from any thread), so the game sees it at some pass once it runs.
    static Uint32 PushQuit(Uint32 interval, void*) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        return interval;
    }

    static int RunWinMainUntilQuit() {
        EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
        const SDL_TimerID timer = SDL_AddTimer(20, PushQuit, nullptr);
        const int result = RunWinMain();
        SDL_RemoveTimer(timer);
        return result;
    }

    static int RunWinMain() {
        char commandLine[] = "--ignored /x";
        return WinMain(nullptr, nullptr, commandLine, 1);
    }
};

void ExpectQuestion(const ShownMessageBox& box) {
    EXPECT_EQ(box.text, kQuestion);
    EXPECT_EQ(box.caption, kQuestionCaption);
    EXPECT_EQ(box.type, MB_YESNO);
}

TEST_F(Entry, MissingPictureAsksFirstThenShowsReadErrorAndEndsWithMinusOne) {
    tilora::testing::ScriptMessageBoxAnswer(IDNO);
    tilora::testing::ScriptMessageBoxAnswer(IDOK);
    EXPECT_EQ(RunWinMain(), -1);
    const auto boxes = tilora::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    ExpectQuestion(boxes[0]);
    EXPECT_EQ(boxes[1].caption, "ReadError");
    EXPECT_EQ(boxes[1].type, MB_OK);
    EXPECT_FALSE(tilora::IsLibraryStarted()) << "shut down after the read error";
    EXPECT_TRUE(fs::is_empty(folder / "runtime")) << "the instance lock was let go";
    EXPECT_FALSE(fs::exists(folder / "Log.txt"));
}

// Whether the game's window was ever full screen, as SDL's own window events show it.
int WatchFullScreen(void* seen, SDL_Event* event) {
    if (event->type != SDL_WINDOWEVENT) return 0;
    if (SDL_Window* window = SDL_GetWindowFromID(event->window.windowID)) {
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) *static_cast<bool*>(seen) = true;
    }
    return 0;
}

// Yes is full screen; every other answer, none included, is a window.
TEST_F(Entry, OnlyYesChoosesFullScreen) {
    WithPicture();
    for (const int answer : {IDYES, IDNO, 0}) {
        bool fullScreen = false;
        SDL_AddEventWatch(WatchFullScreen, &fullScreen);
        tilora::testing::ScriptMessageBoxAnswer(answer);
        EXPECT_EQ(RunWinMainUntilQuit(), 0) << answer;
        SDL_DelEventWatch(WatchFullScreen, &fullScreen);
        EXPECT_EQ(fullScreen, answer == IDYES) << answer;
    }
}

TEST_F(Entry, SecondCopyEndsWithMinusOneAfterTheQuestionAlone) {
    WithPicture();
    // The copy already running: another process holding the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t running = fork();
    if (running == 0) {
        const char held = tilora::AcquireInstanceLock("Tilora") ? 1 : 0;
        if (write(ready[1], &held, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 1);
    tilora::testing::ScriptMessageBoxAnswer(IDNO);
    const int result = RunWinMainUntilQuit();
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(result, -1);
    const auto boxes = tilora::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectQuestion(boxes[0]);
    EXPECT_FALSE(tilora::IsLibraryStarted());
}

// Closed from outside, the game ends with 0 after the board was loaded and shuffled, and
// everything is released.
TEST_F(Entry, ClosedWhilePlayingEndsWithZeroAndReleasesEverything) {
    WithPicture();
    for (PanelCell& cell : PanelBoard) cell = {-1, -1, -1};
    tilora::testing::ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(RunWinMainUntilQuit(), 0);
    int gaps = 0;
    for (int i = 0; i < CellCount; ++i) {
        EXPECT_EQ(PanelBoard[i].Position, i);
        gaps += PanelBoard[i].PanelNumber == GapPanel;
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_EQ(tilora::testing::LiveGraphs(), 0) << "the panels were released";
    EXPECT_FALSE(tilora::IsLibraryStarted());
    EXPECT_TRUE(fs::is_empty(folder / "runtime")) << "the instance lock was let go";
    EXPECT_FALSE(fs::exists(folder / "Log.txt"));
}

}  // namespace
