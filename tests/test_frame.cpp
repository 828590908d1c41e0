// The frame routine through the real layer: board, missing piece, outline, slides and texts.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "allocation_counter.h"
#include "platform_session.h"
#include "tilora.h"

namespace {

using namespace tilora::testsession;
namespace t = tilora::testing;

constexpr uint32_t kWhite = 0xffffff;
constexpr int kNoCell = -1;
using Numbers = std::array<int, CellCount>;

// Distinct per panel, never black nor white.
uint32_t PanelRgb(int panel) {
    return (static_cast<uint32_t>(40 + 13 * panel) << 16) |
           (static_cast<uint32_t>(200 - 9 * panel) << 8) | static_cast<uint32_t>(60 + 11 * panel);
}

Numbers Solved() {
    Numbers numbers{};
    for (int i = 0; i < CellCount; ++i) numbers[i] = i;
    return numbers;
}

Numbers Exchanged(Numbers numbers, int a, int b) {
    std::swap(numbers[a], numbers[b]);
    return numbers;
}

// The solved board with the gap moved to cell gap (its panel to cell 15).
Numbers GapAt(int gap) {
    return Exchanged(Solved(), gap, GapPanel);
}

int CellCentre(int index) {
    return CellScreenX(index) + 60;
}
int CellMiddle(int index) {
    return CellScreenY(index) + 60;
}

class Frame : public WindowSession {
   protected:
    void SetUp() override {
        WindowSession::SetUp();
        for (int n = 0; n < CellCount; ++n)
            panels_[n] = SolidGraph(PanelSize, PanelSize, PanelRgb(n));
    }

    void SetBoard(const Numbers& numbers) {
        for (int i = 0; i < CellCount; ++i) PanelBoard[i] = {numbers[i], i, panels_[numbers[i]]};
    }

    Numbers BoardNumbers() const {
        Numbers numbers{};
        for (int i = 0; i < CellCount; ++i) numbers[i] = PanelBoard[i].PanelNumber;
        return numbers;
    }

    // Each cell keeps its index and holds the graph of the panel it holds.
    void ExpectBoardConsistent() const {
        for (int i = 0; i < CellCount; ++i) {
            EXPECT_EQ(PanelBoard[i].Position, i);
            EXPECT_EQ(PanelBoard[i].Graph, panels_[PanelBoard[i].PanelNumber]);
        }
    }

    static void MovePointer(int x, int y) {
        t::PushPointerMotion(x, y);
        ASSERT_EQ(ProcessMessage(), 0);
    }

    static void Buttons(std::initializer_list<int> sdlButtons, bool down) {
        for (int button : sdlButtons) t::PushButton(button, down);
        ASSERT_EQ(ProcessMessage(), 0);
    }

    static void RunFrame() {
        ClearDrawTarget();
        EXPECT_EQ(PlayFrame(), 0);
    }

    // What the board area and the missing piece show for a board, with outlined (or kNoCell)
    // ringed in white. The text lines are left to the text tests.
    static uint32_t ExpectedPixel(const Numbers& board, int outlined, int x, int y) {
        if (x < 480 && y < 480) {
            const int cell = CellAtPoint(x, y);
            const int left = CellScreenX(cell), top = CellScreenY(cell);
            const bool ring = x == left || x == left + 119 || y == top || y == top + 119;
            if (cell == outlined && ring) return kWhite;
            return board[cell] == GapPanel ? 0u : PanelRgb(board[cell]);
        }
        if (x >= 480 && x < 600 && y >= 360) return PanelRgb(GapPanel);
        if (x >= 480 && y < 32) return t::ReadBackBufferPixel(x, y);
        return 0u;
    }

    static ::testing::AssertionResult Shows(const Numbers& board, int outlined) {
        return BackBufferIs([&](int x, int y) { return ExpectedPixel(board, outlined, x, y); });
    }

    // The side area's two text lines, as pixels.
    static std::vector<uint32_t> TextLines() {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 32; ++y) {
            for (int x = 480; x < 640; ++x) pixels.push_back(t::ReadBackBufferPixel(x, y));
        }
        return pixels;
    }

    // The two lines as the text routines draw them for a count, on a cleared screen.
    static std::vector<uint32_t> TextLinesFor(int count) {
        ClearDrawTarget();
        const PackedColor white = PackColor(255, 255, 255);
        DrawTextFormat(480, 0, white, "CheckPanel:%d", count);
        if (count == 16) DrawTextAt(480, 16, "Congratulation!", white, 0);
        return TextLines();
    }

    static bool FontAvailable() {
        ClearDrawTarget();
        return DrawTextAt(0, 0, "C", PackColor(255, 255, 255), 0) == 0;
    }

    GraphHandle panels_[CellCount] = {};
};

// ---- What a frame draws ------------------------------------------------------------------

TEST_F(Frame, OutlineRingsOnlyThePointedCell) {
    const struct {
        int x, y;
        int cell;
    } cases[] = {
        {1, 1, 0},           {119, 119, 0},      {120, 120, 5},       {119, 120, 4},
        {120, 119, 1},       {240, 300, 10},     {479, 479, 15},      {479, 1, 3},
        {1, 479, 12},        {0, 50, kNoCell},   {50, 0, kNoCell},    {0, 0, kNoCell},
        {480, 50, kNoCell},  {50, 480, kNoCell}, {479, 480, kNoCell}, {480, 479, kNoCell},
        {-5, 50, kNoCell},   {50, -5, kNoCell},  {-1, -1, kNoCell},   {700, 700, kNoCell},
        {639, 479, kNoCell},
    };
    SetBoard(Solved());
    for (const auto& c : cases) {
        MovePointer(c.x, c.y);
        RunFrame();
        EXPECT_TRUE(Shows(Solved(), c.cell)) << "pointer " << c.x << "," << c.y;
    }
}

TEST_F(Frame, GapCellStaysBlackAndItsPictureStandsBesideTheBoard) {
    const Numbers board = GapAt(6);
    SetBoard(board);
    MovePointer(-100, -100);
    RunFrame();
    EXPECT_TRUE(Shows(board, kNoCell));
    // Outlined, the gap's cell is still black inside.
    MovePointer(CellCentre(6), CellMiddle(6));
    RunFrame();
    EXPECT_TRUE(Shows(board, 6));
}

TEST_F(Frame, CountTextTellsHowManyCellsHoldTheirOwnPanel) {
    if (!FontAvailable()) GTEST_SKIP() << "no font for the texts";
    const struct {
        Numbers board;
        int count;
    } cases[] = {
        {Solved(), 16},
        {GapAt(14), 14},                  // one slide from solved
        {Exchanged(Solved(), 0, 1), 14},  // the gap in place counts too
        {GapAt(0), 14},
        {Exchanged(GapAt(3), 5, 6), 12},
        {{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0},
    };
    MovePointer(-100, -100);
    for (const auto& c : cases) {
        const std::vector<uint32_t> wanted = TextLinesFor(c.count);
        SetBoard(c.board);
        RunFrame();
        EXPECT_EQ(TextLines(), wanted) << "count " << c.count;
    }
}

TEST_F(Frame, TextsAreWhiteAndCongratulationOnlyWhenSolved) {
    if (!FontAvailable()) GTEST_SKIP() << "no font for the texts";
    MovePointer(-100, -100);
    SetBoard(GapAt(14));
    RunFrame();
    EXPECT_GT(CountBackPixels(480, 0, 640, 16, kWhite), 0);
    EXPECT_EQ(CountBackPixels(480, 16, 640, 32, kWhite), 0);

    SetBoard(Solved());
    RunFrame();
    EXPECT_GT(CountBackPixels(480, 0, 640, 16, kWhite), 0);
    EXPECT_GT(CountBackPixels(480, 16, 640, 32, kWhite), 0);
    // Nothing but white and black in the text lines: no smoothing.
    for (uint32_t pixel : TextLines()) ASSERT_TRUE(pixel == 0 || pixel == kWhite) << pixel;
}

// ---- Slides ----------------------------------------------------------------------------------

TEST_F(Frame, HeldButtonSlidesOnlyANeighbourOfTheGap) {
    const struct {
        int gap;
        int pointed;
        bool slides;
    } cases[] = {
        {5, 1, true},  {5, 4, true},    {5, 6, true},   {5, 9, true},    // neighbours
        {5, 0, false}, {5, 2, false},   {5, 8, false},  {5, 10, false},  // diagonals
        {5, 7, false}, {5, 13, false},                                   // two away
        {0, 3, false}, {0, 12, false},                                   // three away
        {5, 5, false}, {15, 15, false},                                  // the gap itself
        {0, 1, true},  {0, 4, true},    {15, 11, true}, {15, 14, true},  // at the corners
        {3, 4, false},  // next index, not next cell
    };
    MovePointer(-100, -100);
    for (const auto& c : cases) {
        const Numbers before = GapAt(c.gap);
        SetBoard(before);
        MovePointer(CellCentre(c.pointed), CellMiddle(c.pointed));
        Buttons({1}, true);
        RunFrame();
        Buttons({1}, false);
        const Numbers wanted = c.slides ? Exchanged(before, c.gap, c.pointed) : before;
        EXPECT_EQ(BoardNumbers(), wanted) << "gap " << c.gap << ", pointer on " << c.pointed;
        ExpectBoardConsistent();
    }
}

TEST_F(Frame, EveryButtonSlidesAlike) {
    const std::initializer_list<int> presses[] = {{1}, {2}, {3}, {4}, {5}, {8}, {1, 3}, {1, 2, 3}};
    for (const auto& buttons : presses) {
        SetBoard(GapAt(5));
        MovePointer(CellCentre(6), CellMiddle(6));
        Buttons(buttons, true);
        RunFrame();
        Buttons(buttons, false);
        EXPECT_EQ(BoardNumbers(), Exchanged(GapAt(5), 5, 6)) << "first button " << *buttons.begin();
    }
}

TEST_F(Frame, NoButtonOrOffTheBoardSlidesNothing) {
    const struct {
        int x, y;
        bool button;
    } cases[] = {
        {CellCentre(6), CellMiddle(6), false},  // a neighbour, no button
        {0, CellMiddle(4), true},               // cell 4's left edge column is off the board
        {CellCentre(1), 0, true},               // cell 1's top row likewise
        {480, CellMiddle(7), true},             // right of cell 7
        {-1, CellMiddle(4), true},
    };
    for (const auto& c : cases) {
        SetBoard(GapAt(5));
        MovePointer(c.x, c.y);
        if (c.button) Buttons({1}, true);
        RunFrame();
        if (c.button) Buttons({1}, false);
        EXPECT_EQ(BoardNumbers(), GapAt(5)) << c.x << "," << c.y;
    }
}

TEST_F(Frame, ClickBetweenTwoFramesIsNeverSeen) {
    SetBoard(GapAt(5));
    MovePointer(CellCentre(6), CellMiddle(6));
    t::PushButton(1, true);
    t::PushButton(1, false);
    ASSERT_EQ(ProcessMessage(), 0);
    RunFrame();
    EXPECT_EQ(BoardNumbers(), GapAt(5));
}

TEST_F(Frame, ButtonHeldStillSlidesOnce) {
    SetBoard(GapAt(5));
    MovePointer(CellCentre(6), CellMiddle(6));
    Buttons({1}, true);
    for (int frame = 0; frame < 5; ++frame) RunFrame();
    EXPECT_EQ(BoardNumbers(), Exchanged(GapAt(5), 5, 6));
}

TEST_F(Frame, DragPullsTheGapAlongRowsAndColumns) {
    Numbers board = GapAt(5);
    SetBoard(board);
    // Pointer cell, then whether the gap follows it there.
    const struct {
        int cell;
        bool slides;
    } steps[] = {
        {6, true},    // gap 5 -> 6
        {7, true},    // along the row
        {11, true},   // down the column
        {10, true},   // back along the row
        {5, false},   // diagonal from the gap at 10
        {6, true},    // above the gap at 10: it moves up
        {14, false},  // two below the gap at 6
        {10, true},   // then one below
    };
    int gap = 5;
    Buttons({1}, true);
    for (const auto& step : steps) {
        MovePointer(CellCentre(step.cell), CellMiddle(step.cell));
        RunFrame();
        if (step.slides) {
            board = Exchanged(board, gap, step.cell);
            gap = step.cell;
        }
        EXPECT_EQ(BoardNumbers(), board) << "pointer on " << step.cell;
    }
}

TEST_F(Frame, PressThatBeginsElsewhereSlidesOnceItReachesANeighbour) {
    SetBoard(GapAt(5));
    MovePointer(560, 60);  // the side area
    Buttons({3}, true);
    RunFrame();
    MovePointer(CellCentre(15), CellMiddle(15));  // far from the gap
    RunFrame();
    EXPECT_EQ(BoardNumbers(), GapAt(5));
    MovePointer(CellCentre(9), CellMiddle(9));
    RunFrame();
    EXPECT_EQ(BoardNumbers(), Exchanged(GapAt(5), 5, 9));
}

TEST_F(Frame, FrameOfASlideShowsTheOldBoardAndCount) {
    const Numbers before = GapAt(14);
    SetBoard(before);
    const std::vector<uint32_t> oldCount = TextLinesFor(14);
    const std::vector<uint32_t> newCount = TextLinesFor(16);
    MovePointer(CellCentre(15), CellMiddle(15));
    Buttons({1}, true);
    RunFrame();
    EXPECT_TRUE(Shows(before, 15));
    EXPECT_EQ(TextLines(), oldCount);
    EXPECT_EQ(BoardNumbers(), Solved());

    Buttons({1}, false);
    RunFrame();
    EXPECT_TRUE(Shows(Solved(), 15));
    EXPECT_EQ(TextLines(), newCount);
}

TEST_F(Frame, SolvedBoardTakesAFurtherSlide) {
    SetBoard(Solved());
    MovePointer(CellCentre(11), CellMiddle(11));
    Buttons({1}, true);
    RunFrame();
    EXPECT_EQ(BoardNumbers(), GapAt(11));
}

// ---- Frames in play, as presented ----------------------------------------------------------

// A stretch of play: pointer moves and slides, and frames that repeat the one before.
struct PlayStep {
    int cell;  // pointed cell, or kNoCell for the side area
    bool held;
};
constexpr PlayStep kPlay[] = {
    {kNoCell, false}, {kNoCell, false}, {0, false},  {1, false},       {1, false},
    {15, true},       {15, true},       {14, false}, {14, true},       {14, true},
    {10, false},      {11, false},      {11, true},  {kNoCell, false},
};

int CountOf(const Numbers& board) {
    int count = 0;
    for (int i = 0; i < CellCount; ++i) count += board[i] == i ? 1 : 0;
    return count;
}

class FramesInPlay : public Frame {
   protected:
    void PlayStepInput(const PlayStep& step) {
        if (step.held != held_) Buttons({1}, step.held);
        held_ = step.held;
        if (step.cell == kNoCell) {
            MovePointer(560, 200);
        } else {
            MovePointer(CellCentre(step.cell), CellMiddle(step.cell));
        }
    }

    static ::testing::AssertionResult Presents(const Numbers& board, int outlined,
                                               const std::vector<uint32_t>& textLines) {
        int misses = 0;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const uint32_t want = x >= 480 && y < 32 ? textLines[(y * 160) + x - 480]
                                                         : ExpectedPixel(board, outlined, x, y);
                misses += t::ReadPresentedPixel(x, y) == want ? 0 : 1;
            }
        }
        if (misses == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << misses << " pixels differ";
    }

    bool held_ = false;
};

TEST_F(FramesInPlay, EachPresentedFrameShowsTheBoardAsItStoodWhenDrawn) {
    SetBoard(GapAt(14));
    const std::vector<uint32_t> texts[] = {TextLinesFor(14), TextLinesFor(16)};
    for (const PlayStep& step : kPlay) {
        PlayStepInput(step);
        const Numbers board = BoardNumbers();
        const int outlined = step.cell;
        RunFrame();
        PresentScreen();
        EXPECT_TRUE(Presents(board, outlined, texts[CountOf(board) == 16 ? 1 : 0]))
            << "pointer on " << step.cell << (step.held ? ", held" : "");
    }
}

TEST_F(FramesInPlay, FramesInPlayAllocateNothing) {
    SetBoard(GapAt(14));
    const auto play = [this] {
        for (const PlayStep& step : kPlay) {
            PlayStepInput(step);
            RunFrame();
            PresentScreen();
            t::ReadBackBufferPixel(0, 0);
            ClearDrawTarget();
            PlayFrame();
            t::ReadBackBufferPixel(0, 0);  // drawn here, before the present
            PresentScreen();
        }
    };
    play();  // the first frames find the font and fill the glyph cache
    const long before = allocations;
    play();
    play();
    EXPECT_EQ(allocations - before, 0);
}

// Last in the file: white is packed once per run, and a full-screen frame must not come first
// when every test shares one process.
class FullScreenFrame : public Frame {
   protected:
    void SetUp() override {
        ASSERT_TRUE(StartPlatform(false));
        for (int n = 0; n < CellCount; ++n)
            panels_[n] = SolidGraph(PanelSize, PanelSize, PanelRgb(n));
    }
};

TEST_F(FullScreenFrame, OutlineIsPureWhiteInRgb565) {
    SetBoard(Solved());
    MovePointer(CellCentre(0), CellMiddle(0));
    RunFrame();
    EXPECT_EQ(t::ReadBackBufferPixel(0, 0), kWhite);
    EXPECT_EQ(t::ReadBackBufferPixel(119, 60), kWhite);
    EXPECT_EQ(t::ReadBackBufferPixel(60, 60), t::ReadGraphPixel(PanelBoard[0].Graph, 60, 60));
}

}  // namespace
