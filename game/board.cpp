// The panel board: sixteen cells and the one exchange that changes them.
#include "tilora.h"

// Keeps the board as cells whose Position stays fixed in an exchange while PanelNumber and Graph
// move together, so a panel is home when its number equals its cell's Position.
PanelCell PanelBoard[CellCount];

void SwapPanels(int32_t a, int32_t b) {
    PanelCell& first = PanelBoard[a];
    PanelCell& second = PanelBoard[b];
    const int32_t number = first.PanelNumber;
    const int32_t graph = first.Graph;
    first.PanelNumber = second.PanelNumber;
    first.Graph = second.Graph;
    second.PanelNumber = number;
    second.Graph = graph;
}

int FindGapCell() {
    for (int i = 0; i < CellCount - 1; ++i) {
        if (PanelBoard[i].PanelNumber == GapPanel) return i;
    }
    // Reached without testing the last cell, so a board with no gap gives 15 too.
    return CellCount - 1;
}

int CountPanelsInPlace() {
    int count = 0;
    for (const PanelCell& cell : PanelBoard) {
        if (cell.PanelNumber == cell.Position) ++count;
    }
    return count;
}
