// The frame routine: draws the board and side area, outlines the pointed cell, slides a panel.
#include "tilora.h"

namespace {

constexpr int MissingPieceY = 360;
constexpr int TextLineHeight = 16;
constexpr int NoCell = -1;

bool WhiteMade = false;
PackedColor White = 0;

bool IsOnBoard(int x, int y) {
    return x >= 1 && x <= PanelSize * BoardColumns - 1 && y >= 1 && y <= PanelSize * BoardRows - 1;
}

// Draws every panel but the gap and counts the cells that hold their own panel; the gap's
// cell is counted like any other. Returns the count; gapCell gets the first gap, if any.
int DrawBoard(int* gapCell) {
    int count = 0;
    *gapCell = NoCell;
    for (int index = 0; index < CellCount; ++index) {
        const PanelCell& cell = PanelBoard[index];
        if (cell.PanelNumber == GapPanel) {
            if (*gapCell == NoCell) *gapCell = index;
        } else {
            DrawGraphAt(CellScreenX(index), CellScreenY(index), cell.Graph, 1);
        }
        if (cell.PanelNumber == cell.Position) ++count;
    }
    return count;
}

// A held button moves the pointed panel into the gap when it is one step away in the gap's
// row or column; there is no press edge, so the pointer on the new gap moves nothing more.
void SlideTowardGap(int gapCell, int column, int row) {
    const int gapColumn = gapCell == NoCell ? -1 : CellColumn(gapCell);
    const int gapRow = gapCell == NoCell ? -1 : CellRow(gapCell);
    int distance = 0;
    if (column == gapColumn) {
        distance = row - gapRow;
    } else if (row == gapRow) {
        distance = column - gapColumn;
    } else {
        return;
    }
    if (distance == 1 || distance == -1) SwapPanels(gapCell, CellIndex(column, row));
}

}  // namespace

int PlayFrame() {
    if (!WhiteMade) {
        White = PackColor(255, 255, 255);
        WhiteMade = true;
    }

    int gapCell = NoCell;
    const int count = DrawBoard(&gapCell);
    DrawGraphAt(SideAreaX, MissingPieceY, gapCell == NoCell ? -1 : PanelBoard[gapCell].Graph, 1);

    int x = 0;
    int y = 0;
    GetPointerPosition(&x, &y);
    const int buttons = GetPointerButtons();

    if (IsOnBoard(x, y)) {
        const int column = x / PanelSize;
        const int row = y / PanelSize;
        DrawRectangle(PanelSize * column, PanelSize * row, PanelSize * column + PanelSize,
                      PanelSize * row + PanelSize, White, 0);
        if (buttons != 0) SlideTowardGap(gapCell, column, row);
    }

    DrawTextFormat(SideAreaX, 0, White, "CheckPanel:%d", count);
    if (count == CellCount) DrawTextAt(SideAreaX, TextLineHeight, "Congratulation!", White, 0);
    return 0;
}
