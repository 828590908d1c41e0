// The board's geometry, its exchange and the shuffle's walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tilora.h"

namespace {

void FillSolved() {
    // The handles are made-up numbers, 1000 above the panel's, so a handle parted from its panel
    // can be recognised without loading any picture.
    for (int k = 0; k < CellCount; ++k) PanelBoard[k] = {k, k, 1000 + k};
}

// Invariants 1-3: own positions, each number once, handle travels with its number.
void ExpectBoardSound() {
    bool seen[CellCount] = {};
    for (int i = 0; i < CellCount; ++i) {
        const PanelCell& cell = PanelBoard[i];
        EXPECT_EQ(cell.Position, i);
        // These two stop the helper before the number is used as an index into seen. They end just
        // this function, and the calling test goes on.
        ASSERT_GE(cell.PanelNumber, 0);
        ASSERT_LT(cell.PanelNumber, CellCount);
        // With 16 numbers in range and none repeated, none can be missing either.
        EXPECT_FALSE(seen[cell.PanelNumber]) << "panel " << cell.PanelNumber << " twice";
        seen[cell.PanelNumber] = true;
        EXPECT_EQ(cell.Graph, 1000 + cell.PanelNumber);
    }
}

TEST(Geometry, ScreenPlacesOfCells) {
    struct Case { int index, x, y; };
    // Cells are 120 pixels wide, four to a row: cell 10 is column 2, row 2, so it starts at 240,
    // 240. The corner itself must map back to the same cell.
    for (const Case& c : {Case{0, 0, 0}, Case{3, 360, 0}, Case{4, 0, 120}, Case{10, 240, 240},
                          Case{15, 360, 360}}) {
        EXPECT_EQ(CellScreenX(c.index), c.x) << c.index;
        EXPECT_EQ(CellScreenY(c.index), c.y) << c.index;
        EXPECT_EQ(CellAtPoint(c.x, c.y), c.index);
    }
}

TEST(Geometry, CellContainingAPoint) {
    struct Case { int x, y, index; };
    // Both sides of an edge are tried: 119 still belongs to cell 0 and 120 to the next one. The
    // point 479, 479 is the last pixel of the board.
    for (const Case& c : {Case{0, 0, 0}, Case{119, 119, 0}, Case{120, 1, 1}, Case{1, 120, 4},
                          Case{240, 359, 10}, Case{479, 0, 3}, Case{479, 479, 15}}) {
        EXPECT_EQ(CellAtPoint(c.x, c.y), c.index) << c.x << "," << c.y;
    }
}

TEST(Swap, SelfExchangeChangesNothing) {
    for (int i = 0; i < CellCount; ++i) {
        FillSolved();
        SwapPanels(i, i);
        EXPECT_EQ(CountPanelsInPlace(), CellCount);
        ExpectBoardSound();
    }
}

TEST(Swap, OrderDoesNotMatterAndTwiceRestores) {
    FillSolved();
    SwapPanels(2, 9);
    PanelCell ab[CellCount];
    // The board is global, so the first result is copied before it is filled again.
    std::copy(PanelBoard, PanelBoard + CellCount, ab);
    FillSolved();
    SwapPanels(9, 2);
    for (int i = 0; i < CellCount; ++i) {
        EXPECT_EQ(PanelBoard[i].PanelNumber, ab[i].PanelNumber);
        EXPECT_EQ(PanelBoard[i].Graph, ab[i].Graph);
    }
    // Undoes the exchange just made with the same arguments, which must bring back the solved
    // board.
    SwapPanels(9, 2);
    EXPECT_EQ(CountPanelsInPlace(), CellCount);
}

TEST(Swap, GapMovesWithItsHandle) {
    FillSolved();
    SwapPanels(15, 11);
    // In the solved board the gap is panel 15 in cell 15, so its handle 1015 must arrive in cell
    // 11 with it.
    EXPECT_EQ(PanelBoard[11].PanelNumber, GapPanel);
    EXPECT_EQ(PanelBoard[11].Graph, 1015);
    EXPECT_EQ(PanelBoard[15].PanelNumber, 11);
    EXPECT_EQ(PanelBoard[15].Graph, 1011);
    EXPECT_EQ(FindGapCell(), 11);
}

TEST(Swap, InvariantsHoldAfterManyRandomExchanges) {
    FillSolved();
    // A fixed seed repeats the same exchanges on each run.
    std::mt19937 pick(7);
    for (int step = 0; step < 10000; ++step) {
        SwapPanels(static_cast<int>(pick() % 16), static_cast<int>(pick() % 16));
        // Fifteen panels in place would force the sixteenth into the one cell left, so this count
        // can appear only if a panel was lost or doubled.
        ASSERT_NE(CountPanelsInPlace(), 15);
    }
    ExpectBoardSound();
}

TEST(Shuffle, WalkMakesExactlyTheMovesAndEndsOnAnEvenCell) {
    for (int seed = 0; seed < 300; ++seed) {
        FillSolved();
        SeedRandomNumber(seed);
        int trail[ShuffleMoves];
        WalkGap(trail);
        // The trail lists the gap's cell after each move and leaves out the start, which is cell
        // 15 of the solved board.
        int previous = 15;
        for (int gap : trail) {
            const int step = std::abs(CellColumn(gap) - CellColumn(previous)) +
                             std::abs(CellRow(gap) - CellRow(previous));
            ASSERT_EQ(step, 1) << "seed " << seed;
            previous = gap;
        }
        EXPECT_EQ(FindGapCell(), trail[ShuffleMoves - 1]);
        // Each step flips the parity of column plus row. The gap starts at 3 + 3 = 6, so an even
        // number of moves ends on an even sum.
        EXPECT_EQ((CellColumn(previous) + CellRow(previous)) % 2, 0) << "seed " << seed;
        ExpectBoardSound();
    }
}

TEST(Shuffle, FirstMoveLeavesTheCornerUpOrLeft) {
    for (int seed = 0; seed < 50; ++seed) {
        FillSolved();
        SeedRandomNumber(seed);
        int trail[ShuffleMoves];
        WalkGap(trail);
        // Cell 15 is the bottom right corner, with just 11 above it and 14 to its left as
        // neighbours.
        EXPECT_TRUE(trail[0] == 11 || trail[0] == 14) << "seed " << seed;
    }
}

TEST(Shuffle, SameSeedSameBoard) {
    PanelCell first[CellCount];
    FillSolved();
    SeedRandomNumber(424242);
    WalkGap();
    std::copy(PanelBoard, PanelBoard + CellCount, first);
    // Both the board and the seed are set again, since the walk changes the one and draws from the
    // other.
    FillSolved();
    SeedRandomNumber(424242);
    WalkGap();
    for (int i = 0; i < CellCount; ++i) EXPECT_EQ(PanelBoard[i].PanelNumber, first[i].PanelNumber);
}

// Known seed, known board: pins the whole chain of seeding, draws and walk.
TEST(Shuffle, BoardForSeedZeroIsFixed) {
    FillSolved();
    SeedRandomNumber(0);
    WalkGap();
    std::string board;
    for (const PanelCell& cell : PanelBoard) board += std::to_string(cell.PanelNumber) + " ";
    // Panels are listed from cell 0 to 15. A change in the number or order of random draws alters
    // this list even if the shuffled board still obeys the invariants.
    EXPECT_EQ(board, "0 10 15 4 6 5 7 2 13 1 9 3 8 12 14 11 ");
}

TEST(Shuffle, UndoingTheMovesAsSlidesSolvesTheBoard) {
    for (int seed : {1, 99, 65535, -1}) {
        FillSolved();
        SeedRandomNumber(seed);
        int trail[ShuffleMoves];
        WalkGap(trail);
        // Each undo slides the panel in the gap's previous cell back into the gap.
        for (int move = ShuffleMoves - 1; move >= 0; --move) {
            const int gap = trail[move];
            // Before the first move the gap stood in cell 15, which the trail does not record.
            const int from = move > 0 ? trail[move - 1] : 15;
            ASSERT_EQ(FindGapCell(), gap);
            SwapPanels(gap, from);
        }
        // Going back through the whole trail must solve the board, which shows that each shuffled
        // board from these seeds can be solved by legal slides.
        EXPECT_EQ(CountPanelsInPlace(), CellCount) << "seed " << seed;
    }
}

TEST(Shuffle, SeedsFromTheClockAndKeepsInvariants) {
    FillSolved();
    // No seed is set here, so the board is unknown and the checks cover just what holds for any
    // walk.
    ShufflePanels();
    ExpectBoardSound();
    const int gap = FindGapCell();
    EXPECT_EQ((CellColumn(gap) + CellRow(gap)) % 2, 0);
}

}  // namespace
