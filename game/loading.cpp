// Picture loading: the panels cut from Grap01.jpg, the fill of the board, the read-error box (stub).
#include "tilora.h"

int LoadPanels() { return -1; }
