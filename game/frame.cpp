// The frame routine: draws the board and side area, outlines the pointed cell, slides (stub).
#include "tilora.h"

int PlayFrame() { return 0; }
