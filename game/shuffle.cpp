// The shuffle: a random walk of the gap from the solved board, seeded by the clock.
#include "tilora.h"

namespace {

// Steps the gap by one draw; a blocked step or a draw of 4 leaves it where it is.
void StepGap(int draw, int* column, int* row) {
    switch (draw) {
        case 0: if (*row > 0) --*row; break;
        case 1: if (*row < BoardRows - 1) ++*row; break;
        case 2: if (*column > 0) --*column; break;
        case 3: if (*column < BoardColumns - 1) ++*column; break;
        default: break;
    }
}

}  // namespace

void WalkGap(int* trail) {
    int gap = FindGapCell();
    int column = CellColumn(gap);
    int row = CellRow(gap);
    int moves = 0;
    while (moves < ShuffleMoves) {
        StepGap(GetRandomNumber(4), &column, &row);
        const int target = CellIndex(column, row);
        if (target == gap) continue;
        SwapPanels(gap, target);
        gap = target;
        if (trail) trail[moves] = gap;
        ++moves;
    }
}

void ShufflePanels() {
    SeedRandomNumber(GetMillisecondCount(0));
    WalkGap();
}
