// The puzzle's state and routines: one board of sixteen panels and the game's free functions.
#pragma once

#include <cstdint>

#include "platform_api.h"

constexpr int BoardColumns = 4;
constexpr int BoardRows = 4;
constexpr int CellCount = BoardColumns * BoardRows;
constexpr int PanelSize = 120;
constexpr int GapPanel = 15;
constexpr int ShuffleMoves = 100;
constexpr int SideAreaX = 480;

struct PanelCell {
    int32_t PanelNumber;
    int32_t Position;
    int32_t Graph;
};

extern PanelCell PanelBoard[CellCount];

inline int CellColumn(int index) { return index % BoardColumns; }
inline int CellRow(int index) { return index / BoardColumns; }
inline int CellIndex(int column, int row) { return column + BoardColumns * row; }
inline int CellScreenX(int index) { return PanelSize * CellColumn(index); }
inline int CellScreenY(int index) { return PanelSize * CellRow(index); }
// For a point on the board (0-479 on both axes).
inline int CellAtPoint(int x, int y) { return CellIndex(x / PanelSize, y / PanelSize); }

void SwapPanels(int32_t a, int32_t b);
int FindGapCell();  // first cell holding GapPanel; 15 when none of 0-14 does
int CountPanelsInPlace();

void ShufflePanels();
// The walk of the gap alone, from the generator's current state. When trail is given it
// receives the gap's index after each of the ShuffleMoves moves.
void WalkGap(int* trail = nullptr);

int LoadPanels();
// Cell k gets panel k and its handle from slot k: the solved board.
void FillBoard(const GraphHandle* handles);
int PlayFrame();
