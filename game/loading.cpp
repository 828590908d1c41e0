// Picture loading: the panels cut from Grap01.jpg, the fill of the board, the read-error box.
#include "tilora.h"

namespace {

constexpr char kPictureFile[] = "Grap01.jpg";

// Shift-JIS: "Grap01.jpg not found! / Put a 480x480 jpg file in the same folder."
constexpr char kReadErrorText[] =
    "Grap01.jpg\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x49\n"
    "\x93\xaf\x82\xb6\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xc9\x81\x41"
    "480\x81\x7e"
    "480\x82\xccjpg\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x97\x70\x88\xd3\x82\xb5\x82\xc4\x82"
    "\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
constexpr char kReadErrorCaption[] = "ReadError";

}  // namespace

void FillBoard(const GraphHandle* handles) {
    for (int k = 0; k < CellCount; ++k) PanelBoard[k] = {k, k, handles[k]};
}

int LoadPanels() {
    GraphHandle handles[CellCount];
    if (LoadGraphGrid(kPictureFile, CellCount, BoardColumns, BoardRows, PanelSize, PanelSize,
                      handles, 0) == -1) {
        // The same words whatever the cause: the player is asked for the file.
        MessageBoxA(nullptr, kReadErrorText, kReadErrorCaption, MB_OK);
        return -1;
    }
    FillBoard(handles);
    ShufflePanels();
    return 0;
}
