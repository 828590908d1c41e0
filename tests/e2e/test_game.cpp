// The built game end to end: its own Xvfb desktop with openbox, xdotool for the player, xwd for
// eyes.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>

#include "game_harness.h"

namespace {

using namespace e2e;

// An upper bound rather than a delay: the wait polls the child every 10 ms and returns as soon as
// it has ended.
constexpr int kExitTimeoutMs = 8000;

// Decoded on the first call and kept until the process ends, which matters because BoardReader
// stores only a reference. The check runs again on later calls, so a picture that cannot be
// decoded fails each test that builds the fixture, not just the first.
const Image& SamplePicture() {
    static Image picture;
    static const bool decoded = DecodeJpegFile(TILORA_SAMPLE_PICTURE, &picture);
    EXPECT_TRUE(decoded) << TILORA_SAMPLE_PICTURE;
    return picture;
}

// Cells are numbered row by row from 0 to 15, each 120 screen pixels square. Cell 9 is column 1,
// row 2, so its centre is (180, 300).
int CellCentreX(int cell) {
    return 120 * (cell % 4) + 60;
}
int CellCentreY(int cell) {
    return 120 * (cell / 4) + 60;
}

// A cell next to the gap in its row or column, and one diagonal to it.
int NeighbourOf(int gap) {
    // Takes the left neighbour, or the right one in column 0, so the result stays in the gap's
    // row: gap 7 gives 6, gap 8 gives 9.
    return gap % 4 > 0 ? gap - 1 : gap + 1;
}
// Both steps go up and left where there is room and the other way at the edge, so the result stays
// on the board: gap 0 gives 5, gap 3 gives 6, gap 15 gives 10.
int DiagonalOf(int gap) {
    return (gap / 4 > 0 ? gap - 4 : gap + 4) + (gap % 4 > 0 ? -1 : 1);
}

// Works on a copy, so the caller keeps the board from before the move. The -1 of the gap travels
// to the cell the panel came from; both indexes must be cells from 0 to 15.
BoardView AfterSlide(BoardView board, int gap, int from) {
    std::swap(board[gap], board[from]);
    return board;
}

class Game : public ::testing::Test {
   protected:
    // Empty until OpenDesktop, so that a test can choose the display size first or do without a
    // display.
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<XView> view;
    BoardReader reader{SamplePicture()};
    // The game being played: its run, window, screen on the desktop and first steady board.
    std::unique_ptr<GameRun> game;
    Window w = 0;
    Viewport v;
    BoardView board{};

    void OpenDesktop(int width = 1024, int height = 768) {
        desktop = std::make_unique<Desktop>(width, height);
        // The view connects to the display whose number the new server has just reported, so the
        // desktop has to be complete first.
        view = std::make_unique<XView>(desktop->display());
    }
    void TearDown() override {
        // The logs lie in a scratch folder that goes with the desktop, so they are printed before
        // the reset. A test without a display has no desktop to ask.
        if (HasFailure() && desktop) {
            std::cerr << "--- desktop logs\n" << desktop->LogsOfServer() << "\n";
        }
        // The client connection goes before its server: by default Xlib ends the whole process
        // when the server vanishes under an open connection.
        view.reset();
        desktop.reset();
    }

    // OpenDesktop comes first: until then both pointers are null, and the run would have no
    // display.
    std::unique_ptr<GameRun> Launch(GameRun::Setup setup = {}) {
        return std::make_unique<GameRun>(desktop.get(), view.get(), setup);
    }

    // A failed screenshot marks the test as failed but does not stop it. An image left empty reads
    // as black at every position, so the polling callers simply try again.
    Image Shot() {
        Image image;
        std::string why;
        EXPECT_TRUE(TakeScreenshot(*desktop, &image, &why)) << why;
        return image;
    }

    // The client area once the game has placed its window: the same spot for a while.
    Viewport WindowView(Window w) {
        // The start value of last lies off the desktop, so the first reading normally counts as a
        // move. Four equal readings in a row, 100 ms apart, are needed: the first sets same to 0
        // and the next three raise it to 3.
        Viewport v, last{-1, -1, 1.0};
        int width = 0, height = 0, same = 0;
        const bool settled = WaitFor(
            [&] {
                if (!view->ClientArea(w, &v.x, &v.y, &width, &height)) return false;
                same = v.x == last.x && v.y == last.y ? same + 1 : 0;
                last = v;
                return same >= 3;
            },
            10000, 100);
        EXPECT_TRUE(settled) << "the window keeps moving";
        return v;
    }

    // Full screen shows the 640 x 480 screen as large as the display allows, centred.
    Viewport FullScreenView() {
        Viewport v;
        // The smaller ratio makes the whole screen fit, and the rest is split into two equal bars.
        // On 1280 x 720 the ratios are 2.0 and 1.5, so the scale is 1.5, the picture 960 wide, x
        // is 160 and y is 0.
        v.scale = std::min(desktop->width() / 640.0, desktop->height() / 480.0);
        v.x = static_cast<int>((desktop->width() - 640 * v.scale) / 2);
        v.y = static_cast<int>((desktop->height() - 480 * v.scale) / 2);
        return v;
    }

    // Takes game pixels, not desktop pixels; negative values are allowed and land outside the
    // client area. A failure here leaves only this helper, and the test goes on.
    void PointAt(const Viewport& v, int screenX, int screenY) {
        ASSERT_TRUE(desktop->MoveTo(v.DesktopX(screenX), v.DesktopY(screenY)));
    }

    // Waits for a board with every panel readable and one gap.
    BoardView SteadyBoard(const Viewport& at, GameRun& run) {
        // A panel caught between two cells or a window not yet drawn gives -2 or the wrong number
        // of black cells, so such shots are passed over. Repeated panels are not noticed here.
        // After the timeout the last board seen is returned with the test marked as failed.
        BoardView board{};
        const bool read = WaitFor(
            [&] {
                board = reader.Read(Shot(), at);
                return GapOf(board) >= 0 && std::count(board.begin(), board.end(), -2) == 0;
            },
            15000, 100);
        EXPECT_TRUE(read) << "board seen: " << Describe(board) << "\n" << run.Output();
        return board;
    }

    // Takes a fresh screenshot for each poll and compares all 16 cells, so a panel moved elsewhere
    // fails as much as one that did not move.
    bool WaitForBoard(const Viewport& at, const BoardView& expected, int timeoutMs = 3000) {
        return WaitFor([&] { return reader.Read(Shot(), at) == expected; }, timeoutMs, 50);
    }

    // The list must match exactly: an empty one waits until no cell is outlined, and a second
    // outlined cell beside the expected one counts as a mismatch.
    bool WaitForOutlines(const Viewport& at, const std::vector<int>& cells, int timeoutMs = 3000) {
        return WaitFor([&] { return OutlinedCells(Shot(), at) == cells; }, timeoutMs, 50);
    }

    Window StartOtherWindow() {
        const Window other = view->OpenOtherWindow();
        // Waits until the window is really on screen before a caller tries to activate it; 0 tells
        // the caller that it never appeared.
        return WaitFor([&] { return view->Viewable(other); }, 5000) ? other : 0;
    }

    bool Activate(Window w) {
        // A successful xdotool call is not taken as proof: the desktop must also name the window
        // as the active one.
        return desktop->Xdo({"windowactivate", "--sync", std::to_string(w)}) &&
               WaitFor([&] { return view->ActiveWindow() == w; }, 3000);
    }

    // SDL hands a focus change on only after 200 ms on X11, so the game may still draw until
    // then: wait that out before telling a pause from play.
    bool ActivateAndSettle(Window w) {
        // The pause is taken even when the activation failed; the result speaks only for the
        // activation.
        const bool active = Activate(w);
        Sleep(400);
        return active;
    }

    // Esc held long enough for a frame to see it.
    void PressEscape(Window w) {
        // xdotool types into whichever window has the focus, so the game's is activated first. The
        // result is not checked here: if Esc goes astray, the later wait for the exit reports it.
        Activate(w);
        desktop->Xdo({"keydown", "Escape"});
        Sleep(150);
        desktop->Xdo({"keyup", "Escape"});
    }

    // A desktop, the game answered No and in its window, its board read with the pointer off
    // it. Call through ASSERT_NO_FATAL_FAILURE.
    void StartInWindow(const GameRun::Setup& setup = {}) {
        // A test that needs a certain display, or prepares something on it, opens the desktop
        // itself, and this keeps it.
        if (!desktop) OpenDesktop();
        game = Launch(setup);
        w = game->StartPlaying(false);
        // A fatal failure returns from this helper alone, with v and board still unset. The macro
        // around the call is what stops the test before it uses them.
        ASSERT_NE(w, 0u) << game->Output();
        // The window must have stopped moving first, since the pointer position and the board
        // reading below are both worked out from v.
        v = WindowView(w);
        // The board ends at x = 480, so this spot lies beside it and no cell is outlined. Tests
        // that compare frames build on that.
        PointAt(v, 560, 200);
        board = SteadyBoard(v, *game);
    }

    void EndWithEscape() {
        PressEscape(w);
        ExpectEndsWith(*game, 0);
    }

    // The status is read only after the fatal check, as an empty optional must not be
    // dereferenced. A crash cannot pass for an orderly end with 255: a process killed by signal 11
    // gives 139.
    void ExpectEndsWith(GameRun& run, int status) {
        const std::optional<int> ended = run.WaitForExit(kExitTimeoutMs);
        ASSERT_TRUE(ended.has_value()) << "still running\n" << run.Output();
        EXPECT_EQ(*ended, status) << run.Output();
    }

    // Plays one slide with a held left button, and checks exactly one panel moved.
    void SlideNeighbourOfGap(const Viewport& v, const BoardView& before) {
        // The board passed in must have exactly one gap, since GapOf gives -1 otherwise and the
        // cell numbers derived from it would be meaningless.
        const int gap = GapOf(before);
        const int from = NeighbourOf(gap);
        PointAt(v, CellCentreX(from), CellCentreY(from));
        ASSERT_TRUE(desktop->Xdo({"mousedown", "1"}));
        const BoardView expected = AfterSlide(before, gap, from);
        // Only noted here and asserted after the button is up: a fatal check at this point would
        // return with the button still held.
        const bool slid = WaitForBoard(v, expected);
        Sleep(300);  // still held, now over the gap: nothing more may move
        // The pointer has not moved, but the gap is now beneath it and the slid panel is next to
        // it. A game that repeated the move would show a board other than the expected one.
        const BoardView held = reader.Read(Shot(), v);
        desktop->Xdo({"mouseup", "1"});
        ASSERT_TRUE(slid) << "before " << Describe(before) << "\nafter  "
                          << Describe(reader.Read(Shot(), v));
        EXPECT_EQ(held, expected) << Describe(held);
    }
};

// ---- Window mode ------------------------------------------------------------------------

TEST_F(Game, AnsweredNoOpensTheFixedTiloraWindowPlacedByTheFormula) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    EXPECT_EQ(view->Title(w), "Tilora");
    EXPECT_EQ(view->ClassName(w), "Tilora");
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(view->ClientArea(w, &x, &y, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    // The client's top-left at ((screen - outer size) / 2), the outer size with the frame.
    FrameExtents frame;
    // The window manager may publish the frame size a little after the window shows, so a title
    // bar of more than zero height is waited for.
    ASSERT_TRUE(WaitFor([&] { return view->Frame(w, &frame) && frame.top > 0; }, 3000));
    // With a frame of 1 left, 1 right, 20 on top and 5 below, the outer size is 642 x 505, so the
    // client area is expected at x = 191 and y = 131, the half pixel dropped.
    const long outerWidth = 640 + frame.left + frame.right;
    const long outerHeight = 480 + frame.top + frame.bottom;
    EXPECT_EQ(x, (1024 - outerWidth) / 2) << "frame " << frame.left << "+" << frame.right;
    EXPECT_EQ(y, (768 - outerHeight) / 2) << "frame " << frame.top << "+" << frame.bottom;

    EXPECT_TRUE(view->FixedSize(w, 640, 480));
    const std::vector<std::string> actions = view->AllowedActions(w);
    for (const char* refused : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
        EXPECT_EQ(std::count(actions.begin(), actions.end(), refused), 0) << refused;
    }
    for (const char* offered : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE"}) {
        EXPECT_EQ(std::count(actions.begin(), actions.end(), offered), 1) << offered;
    }
    // Only the size afterwards counts, not whether the tool reported success. There is no event to
    // wait for when nothing should change, hence the fixed pause.
    desktop->Xdo({"windowsize", std::to_string(w), "800", "600"});
    Sleep(300);
    ASSERT_TRUE(view->ClientArea(w, &x, &y, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    PointAt(v, 300, 300);
    Sleep(100);
    EXPECT_FALSE(view->PointerHidden()) << "the pointer must show in a window";

    // Alt+Enter switches nothing: the mode chosen at the start stays.
    ASSERT_TRUE(Activate(w));
    desktop->Key("alt+Return");
    Sleep(300);
    ASSERT_TRUE(view->ClientArea(w, &x, &y, &width, &height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(view->Frame(w, &frame) && frame.top > 0) << "still framed";
    EndWithEscape();
}

TEST_F(Game, BoardShowsEachPanelOnceTheGapBlackAndTheMissingPiece) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());

    // Sixteen sorted values must be -1 followed by 0 to 14. A doubled panel, a second gap or an
    // unreadable cell would push another number out and show up here.
    std::vector<int> panels(board.begin(), board.end());
    std::sort(panels.begin(), panels.end());
    std::vector<int> expected = {-1};
    for (int panel = 0; panel < 15; ++panel) expected.push_back(panel);
    EXPECT_EQ(panels, expected) << Describe(board);

    const Image shot = Shot();
    // The picture's area at (360, 360) is its bottom right panel, the one left out of the numbers
    // 0 to 14; it is shown just right of the board's last row. The limit of 4.0 allows slight
    // colour differences, unlike the pixel comparisons elsewhere.
    EXPECT_LT(reader.Difference(shot, v, 480, 360, 360, 360, 120), 4.0) << "missing piece";
    EXPECT_TRUE(HasWhiteIn(shot, v, 480, 0, 640, 16)) << "count text";
    EXPECT_EQ(shot.At(v.x + 600, v.y + 200), 0u) << "side area stays black";
    EndWithEscape();
}

TEST_F(Game, HoverOutlineFollowsThePointer) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    struct Case {
        int x, y;
        std::vector<int> outlined;
    };
    // The borders are the point here. (479, 479) is still cell 15 and (119, 120) is column 0, row
    // 1, so cell 4, while x = 0, y = 0 and x = 480 outline nothing. DesktopX turns -5 into 4
    // pixels left of the window, which is still outside.
    const Case cases[] = {{1, 1, {0}},     {130, 250, {9}}, {479, 479, {15}}, {119, 120, {4}},
                          {300, 100, {2}}, {0, 50, {}},     {50, 0, {}},      {480, 100, {}},
                          {560, 300, {}},  {200, -10, {}},  {-5, 200, {}}};
    for (const Case& c : cases) {
        PointAt(v, c.x, c.y);
        EXPECT_TRUE(WaitForOutlines(v, c.outlined)) << "pointer at " << c.x << "," << c.y;
    }
    EndWithEscape();
}

TEST_F(Game, HeldButtonOverANeighbourOfTheGapSlidesItOnce) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    const BoardView before = board;
    const int gap = GapOf(before);

    // Held over a diagonal neighbour nothing moves.
    const int diagonal = DiagonalOf(gap);
    PointAt(v, CellCentreX(diagonal), CellCentreY(diagonal));
    ASSERT_TRUE(desktop->Xdo({"mousedown", "1"}));
    Sleep(300);
    // Read while the button is down, but compared after its release, so the button is let go
    // whatever the board shows.
    const BoardView diagonalHeld = reader.Read(Shot(), v);
    desktop->Xdo({"mouseup", "1"});
    EXPECT_EQ(diagonalHeld, before);

    // The slid panel shows pixel for pixel in the old gap.
    PointAt(v, 560, 200);
    // Copied from the cell that SlideNeighbourOfGap will pick by the same rule. With gap 6 that is
    // cell 5, so the pixels at (120, 120) must turn up later at (240, 120).
    const Image panel =
        Area(Shot(), v, 120 * (NeighbourOf(gap) % 4), 120 * (NeighbourOf(gap) / 4), 120, 120);
    SlideNeighbourOfGap(v, before);
    PointAt(v, 560, 200);
    // The slide leaves the pointer on the board, and a white ring still showing would count as
    // differing pixels.
    ASSERT_TRUE(WaitForOutlines(v, {}));
    EXPECT_EQ(Differences(Area(Shot(), v, 120 * (gap % 4), 120 * (gap / 4), 120, 120), panel), "");
    EndWithEscape();
}

// ---- Ways out ---------------------------------------------------------------------------

TEST_F(Game, EscEndsWithZeroAndLeavesNoLog) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    EndWithEscape();
    // The run object outlives its process and keeps the folder until then, so it can still be
    // looked into.
    EXPECT_FALSE(std::filesystem::exists(game->folder() / "Log.txt"));
}

enum class CloseBy { AltF4, WindowManager };
// GoogleTest finds this through the type's namespace and uses it to show the parameter in its
// messages.
void PrintTo(CloseBy by, std::ostream* out) {
    *out << (by == CloseBy::AltF4 ? "Alt+F4" : "WM");
}

class Closing : public Game, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(Closing, ClosingTheWindowEndsWithZero) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    // Alt+F4 is typed and so needs the game's window to be active, while the close request is
    // addressed to the window itself.
    if (GetParam() == CloseBy::AltF4) {
        ASSERT_TRUE(Activate(w));
        desktop->Key("alt+F4");
    } else {
        view->RequestClose(w);
    }
    ExpectEndsWith(*game, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, Closing, ::testing::Values(CloseBy::AltF4, CloseBy::WindowManager),
                         [](const auto& info) {
                             // Names of parameterised tests may hold only letters, digits and
                             // underscores, so the plus sign of the printed form cannot be used.
                             return info.param == CloseBy::AltF4 ? "AltF4" : "WindowManager";
                         });

TEST_F(Game, MissingPictureShowsReadErrorAndEndsWith255OnceItIsClosed) {
    OpenDesktop();
    GameRun::Setup setup;
    setup.picture = false;
    game = Launch(setup);
    ASSERT_TRUE(game->AnswerQuestion(false)) << game->Output();
    const Window box = game->WaitForWindow("ReadError");
    ASSERT_NE(box, 0u) << game->Output();
    // Time enough for a game that does not wait for its message box to end, which the next check
    // would then notice.
    Sleep(500);
    EXPECT_TRUE(game->process().Running()) << "it must wait for the player";
    EXPECT_TRUE(game->PressInBox(box, "Return"));
    ExpectEndsWith(*game, 255);
    // No picture was copied in, so the fresh folder started empty and a file of whatever name
    // would be one the game left behind.
    EXPECT_TRUE(std::filesystem::is_empty(game->folder())) << "no Log.txt";
}

TEST_F(Game, ExistingReadOnlyLogIsLeftUntouched) {
    OpenDesktop();
    TempDir folder("game");
    const auto log = folder / "Log.txt";
    { std::ofstream(log) << "from an earlier run\n"; }
    // Set two days back, so that even a rewrite with the same text would show in the time stamp.
    std::filesystem::last_write_time(
        log, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    std::filesystem::permissions(
        log, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Read back from the file instead of reusing the computed time, as the file system may store
    // it less finely.
    const auto stamp = std::filesystem::last_write_time(log);

    GameRun::Setup setup;
    setup.folder = folder.path.string();
    ASSERT_NO_FATAL_FAILURE(StartInWindow(setup));
    EndWithEscape();
    EXPECT_EQ(ReadWholeFile(log), "from an earlier run\n");
    EXPECT_EQ(std::filesystem::last_write_time(log), stamp);
    EXPECT_EQ(std::filesystem::status(log).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
}

// ---- A second copy ----------------------------------------------------------------------

struct SecondCopyCase {
    bool answerYes;
    bool runtimeDirectory;  // false: XDG_RUNTIME_DIR unset for both copies
};

void PrintTo(const SecondCopyCase& c, std::ostream* out) {
    *out << (c.answerYes ? "Yes" : "No") << (c.runtimeDirectory ? "" : ", no XDG_RUNTIME_DIR");
}

class SecondCopy : public Game, public ::testing::WithParamInterface<SecondCopyCase> {};

TEST_P(SecondCopy, EndsWith255WithoutAWindowAndTheFirstRunsOn) {
    OpenDesktop();
    GameRun::Setup setup;
    setup.privateLock = GetParam().runtimeDirectory;
    // The fallback lock is per user: as nobody, no other run of ours can hold it meanwhile.
    setup.asNobody = !GetParam().runtimeDirectory;
    ASSERT_NO_FATAL_FAILURE(StartInWindow(setup));
    GameRun& first = *game;

    // Both copies have to compete for the same lock, so the second gets the first one's directory.
    // Without a runtime directory the path is empty, and the two meet in the fallback for their
    // common user.
    setup.lockDir = first.lockDir();
    auto second = Launch(setup);
    ASSERT_TRUE(second->AnswerQuestion(GetParam().answerYes)) << second->Output();
    bool openedWindow = false;
    WaitFor(
        [&] {
            // Once seen, the window stays noted, so one that opens and closes again before the
            // process ends still counts. The result of the wait is not needed, because the check
            // below reports a copy that keeps running.
            openedWindow = openedWindow || second->HasWindowTitled("Tilora");
            return !second->process().Running();
        },
        kExitTimeoutMs, 20);
    ExpectEndsWith(*second, 255);
    EXPECT_FALSE(openedWindow);

    ASSERT_TRUE(first.process().Running());
    ASSERT_TRUE(Activate(w));
    // The second copy must not have disturbed the first: its board is unchanged, and the outline
    // below shows that it still reacts to the pointer.
    EXPECT_TRUE(WaitForBoard(v, board));
    PointAt(v, 130, 250);
    EXPECT_TRUE(WaitForOutlines(v, {9})) << "the first copy plays on";
    PressEscape(w);
    ExpectEndsWith(first, 0);
    if (!GetParam().runtimeDirectory) {
        struct stat info;
        const passwd* nobody = getpwnam("nobody");
        // The fallback folder carries the number of the user the game ran as: nobody when the
        // tests run as root, otherwise the user running them. User 1000 gives /tmp/tilora-1000.
        const uid_t user = geteuid() == 0 && nobody ? nobody->pw_uid : getuid();
        const std::string fallback = "/tmp/tilora-" + std::to_string(user);
        // lstat does not follow links, so a symbolic link to a directory would not pass as one.
        ASSERT_EQ(lstat(fallback.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SecondCopy,
                         ::testing::Values(SecondCopyCase{false, true}, SecondCopyCase{true, true},
                                           SecondCopyCase{false, false}),
                         [](const auto& info) {
                             return std::string(info.param.answerYes ? "Yes" : "No") +
                                    (info.param.runtimeDirectory ? "" : "WithoutRuntimeDir");
                         });

// ---- Pausing ----------------------------------------------------------------------------

TEST_F(Game, AnotherActiveWindowPausesTheGameAndItResumesWithTheSameBoard) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    ASSERT_TRUE(WaitForOutlines(v, {}));
    const Image frame = Area(Shot(), v, 0, 0, 640, 480);

    const Window other = StartOtherWindow();
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(ActivateAndSettle(other));
    // The pointer is put on a panel on purpose: a game still drawing would outline it, and the
    // comparison with the earlier frame would show that.
    const int neighbour = NeighbourOf(GapOf(board));
    PointAt(v, CellCentreX(neighbour), CellCentreY(neighbour));
    desktop->Xdo({"keydown", "Escape"});  // Esc for the other window does nothing to the game
    Sleep(400);
    desktop->Xdo({"keyup", "Escape"});
    // The copied area begins at (0, 0), which is why the failure message reads its outlines with a
    // default Viewport.
    const Image paused = Area(Shot(), v, 0, 0, 640, 480);
    EXPECT_EQ(Differences(paused, frame), "")
        << "a frame was drawn while paused; outlined now: "
        << ::testing::PrintToString(OutlinedCells(paused, {})) << "\n"
        << game->Output();
    EXPECT_TRUE(game->process().Running());

    ASSERT_TRUE(Activate(w));
    // The pointer has not moved since the pause, so the outline must come from the resumed game
    // looking at its present position.
    EXPECT_TRUE(WaitForOutlines(v, {neighbour})) << "play did not resume";
    EXPECT_EQ(reader.Read(Shot(), v), board);
    EndWithEscape();
}

TEST_F(Game, ClosedWhilePausedEndsWithZero) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    const Window other = StartOtherWindow();
    ASSERT_NE(other, 0u);
    ASSERT_TRUE(ActivateAndSettle(other));
    Sleep(200);
    // The game's window is not activated first, so the request reaches it while it is still
    // paused.
    view->RequestClose(w);
    ExpectEndsWith(*game, 0);
}

TEST_F(Game, FocusFlappingFiftyTimesKeepsTheBoard) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    const Window other = StartOtherWindow();
    ASSERT_NE(other, 0u);
    std::vector<std::string> flaps;
    for (int i = 0; i < 50; ++i) {
        // Each round ends on the game's window, so it is the active one after the last of the 100
        // switches.
        for (Window target : {other, w}) {
            flaps.insert(flaps.end(), {"windowactivate", "--sync", std::to_string(target)});
        }
    }
    // One xdotool call carries out the whole chain, without a new process between switches. That
    // takes longer than the usual 5 seconds allow, hence the larger timeout.
    ASSERT_TRUE(desktop->Xdo(flaps, nullptr, 60000));
    ASSERT_TRUE(WaitFor([&] { return view->ActiveWindow() == w; }, 3000));
    EXPECT_TRUE(WaitForBoard(v, board));
    PointAt(v, 130, 250);
    EXPECT_TRUE(WaitForOutlines(v, {9}));
    EndWithEscape();
}

// ---- Faults -----------------------------------------------------------------------------

TEST_F(Game, PictureDeletedDuringPlayChangesNothingOnScreen) {
    ASSERT_NO_FATAL_FAILURE(StartInWindow());
    ASSERT_TRUE(WaitForOutlines(v, {}));
    const Image frame = Area(Shot(), v, 0, 0, 640, 480);

    std::filesystem::remove(game->folder() / "Grap01.jpg");
    Sleep(300);
    EXPECT_EQ(Differences(Area(Shot(), v, 0, 0, 640, 480), frame), "");
    // Pausing and resuming, then sliding a panel, makes the game draw again, so a picture still
    // needed from the file would be missed here.
    const Window other = StartOtherWindow();
    ASSERT_TRUE(ActivateAndSettle(other));
    ASSERT_TRUE(Activate(w));
    Sleep(300);
    EXPECT_EQ(reader.Read(Shot(), v), board);
    SlideNeighbourOfGap(v, board);
    EndWithEscape();
}

TEST_F(Game, DisplaySmallerThanTheWindowEndsWith255) {
    // Too small in both directions for 640 x 480. The question is still answered first, so it is
    // the game's own window that cannot be placed.
    OpenDesktop(600, 400);
    game = Launch();
    ASSERT_TRUE(game->AnswerQuestion(false)) << game->Output();
    ExpectEndsWith(*game, 255);
}

TEST_F(Game, NoDisplayAtAllEndsWith255) {
    // OpenDesktop is not called, and the null pointers give the run no display. Nobody can answer
    // a question here, so the game has to end by itself.
    GameRun run(nullptr, nullptr, {});
    const std::optional<int> ended = run.WaitForExit(15000);
    ASSERT_TRUE(ended.has_value()) << "hangs without a display\n" << run.Output();
    EXPECT_EQ(*ended, 255) << run.Output();
    EXPECT_FALSE(std::filesystem::exists(run.folder() / "Log.txt"));
}

// ---- Full screen ------------------------------------------------------------------------

struct DisplaySize {
    int width, height;
};

void PrintTo(const DisplaySize& size, std::ostream* out) {
    *out << size.width << "x" << size.height;
}

class FullScreen : public Game, public ::testing::WithParamInterface<DisplaySize> {};

// 640 x 480 is shown as it is; larger displays without that mode show it scaled, the
// pointer mapped back into the game's pixels.
TEST_P(FullScreen, AnsweredYesCoversTheDisplayHidesThePointerAndPlays) {
    OpenDesktop(GetParam().width, GetParam().height);
    game = Launch();
    w = game->StartPlaying(true);
    ASSERT_NE(w, 0u) << game->Output();
    // On a 640 x 480 display the window has the display's size before it is made full
    // screen, so the whole place is waited for.
    int x = -1, y = -1, width = 0, height = 0;
    const bool covers = WaitFor(
        [&] {
            return view->ClientArea(w, &x, &y, &width, &height) && x == 0 && y == 0 &&
                   width == desktop->width() && height == desktop->height();
        },
        5000);
    ASSERT_TRUE(covers) << "client area " << width << "x" << height << " at " << x << "," << y;

    // Calculated instead of measured: the client area is the whole display and does not tell where
    // the scaled picture lies within it.
    v = FullScreenView();
    PointAt(v, 560, 200);
    board = SteadyBoard(v, *game);
    EXPECT_TRUE(view->PointerHidden()) << "the pointer must not show in full screen";
    // On 1280 x 720 this is desktop pixel (355, 375). Taken as game pixels without mapping back,
    // that would be column 2, row 3, so cell 14 instead of 9.
    PointAt(v, 130, 250);
    EXPECT_TRUE(WaitForOutlines(v, {9})) << "pointer not mapped to the screen";
    EXPECT_TRUE(view->PointerHidden());
    SlideNeighbourOfGap(v, board);
    EndWithEscape();
}

// The sizes give scales of 1, 1.6 and 1.5; the last one also has black bars at the left and right.
INSTANTIATE_TEST_SUITE_P(Displays, FullScreen,
                         ::testing::Values(DisplaySize{640, 480}, DisplaySize{1024, 768},
                                           DisplaySize{1280, 720}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
